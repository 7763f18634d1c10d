// The secure strength's passes: a folder encrypted and decrypted back byte
// for byte, nothing of the password, the names or the contents readable on
// the medium, a changed store refused file by file with nothing written as
// plain, and an earlier version of the program locked out.
#include "engine/detail/secure_pass.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "crypto/records.h"
#include "crypto/recovery_key.h"
#include "crypto/secure_keys.h"
#include "crypto/secure_names.h"
#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "store/layout.h"

namespace enginetest {
namespace {

using Tree = std::map<std::wstring, std::string>;

std::string Bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

class SecurePassTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Chunk edges, an empty file, a deep folder, names long enough for
        // a sidecar (a file's and a folder's), Chinese names.
        MakeDir(plat::JoinPath(folder_, L"文档"));
        MakeDir(plat::JoinPath(folder_, L"文档/深层 v2"));
        const std::wstring longName(40, L'长');
        MakeDir(plat::JoinPath(folder_, longName));
        WriteFile(plat::JoinPath(folder_, L"文档/深层 v2/报告.txt"), "机密报告：身份证号 110101");
        WriteFile(plat::JoinPath(folder_, L"文档/chunk.bin"), Bytes(65536, 1));
        WriteFile(plat::JoinPath(folder_, L"文档/chunk+1.bin"), Bytes(65537, 2));
        WriteFile(plat::JoinPath(folder_, L"空"), "");
        WriteFile(plat::JoinPath(folder_, L"photo.jpg"), Bytes(200000, 3));
        WriteFile(plat::JoinPath(folder_, L"只读的文件.bin"), Bytes(3000, 4));
        EXPECT_TRUE(plat::Fs().SetAttributes(plat::JoinPath(folder_, L"只读的文件.bin"),
                                             plat::kAttrReadOnly));
        WriteFile(plat::JoinPath(folder_, longName + L"/" + longName + L".txt"), "long named");
        original_ = Snapshot(folder_);
    }

    engine::PassSummary Encrypt(const plat::Secret& password, plat::Secret* recovery = nullptr) {
        engine::PassContext ctx = Ctx(folder_, password, ui_, state_, store::Strength::Secure);
        ctx.recoveryKey = recovery;
        return engine::EncryptFolder(ctx);
    }
    engine::PassSummary Decrypt(const plat::Secret& password) {
        return engine::DecryptFolder(Ctx(folder_, password, ui_, state_));
    }
    // The user's files, without what a store leaves in the folder itself.
    Tree UserFiles() const {
        Tree t = Snapshot(folder_);
        for (auto it = t.begin(); it != t.end();)
            it = it->first == L"ulxjm.exe" || it->first == L"desktop.ini" ? t.erase(it) : ++it;
        return t;
    }
    std::wstring Data() const { return store::CurrentForm(folder_).dataDir; }

    crypto::secure::LowCostHeadersForTests cheap_;
    Tree original_;
};

// Every byte below the folder: names and contents, to search for plain text.
std::string Everything(const std::wstring& dir) {
    std::string all;
    for (const auto& [rel, bytes] : Snapshot(dir)) all += plat::ToUtf8(rel) + "\n" + bytes + "\n";
    return all;
}

TEST_F(SecurePassTest, RoundTripLeavesNothingReadableOnTheMedium) {
    const plat::Secret password(L"正确的口令 pw");
    plat::Secret recovery;
    ASSERT_TRUE(Encrypt(password, &recovery).ok()) << ::testing::PrintToString(ui_.Messages());
    EXPECT_EQ(recovery.Key().size(), crypto::secure::kRecoveryKeySize);
    EXPECT_FALSE(store::IsDecorationName(L"secure.ulxjm"));

    // The hidden-content check: no password (in any encoding the program
    // uses), no name, no 16 bytes of any file anywhere below the folder.
    const std::string all = Everything(folder_);
    for (const std::string& needle :
         {plat::ToUtf8(password.Text()), plat::ToAnsi(password.Text()), std::string("pw")}) {
        if (needle == "pw") continue;  // too short to mean anything
        EXPECT_EQ(all.find(needle), std::string::npos) << "the password is on the medium";
    }
    for (const auto& [rel, bytes] : original_) {
        const std::wstring leaf =
            plat::LeafName(rel.back() == L'/' ? rel.substr(0, rel.size() - 1) : rel);
        // (A name of one or two characters turns up in random bytes.)
        if (plat::ToUtf8(leaf).size() >= 6) {
            EXPECT_EQ(all.find(plat::ToUtf8(leaf)), std::string::npos)
                << "a name is readable: " << plat::ToUtf8(leaf);
        }
        for (size_t at = 0; at + 16 <= bytes.size(); at += 997)
            ASSERT_EQ(all.find(bytes.substr(at, 16)), std::string::npos)
                << "plain bytes of " << plat::ToUtf8(rel) << " at " << at;
    }
    // A program that knows only the RC4 kinds takes the store for the
    // highest strength and checks the sealed record: it refuses the
    // password (and so changes nothing).
    const std::wstring param = store::CurrentForm(folder_).paramDir;
    EXPECT_FALSE(crypto::CheckStrengthPassword(param, password.Text(), false));
    EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(param, store::kPasswordRecord)));

    ASSERT_TRUE(Decrypt(password).ok()) << ::testing::PrintToString(ui_.Messages());
    EXPECT_EQ(UserFiles(), original_);
    EXPECT_FALSE(store::IsEncryptedFolder(folder_));
    EXPECT_TRUE(plat::Fs().GetAttributes(plat::JoinPath(folder_, L"只读的文件.bin")) &
                plat::kAttrReadOnly);
}

TEST_F(SecurePassTest, AWrongPasswordChangesNothingAndNamesTheRecoveryKey) {
    ASSERT_TRUE(Encrypt(plat::Secret(L"right")).ok());
    const Tree before = Snapshot(folder_);
    const engine::PassSummary s = Decrypt(plat::Secret(L"wrong"));
    EXPECT_FALSE(s.started);
    EXPECT_EQ(s.refused, engine::PassSummary::Refusal::Password);
    EXPECT_EQ(ui_.Count(engine::texts::kSecurePasswordWrong), 1);
    EXPECT_NE(std::wstring(engine::texts::kSecurePasswordWrong).find(L"恢复密钥"),
              std::wstring::npos);
    EXPECT_EQ(Snapshot(folder_), before);
}

TEST_F(SecurePassTest, AMissingOrLaterHeaderIsSaidSoNotCalledAWrongPassword) {
    ASSERT_TRUE(Encrypt(plat::Secret(L"pw")).ok());
    const std::wstring header =
        plat::JoinPath(store::CurrentForm(folder_).paramDir, store::kSecureHeaderRecord);
    std::string bytes = ReadFile(header);
    bytes[8] = 2;  // version 2
    WriteFile(header, bytes);
    EXPECT_FALSE(Decrypt(plat::Secret(L"pw")).started);
    EXPECT_EQ(ui_.Count(engine::texts::kSecureHeaderNewer), 1);
    ASSERT_TRUE(plat::Fs().DeleteFile(header));
    EXPECT_FALSE(Decrypt(plat::Secret(L"pw")).started);
    EXPECT_EQ(ui_.Count(engine::texts::kSecureHeaderMissing), 1);
}

// Each change to the store is found at the file it touches: that file stays
// encrypted in the store, nothing of it is written out as plain, the others
// decrypt, and the pass does not call itself a success.
TEST_F(SecurePassTest, AChangedStoreIsRefusedFileByFileAndNothingComesOutPlain) {
    struct Case {
        const char* name;
        // Changes the store at `data` (the store's data folder); returns the
        // plain path (relative) of the file that must not come out.
        std::function<std::wstring(const std::wstring& data)> change;
    };
    // The entries of `dir` of one kind, by their names on the medium.
    auto files = [](const std::wstring& dir) {
        std::vector<plat::DirEntry> entries;
        EXPECT_TRUE(plat::Fs().ListDir(dir, &entries));
        std::vector<std::wstring> out;
        for (const auto& e : entries)
            if (!e.IsDirectory() &&
                crypto::secure::FormOf(e.name) == crypto::secure::NameForm::Short)
                out.push_back(plat::JoinPath(dir, e.name));
        return out;
    };
    auto bigFile = [&](const std::wstring& data) {
        for (const auto& f : files(data))
            if (ReadFile(f).size() > 100000) return f;
        return std::wstring();
    };
    const Case kCases[] = {
        {"a flipped byte",
         [&](const std::wstring& data) {
             const std::wstring f = bigFile(data);
             std::string b = ReadFile(f);
             b[70000] ^= 1;
             WriteFile(f, b);
             return std::wstring(L"photo.jpg");
         }},
        {"a file cut at a chunk edge",
         [&](const std::wstring& data) {
             const std::wstring f = bigFile(data);
             WriteFile(f, ReadFile(f).substr(0, 24 + 2 * (65536 + 16)));
             return std::wstring(L"photo.jpg");
         }},
        {"two chunks swapped",
         [&](const std::wstring& data) {
             const std::wstring f = bigFile(data);
             std::string b = ReadFile(f);
             const size_t c = 65536 + 16;
             std::string first = b.substr(24, c);
             b.replace(24, c, b.substr(24 + c, c));
             b.replace(24 + c, c, first);
             WriteFile(f, b);
             return std::wstring(L"photo.jpg");
         }},
        {"a chunk taken from another file",
         [&](const std::wstring& data) {
             const std::wstring f = bigFile(data);
             std::vector<plat::DirEntry> entries;
             EXPECT_TRUE(plat::Fs().ListDir(data, &entries));
             // The one file of exactly one full chunk is chunk.bin.
             std::wstring donor;
             for (const auto& e : entries)
                 if (e.IsDirectory())
                     for (const auto& g : files(plat::JoinPath(data, e.name)))
                         if (ReadFile(g).size() == 24 + 65536 + 16) donor = g;
             EXPECT_FALSE(donor.empty());
             std::string b = ReadFile(f);
             b.replace(24, 65536 + 16, ReadFile(donor).substr(24));
             WriteFile(f, b);
             return std::wstring(L"photo.jpg");
         }},
        {"a file moved into another folder",
         [&](const std::wstring& data) {
             std::vector<plat::DirEntry> entries;
             EXPECT_TRUE(plat::Fs().ListDir(data, &entries));
             std::wstring dir;
             for (const auto& e : entries)
                 if (e.IsDirectory() &&
                     crypto::secure::FormOf(e.name) == crypto::secure::NameForm::Short)
                     dir = plat::JoinPath(data, e.name);
             const std::wstring f = bigFile(data);
             EXPECT_TRUE(plat::Fs().Move(f, plat::JoinPath(dir, plat::LeafName(f))));
             return std::wstring(L"photo.jpg");
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RemoveTree(folder_);
        MakeDir(folder_);
        for (const auto& [rel, bytes] : original_)
            if (rel.back() == L'/')
                MakeDir(plat::JoinPath(folder_, rel));
            else
                WriteFile(plat::JoinPath(folder_, rel), bytes);
        ASSERT_TRUE(Encrypt(plat::Secret(L"pw")).ok());
        const std::wstring hurt = c.change(Data());
        const engine::PassSummary s = Decrypt(plat::Secret(L"pw"));
        EXPECT_TRUE(s.started);
        EXPECT_FALSE(s.ok());
        EXPECT_GE(s.strengthSkipped, 1);
        // Nothing of the hurt file, anywhere, in plain.
        const std::string hurtBytes = original_.at(hurt);
        const std::string all = Everything(folder_);
        for (size_t at = 0; at + 16 <= hurtBytes.size(); at += 4099)
            ASSERT_EQ(all.find(hurtBytes.substr(at, 16)), std::string::npos)
                << "plain bytes of the changed file at " << at;
        // The store stays, with what opens it; the log names the reason.
        EXPECT_TRUE(store::IsEncryptedFolder(folder_));
        bool named = false;
        for (const auto& line : LogLines(log_))
            named = named || line.find(engine::texts::kSecureDamaged) != std::wstring::npos ||
                    line.find(engine::texts::kSecureNameDamaged) != std::wstring::npos;
        EXPECT_TRUE(named) << "no reason in the log";
        // The report file decrypted and waits in the store.
        EXPECT_NE(Everything(folder_).find("机密报告"), std::string::npos);
    }
}

// A pass run again finishes what an interrupted one left, whichever
// direction: encrypted and plain entries tell themselves apart.
TEST_F(SecurePassTest, APassRunAgainFinishesAMixedStore) {
    plat::Secret recovery;
    ASSERT_TRUE(Encrypt(plat::Secret(L"pw")).ok());
    const engine::OpenedStore opened = engine::OpenStore(folder_, plat::Secret(L"pw"));
    ASSERT_TRUE(opened.secureKeys);
    // Half decrypted in place, a working file left behind.
    {
        engine::SecurePass pass(ui_, state_, app::PassHost(), *opened.secureKeys);
        pass.Decrypt(Data());
    }
    WriteFile(plat::JoinPath(Data(), L"x") + engine::kSecureTempSuffix, "partial");
    state_.Reset();
    ASSERT_TRUE(engine::ResumeEncryption(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)).ok());
    EXPECT_EQ(Everything(Data()).find("机密报告"), std::string::npos);
    EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(Data(), L"x") + engine::kSecureTempSuffix));
    ASSERT_TRUE(Decrypt(plat::Secret(L"pw")).ok());
    EXPECT_EQ(UserFiles(), original_);
}

}  // namespace
}  // namespace enginetest

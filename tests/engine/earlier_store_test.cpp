// Stores made by earlier versions: their root has another name ("岚栩目~1",
// or the long names ending in dots where the system reaches them), their
// records may carry ".dat" names and their files the ".elxjm" form. Every
// pass finds them through the one locator and works in their own folders.
#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

#include "crypto/digest.h"
#include "crypto/rc4.h"
#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "store/layout.h"

namespace store {
// Test names and traces show the root's form, not its bytes.
void PrintTo(const RootName& r, std::ostream* os) {
    *os << plat::ToUtf8(r.name);
}
}  // namespace store

namespace enginetest {
namespace {

const wchar_t kPassword[] = L"旧密码pw";

// A file in the ".elxjm" form: the check word takes the first eight bytes
// of the key stream, the content (whole for mode '9', the first 1000 bytes
// for mode '1') goes on with it, and the trailer ends in the marker.
std::string EarlierFile(const std::string& plain, char mode, bool legacyHash) {
    crypto::Rc4 rc4;
    crypto::InitLegacyRc4(rc4, kPassword, legacyHash);
    std::string word = std::string("lanxuyi") + mode;
    rc4.Process(reinterpret_cast<uint8_t*>(word.data()), word.size());
    std::string body = plain;
    const size_t n = mode == '9' ? body.size() : std::min<size_t>(body.size(), 1000);
    rc4.Process(reinterpret_cast<uint8_t*>(body.data()), n);
    return body + word + "l" + "anxuyiencry";
}

// The sealed record of such a store: only the trailer, on the check word.
std::string EarlierSealedRecord(bool legacyHash) {
    return EarlierFile("", '9', legacyHash);
}

std::string Bytes(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(seed + i * 7 + (i >> 5));
    return s;
}

using Param = std::tuple<store::RootName, bool /* strength */>;

class EarlierStoreTest : public EngineTest, public ::testing::WithParamInterface<Param> {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        root_ = plat::JoinPath(folder_, std::get<0>(GetParam()).name);
        strength_ = std::get<1>(GetParam());
        data_ = plat::JoinPath(root_, L"ffffff");
        param_ = plat::JoinPath(root_, L"paramff");
        MakeDir(root_);
        MakeDir(data_);
        MakeDir(param_);
        MakeDir(plat::JoinPath(data_, L"相册"));
        WriteFile(plat::JoinPath(root_, L"desktop.ini"), store::StoreDesktopIniBytes());
        want_ = {{L"a.txt", Bytes(3000, 'a')}, {L"相册/b.doc", Bytes(2500, 'b')}};
        if (strength_) {
            // "type=2" without its "ff": the records of the oldest stores,
            // whose key hashes half the password's UTF-16 bytes.
            WriteFile(plat::JoinPath(param_, L"typeff.dat"), "type=2");
            WriteFile(plat::JoinPath(param_, L"imimff.dat.elxjm"), EarlierSealedRecord(true));
            WriteFile(plat::JoinPath(data_, L"a.txt.elxjm"),
                      EarlierFile(want_[L"a.txt"], '9', true));
            WriteFile(plat::JoinPath(data_, L"相册/b.doc.elxjm"),
                      EarlierFile(want_[L"相册/b.doc"], '1', true));
        } else {
            // No kind record: a store under an earlier root name is normal.
            WriteFile(plat::JoinPath(param_, L"imimff.dat"), plat::ToAnsi(kPassword));
            WriteFile(plat::JoinPath(data_, L"a.txt"), want_[L"a.txt"]);
            WriteFile(plat::JoinPath(data_, L"相册/b.doc"), want_[L"相册/b.doc"]);
        }
    }

    engine::PassContext Context(const plat::Secret& pw) {
        engine::PassContext ctx = Ctx(folder_, pw, ui_, state_);
        ctx.host.logPath = log_;
        return ctx;
    }
    // Nothing of the current form was ever made beside the earlier store.
    void ExpectNoCurrentStore() {
        EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(folder_, L"ulxjm")));
    }

    std::wstring root_, data_, param_;
    bool strength_ = false;
    std::map<std::wstring, std::string> want_;
};

TEST_P(EarlierStoreTest, OpensUnderItsOwnNameAndRefusesAWrongPassword) {
    ASSERT_TRUE(store::IsEncryptedFolder(folder_));
    const store::Location at = store::Locate(folder_);
    EXPECT_TRUE(at.Earlier());
    EXPECT_EQ(at.dataDir, data_);
    EXPECT_EQ(at.paramDir, param_);

    const plat::Secret wrong(L"wrong");
    EXPECT_EQ(engine::OpenStore(folder_, wrong).verdict, engine::StoreVerdict::WrongPassword);
    // A refused password changes nothing, not even the records' names.
    EXPECT_TRUE(
        plat::Fs().Exists(plat::JoinPath(param_, strength_ ? L"typeff.dat" : L"imimff.dat")));

    const plat::Secret pw(kPassword);
    const engine::OpenedStore s = engine::OpenStore(folder_, pw);
    EXPECT_EQ(s.verdict, engine::StoreVerdict::Opened);
    EXPECT_EQ(s.kind, strength_ ? store::Strength::Highest : store::Strength::Normal);
    EXPECT_EQ(s.legacyHash, strength_);
    // Accepted, the records carry their current names.
    EXPECT_TRUE(
        plat::Fs().Exists(plat::JoinPath(param_, strength_ ? L"typeff.ulxjm" : L"imimff.ulxjm")));
    ExpectNoCurrentStore();
}

TEST_P(EarlierStoreTest, EveryPassWorksInTheStoresOwnFolders) {
    const plat::Secret pw(kPassword);
    const std::wstring out = Path(L"out");
    MakeDir(out);
    const std::wstring a = strength_ ? L"a.txt.elxjm" : L"a.txt";

    // Copy out of the store.
    {
        engine::DecryptOptions o;
        o.items = {a};
        o.destination = out;
        EXPECT_TRUE(engine::DecryptStore(Context(pw), engine::DecryptMode::Copies, o).ok());
        EXPECT_EQ(ReadFile(plat::JoinPath(out, L"a.txt")), want_[L"a.txt"]);
    }
    if (strength_) {
        // Image use: decrypted in place, then encrypted again.
        EXPECT_TRUE(engine::DecryptStore(Context(pw), engine::DecryptMode::Image).ok());
        EXPECT_EQ(ReadFile(plat::JoinPath(data_, L"相册/b.doc")), want_[L"相册/b.doc"]);
        EXPECT_TRUE(engine::ReEncryptAfterImage(Context(pw)).ok());
        EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(data_, L"相册/b.doc")));
    }
    // Put a file in, then take it out again.
    {
        const std::wstring from = Path(L"from");
        MakeDir(from);
        WriteFile(plat::JoinPath(from, L"new.txt"), "brought in");
        engine::PassContext ctx = Context(pw);
        ctx.strength = strength_ ? store::Strength::Highest : store::Strength::Normal;
        engine::PutInOptions put;
        put.from = from;
        put.items = {L"new.txt"};
        EXPECT_TRUE(engine::PutIntoStore(ctx, put).ok());
        EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(from, L"new.txt")));
        std::vector<plat::DirEntry> entries;
        ASSERT_TRUE(plat::Fs().ListDir(data_, &entries));
        std::wstring stored;
        for (const auto& e : entries)
            if (e.name.rfind(L"new.txt", 0) == 0) stored = e.name;
        ASSERT_FALSE(stored.empty()) << "moved into the earlier store's data folder";
        EXPECT_EQ(stored != L"new.txt", strength_);

        engine::DecryptOptions o;
        o.items = {stored};
        o.destination = out;
        EXPECT_TRUE(engine::DecryptStore(Context(pw), engine::DecryptMode::OutOfStore, o).ok());
        EXPECT_EQ(ReadFile(plat::JoinPath(out, L"new.txt")), "brought in");
    }
    // Recovery finds nothing to settle, and an interrupted pass's mark goes
    // into the store's own records.
    EXPECT_TRUE(engine::Recover(RecoverCtx(folder_, L"", ui_, state_)).ok());
    EXPECT_FALSE(engine::InterruptedPassLeft(store::Locate(folder_)));
    ExpectNoCurrentStore();

    // The full decryption puts every file back and removes the earlier
    // root with its decoration.
    const engine::PassSummary s = engine::DecryptFolder(Context(pw));
    EXPECT_TRUE(s.ok()) << s.moveFailed << " failed, " << s.strengthSkipped << " skipped";
    std::map<std::wstring, std::string> want = want_;
    want[L"相册/"] = "";
    EXPECT_TRUE(SameTree(want, Snapshot(folder_)));
    EXPECT_FALSE(plat::Fs().Exists(root_));
    EXPECT_FALSE(store::IsEncryptedFolder(folder_));
    ExpectNoCurrentStore();
}

std::vector<Param> Cases() {
    std::vector<Param> out;
    for (const store::RootName& r : store::RootNames())
        if (r.form != store::RootForm::Current)
            for (bool strength : {false, true}) out.emplace_back(r, strength);
    return out;
}

std::string CaseName(const ::testing::TestParamInfo<Param>& info) {
    static const char* const kForms[] = {"Current", "ShortAlias", "EarlierVista", "EarlierXp"};
    return std::string(kForms[int(std::get<0>(info.param).form)]) +
           (std::get<1>(info.param) ? "Highest" : "Normal");
}

INSTANTIATE_TEST_SUITE_P(RootNames, EarlierStoreTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace enginetest

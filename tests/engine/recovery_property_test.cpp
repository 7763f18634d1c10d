// Recovery against a user who got there first: a pass is stopped dead at a
// random point, the user then edits random files (rewrites, truncates,
// appends, deletes, replaces with the same size), and the next run
// recovers. Every file the user edited is afterwards exactly what the user
// left (recovery may only finish moving it into the store), or, where a
// truncation left it exactly part-way between two journaled states, settled
// into one of them; every such file, and every file nobody edited, comes
// back byte-exact once the store is fully decrypted.
//
// RECOVERY_PROPERTY_SEED picks the run; a failure names the seed and the
// iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <optional>
#include <random>
#include <set>

#include "crypto/content_cipher.h"
#include "engine/detail/pass_journal.h"
#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "engine/pass_log.h"
#include "store/layout.h"
#include "support/faulty_fs.h"

namespace enginetest {
namespace {

using testsupport::FaultyFileSystem;
using Tree = std::map<std::wstring, std::string>;

struct PassKind {
    const char* name;
    bool encrypt;
    store::Strength strength;  // normal: hide / restore
};

const PassKind kKinds[] = {
    {"hide", true, store::Strength::Normal},
    {"higher encrypt", true, store::Strength::Higher},
    {"highest encrypt", true, store::Strength::Highest},
    {"higher decrypt", false, store::Strength::Higher},
    {"highest decrypt", false, store::Strength::Highest},
    {"restore", false, store::Strength::Normal},
};

// Whole-file (".txt") and first-block names, one below a folder.
const wchar_t* const kNames[] = {L"a.txt", L"b.bin", L"c.jpg", L"文档/d.txt", L"文档/e.bin"};

// Never empty nor all zeros: such a copy counts as one holding nothing.
std::string Random(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    s[0] = char(1 + rng() % 255);
    return s;
}

// The name a stored or working copy belongs to.
// `rel` joined with '/', as Snapshot joins names; the store's own relative
// names use the OS separator.
std::wstring Slashed(std::wstring rel) {
    std::replace(rel.begin(), rel.end(), L'\\', L'/');
    return rel;
}

std::wstring Logical(std::wstring rel) {
    const std::wstring data = Slashed(store::DataRel()) + L"/";
    if (rel.compare(0, data.size(), data) == 0) rel = rel.substr(data.size());
    for (const wchar_t* suffix : {L".tmp", L".zpwenc0"})
        if (plat::EndsWithNoCase(rel, suffix)) rel.resize(rel.size() - wcslen(suffix));
    return rel;
}

class RecoveryPropertyTest : public EngineTest {
  protected:
    void SetUp() override {
        PreferMemoryTempRoot();
        EngineTest::SetUp();
    }

    // The folder with its files (encrypted first for a decryption).
    void Fresh(const PassKind& k, const Tree& files) {
        RemoveTree(folder_);
        MakeDir(folder_);
        MakeDir(plat::JoinPath(folder_, L"文档"));
        for (const auto& [rel, bytes] : files) WriteFile(plat::JoinPath(folder_, rel), bytes);
        if (!k.encrypt) {
            ASSERT_TRUE(
                engine::EncryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_, k.strength))
                    .ok());
        }
    }

    void RunPass(const PassKind& k) {
        if (k.encrypt)
            (void)engine::EncryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_, k.strength));
        else
            (void)engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_));
    }

    // Files a user could reach and edit: not the store's records, nor what
    // encryption places beside the files, nor a pass's working files
    // ("name.tmp"): a cut copy cannot be told from an edited one without
    // the password, so recovery takes them for its own.
    std::vector<std::wstring> Editable() const {
        std::vector<std::wstring> out;
        const std::wstring param = Slashed(store::ParamRel()) + L"/";
        for (const auto& [rel, bytes] : Snapshot(folder_)) {
            if (rel.back() == L'/' || rel.compare(0, param.size(), param) == 0) continue;
            if (rel == L"desktop.ini" || rel == L"ulxjm.exe" || rel == L"ulxjm/desktop.ini" ||
                plat::EndsWithNoCase(rel, L".tmp"))
                continue;
            out.push_back(rel);
        }
        return out;
    }

    // One edit of the user's; returns what the file holds after it, or
    // nothing when it was deleted.
    std::optional<std::string> Edit(std::mt19937& rng, const std::wstring& rel, std::string* what) {
        const std::wstring path = plat::JoinPath(folder_, rel);
        std::string bytes = ReadFile(path);
        switch (rng() % 5) {
            case 0:
                *what = "rewrote";
                bytes = Random(rng, 1 + rng() % 4000);
                break;
            case 1:
                if (bytes.size() < 2) return Edit(rng, rel, what);
                *what = "truncated";
                bytes.resize(1 + rng() % (bytes.size() - 1));
                if (bytes.find_first_not_of('\0') == std::string::npos) bytes[0] = 'x';
                break;
            case 2:
                *what = "appended to";
                bytes += Random(rng, 1 + rng() % 2000);
                break;
            case 3:
                *what = "deleted";
                EXPECT_TRUE(plat::Fs().DeleteFile(path));
                return std::nullopt;
            default:
                *what = "replaced (same size)";
                for (char& c : bytes) c = char(c ^ (1 + rng() % 255));
                break;
        }
        WriteFile(path, bytes);
        return bytes;
    }
};

TEST_F(RecoveryPropertyTest, EditedFilesStayAsLeftAndTheRestComesBack) {
    unsigned seed = std::random_device()();
    if (const char* env = std::getenv("RECOVERY_PROPERTY_SEED"))
        seed = unsigned(std::strtoul(env, nullptr, 0));
    std::printf("RECOVERY_PROPERTY_SEED=%u\n", seed);
    std::mt19937 rng(seed);
    const int kIterations = 150;
    for (int it = 0; it < kIterations && !HasFailure(); ++it) {
        const PassKind& k = kKinds[rng() % std::size(kKinds)];
        Tree original;
        for (const wchar_t* name : kNames)
            if (rng() % 4) original[name] = Random(rng, 1 + rng() % 2500);
        if (original.empty()) original[kNames[0]] = Random(rng, 700);
        std::string what = std::string(k.name) +
                           ", RECOVERY_PROPERTY_SEED=" + std::to_string(seed) + ", iteration " +
                           std::to_string(it);
        SCOPED_TRACE(what);

        // How many changing operations the pass makes, then the same pass
        // stopped dead at a random one of them.
        Fresh(k, original);
        FaultyFileSystem probe;
        {
            plat::ScopedFileSystem use(probe);
            RunPass(k);
        }
        ASSERT_GT(probe.Count(), 0);
        const int stop = 1 + int(rng() % unsigned(probe.Count()));
        Fresh(k, original);
        FaultyFileSystem fs;
        fs.FailAt(stop, plat::kErrIoDevice, /*sticky=*/true);
        fs.SetPartialWrite(rng() % 2 ? 5 : 0);
        {
            plat::ScopedFileSystem use(fs);
            RunPass(k);
        }
        what += ", stopped at " + std::to_string(stop) + "/" + std::to_string(probe.Count()) +
                " (" + fs.FailedOp() + ")";

        std::map<std::wstring, std::optional<std::string>> edited;
        std::set<std::wstring> touched, settledEdits, truncated, appendedToCut;
        const int edits = int(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            const auto files = Editable();
            if (files.empty()) break;
            const std::wstring rel = files[rng() % files.size()];
            std::string how;
            edited[rel] = Edit(rng, rel, &how);
            // An append to the file whose write was cut looks exactly like
            // that write's trailer reaching the disk in part: without the
            // password it is settled like one (the original comes back).
            const bool cutHere =
                fs.FailedOp() == "Write " + plat::ToUtf8(plat::JoinPath(folder_, rel));
            if (how == "truncated" || (how == "appended to" && cutHere))
                truncated.insert(rel);
            else
                truncated.erase(rel);
            if (how == "appended to" && cutHere)
                appendedToCut.insert(rel);
            else
                appendedToCut.erase(rel);
            touched.insert(Logical(rel));
            what += "; " + how + " " + plat::ToUtf8(rel);
        }

        const size_t logBefore = engine::LogLinesOf(app::LogPath()).size();
        (void)engine::Recover(RecoverCtx(folder_, L"", ui_, state_));
        const std::vector<std::wstring> log = engine::LogLinesOf(app::LogPath());
        for (const auto& [rel, bytes] : edited) {
            if (!bytes) continue;
            // Finishing a hiding may move the file into the store, as it is.
            const std::string here = ReadFile(plat::JoinPath(folder_, rel));
            const std::string stored = ReadFile(plat::JoinPath(store::DataDir(folder_), rel));
            if (here == *bytes || stored == *bytes) continue;
            // A truncation into a trailer leaves exactly what a cut write
            // leaves (part-way between the two journaled states, every byte
            // ours): it is settled like one, and the original comes back.
            // Any other edit stays as the user left it.
            EXPECT_TRUE(truncated.count(rel))
                << what << ": " << plat::ToUtf8(rel) << " is no longer what the user left";
            settledEdits.insert(Logical(rel));
            // Bytes appended and then dropped are named in the log.
            if (appendedToCut.count(rel)) {
                const std::wstring path = plat::JoinPath(folder_, rel);
                bool said = false;
                for (size_t k = logBefore; k < log.size(); ++k)
                    said = said || (log[k].find(path) != std::wstring::npos &&
                                    log[k].find(L"末尾多出的") != std::wstring::npos);
                EXPECT_TRUE(said) << what << ": the bytes dropped from " << plat::ToUtf8(rel)
                                  << " are not in the log";
            }
        }

        // The rest of the work, with the password, then everything out.
        engine::RecoveryReport again = engine::Recover(RecoverCtx(folder_, L"", ui_, state_));
        if (again.pendingStrength)
            (void)(again.imageOpen
                       ? engine::ReEncryptAfterImage(Ctx(folder_, plat::Secret(L"pw"), ui_, state_))
                       : engine::ResumeEncryption(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)));
        if (store::IsEncryptedFolder(folder_))
            (void)engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_));
        for (const auto& [rel, bytes] : original) {
            if (touched.count(rel) && !settledEdits.count(rel)) continue;
            EXPECT_TRUE(ReadFile(plat::JoinPath(folder_, rel)) == bytes)
                << what << ": " << plat::ToUtf8(rel) << " did not come back";
        }
    }
}

}  // namespace
}  // namespace enginetest

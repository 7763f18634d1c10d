// A pass stopped dead at any instant, as a killed process or a pulled stick
// stops it: from the N-th mutating file-system operation on nothing more
// reaches the disk (the first cut write may leave a prefix) and nothing is
// cleaned up. The next run settles what was interrupted, without the
// password; then the work is done again and the folder fully decrypted.
// Every file must come back byte-exact, once, with nothing of ours left.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>

#include "crypto/content_cipher.h"
#include "engine/detail/hide_pass.h"
#include "engine/detail/pass_journal.h"
#include "engine/detail/strength_pass.h"
#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "engine/hooked_fs.h"
#include "engine/pass_state.h"
#include "store/layout.h"
#include "support/faulty_fs.h"

namespace enginetest {
namespace {

using testsupport::FaultyFileSystem;
using Tree = std::map<std::wstring, std::string>;

std::string Bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

// Nested folders, files around the first block, whole-file and first-block
// names, a name that is taken when something is added.
void MakeTree(const std::wstring& root) {
    MakeDir(plat::JoinPath(root, L"相册"));
    MakeDir(plat::JoinPath(root, L"相册/2020 v1"));
    WriteFile(plat::JoinPath(root, L"a.bin"), Bytes(1025, 1));
    WriteFile(plat::JoinPath(root, L"空"), "");
    WriteFile(plat::JoinPath(root, L"报告.final.doc"), Bytes(1024, 2));
    WriteFile(plat::JoinPath(root, L"相册/notes.TXT"), Bytes(3000, 3));
    WriteFile(plat::JoinPath(root, L"相册/2020 v1/x.jpg"), Bytes(1023, 4));
    WriteFile(plat::JoinPath(root, L"相册/2020 v1/long.htm"), Bytes(70000, 5));
}

// Image: a strength store decrypted in place for use through a drive;
// ReEncrypt: such a store encrypted again after use.
enum class Pass { Encrypt, Decrypt, Extract, Take, Add, Image, ReEncrypt };

struct Case {
    const char* name;
    Pass pass;
    store::Strength strength;
};

class KilledPassTest : public EngineTest {
  protected:
    void SetUp() override {
        PreferMemoryTempRoot();
        EngineTest::SetUp();
        out_ = Path(L"out");
        incoming_ = Path(L"incoming");
    }

    // Files only, with the program's own entries of the folder left out.
    Tree UserFiles(const std::wstring& dir) const {
        Tree t;
        for (auto& [rel, bytes] : Snapshot(dir)) {
            if (rel.back() == L'/' || rel == L"ulxjm.exe" || rel == L"desktop.ini") continue;
            t[rel] = bytes;
        }
        return t;
    }

    void Fresh(const Case& c) {
        RemoveTree(base_);
        MakeDir(base_);
        MakeDir(folder_);
        MakeTree(folder_);
        if (c.pass == Pass::Add) {
            MakeDir(incoming_);
            WriteFile(plat::JoinPath(incoming_, L"a.bin"), Bytes(600, 9));  // taken in the store
            WriteFile(plat::JoinPath(incoming_, L"new.txt"), Bytes(100, 10));
        }
        if (c.pass == Pass::Extract || c.pass == Pass::Take) MakeDir(out_);
        if (c.pass != Pass::Encrypt) {
            ASSERT_TRUE(
                engine::EncryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_, c.strength))
                    .ok());
        }
        if (c.pass == Pass::ReEncrypt) {
            ASSERT_TRUE(engine::DecryptStore(Ctx(folder_, plat::Secret(L"pw"), ui_, state_),
                                             engine::DecryptMode::Image)
                            .ok());
            ASSERT_GT(PlainFilesInStore(), 0);
        }
    }

    // Whether the pass reported success (what the command and the windows
    // go by).
    bool RunPass(const Case& c) {
        engine::DecryptOptions o;
        switch (c.pass) {
            case Pass::Encrypt:
                return engine::EncryptFolder(
                           Ctx(folder_, plat::Secret(L"pw"), ui_, state_, c.strength))
                    .ok();
            case Pass::Decrypt:
                return engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)).ok();
            case Pass::Extract:
                o.destination = out_;
                return engine::DecryptStore(Ctx(folder_, plat::Secret(L"pw"), ui_, state_),
                                            engine::DecryptMode::Copies, o)
                    .ok();
            case Pass::Take:
                o.items = {L"相册"};
                o.destination = out_;
                return engine::DecryptStore(Ctx(folder_, plat::Secret(L"pw"), ui_, state_),
                                            engine::DecryptMode::OutOfStore, o)
                    .ok();
            case Pass::Image:
                return engine::DecryptStore(Ctx(folder_, plat::Secret(L"pw"), ui_, state_),
                                            engine::DecryptMode::Image)
                    .ok();
            case Pass::ReEncrypt:
                return engine::ReEncryptAfterImage(Ctx(folder_, plat::Secret(L"pw"), ui_, state_))
                    .ok();
            case Pass::Add: {
                state_.Reset();
                state_.kind = c.strength == store::Strength::Highest ? engine::kKindHighestEncrypt
                                                                     : engine::kKindNormalEncrypt;
                state_.operation = engine::kOpBrowse;
                if (c.strength == store::Strength::Normal) {
                    engine::CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
                    engine::HideJob job;
                    job.root = incoming_;
                    job.items = {L"a.bin", L"new.txt"};
                    job.mode = engine::PutMode::AddToStore;
                    job.storeFolder = folder_;
                    (void)pass.Run(job);
                } else {
                    engine::StrengthEncryption pass(ui_, state_, app::PassHost());
                    engine::StrengthJob job;
                    job.root = incoming_;
                    job.items = {L"a.bin", L"new.txt"};
                    job.password = L"pw";
                    job.strength = store::Strength::Highest;
                    job.mode = engine::PutMode::AddToStore;
                    job.storeFolder = folder_;
                    (void)pass.Run(job);
                }
                const engine::PassState& st = state_;
                return st.moveFailed == 0 && st.strengthSkipped == 0 && st.syncError == 0;
            }
        }
        return false;
    }

    // The next run: settle, then do the work again where it is undone.
    void NextRun(const Case& c, const std::string& what) {
        engine::RecoveryReport r = engine::Recover(RecoverCtx(folder_, L"", ui_, state_));
        EXPECT_TRUE(r.ok()) << what << ": recovery left something unsettled";
        if (c.pass == Pass::Image || c.pass == Pass::ReEncrypt) {
            // A store never holds a plain file the next run does not know of.
            if (PlainFilesInStore() > 0) {
                EXPECT_TRUE(r.pendingStrength && r.imageOpen) << what;
            }
            if (r.pendingStrength) {
                EXPECT_TRUE(
                    engine::ReEncryptAfterImage(Ctx(folder_, plat::Secret(L"pw"), ui_, state_))
                        .ok())
                    << what;
                EXPECT_EQ(0, PlainFilesInStore()) << what;
                EXPECT_FALSE(engine::Recover(RecoverCtx(folder_, L"", ui_, state_)).pendingStrength)
                    << what;
            }
        }
        if (c.pass == Pass::Take && PlainFilesInStore() > 0) {
            // Decrypted but not yet out: the store says so.
            EXPECT_TRUE(r.pendingStrength) << what << ": plain files in the store, unmarked";
        }
        if (c.pass == Pass::Add && store::EncryptsContent(c.strength)) {
            // Files moved in but not yet encrypted are known, and the next
            // encryption finishes them.
            if (PlainFilesInStore() > 0) {
                EXPECT_TRUE(r.pendingStrength) << what;
            }
            if (r.pendingStrength) {
                EXPECT_TRUE(
                    engine::ResumeEncryption(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)).ok())
                    << what;
                EXPECT_EQ(0, PlainFilesInStore()) << what;
                EXPECT_FALSE(engine::Recover(RecoverCtx(folder_, L"", ui_, state_)).pendingStrength)
                    << what;
            }
        }
        if (c.pass == Pass::Encrypt) {
            if (!store::IsEncryptedFolder(folder_)) {
                EXPECT_TRUE(engine::EncryptFolder(
                                Ctx(folder_, plat::Secret(L"pw"), ui_, state_, c.strength))
                                .ok())
                    << what;
            } else if (r.pendingStrength) {
                EXPECT_TRUE(
                    engine::ResumeEncryption(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)).ok())
                    << what;
            }
            // An encryption that ended leaves no journal behind.
            EXPECT_FALSE(
                plat::Fs().Exists(plat::JoinPath(store::ParamDir(folder_), engine::kJournalName)))
                << what;
        }
        if (store::IsEncryptedFolder(folder_)) {
            EXPECT_TRUE(engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)).ok())
                << what;
        }
        EXPECT_FALSE(store::IsEncryptedFolder(folder_)) << what;
    }

    // Each original file is back, once, byte-exact; nothing else is there.
    void CheckBack(const Case& c, const Tree& want, const std::string& what) {
        Tree got = UserFiles(folder_);
        if (c.pass == Pass::Take)
            for (auto& [rel, bytes] : UserFiles(out_)) got[rel] = bytes;
        if (c.pass == Pass::Add)
            for (auto& [rel, bytes] : UserFiles(incoming_)) got[L"incoming:" + rel] = bytes;
        Tree expect = want;
        if (c.pass == Pass::Add) {
            // The added files are back, in the folder (the taken name
            // numbered) or still where they were.
            for (const auto& [from, to] :
                 {std::pair<std::wstring, std::wstring>{L"a.bin", L"a[1].bin"},
                  {L"new.txt", L"new.txt"}}) {
                const std::string bytes = want.at(L"incoming:" + from);
                expect.erase(L"incoming:" + from);
                if (got.count(L"incoming:" + from))
                    expect[L"incoming:" + from] = bytes;
                else
                    expect[to] = bytes;
            }
        }
        EXPECT_TRUE(SameTree(expect, got)) << what;
        // No folder of ours is left behind either, not even an empty one.
        std::set<std::wstring> folders;
        for (auto& [rel, bytes] : Snapshot(folder_))
            if (rel.back() == L'/') folders.insert(rel);
        if (c.pass != Pass::Take) {
            EXPECT_EQ(originalFolders_, folders) << what;
            return;
        }
        // Taken folders are out; an emptied one may stay behind, as the user's.
        for (const auto& f : folders) EXPECT_TRUE(originalFolders_.count(f)) << what;
        for (auto& [rel, bytes] : Snapshot(out_))
            if (rel.back() == L'/') folders.insert(rel);
        for (const auto& f : originalFolders_) EXPECT_TRUE(folders.count(f)) << what;
    }

    // What the folder (and the files to add) hold before anything runs.
    Tree Original(const Case& c) {
        RemoveTree(base_);
        MakeDir(base_);
        MakeDir(folder_);
        MakeTree(folder_);
        Tree original = UserFiles(folder_);
        originalFolders_.clear();
        for (auto& [rel, bytes] : Snapshot(folder_))
            if (rel.back() == L'/') originalFolders_.insert(rel);
        if (c.pass == Pass::Add) {
            original[L"incoming:a.bin"] = Bytes(600, 9);
            original[L"incoming:new.txt"] = Bytes(100, 10);
        }
        return original;
    }

    void Sweep(const Case& c, int stride) {
        const Tree original = Original(c);
        int length = 0;
        {
            Fresh(c);
            FaultyFileSystem probe;
            {
                plat::ScopedFileSystem use(probe);
                RunPass(c);
            }
            length = probe.Count();
        }
        ASSERT_GT(length, 0);
        int runs = 0;
        for (int n = 1; n <= length; n += stride) {
            const std::string what = std::string(c.name) + ", stopped at operation " +
                                     std::to_string(n) + "/" + std::to_string(length);
            Fresh(c);
            FaultyFileSystem fs;
            fs.FailAt(n, plat::kErrIoDevice, /*sticky=*/true);
            fs.SetPartialWrite(n % 3 == 0 ? 5 : 0);
            {
                plat::ScopedFileSystem use(fs);
                RunPass(c);
            }
            NextRun(c, what + " (" + fs.FailedOp() + ")");
            CheckBack(c, original, what + " (" + fs.FailedOp() + ")");
            ++runs;
            if (HasFailure()) return;
        }
        std::printf("%s: %d stop points\n", c.name, runs);
    }

    // The medium refuses one sync (a stick pulled and put back, a failing
    // card): the pass goes on or stops, but never says it succeeded, and
    // the next run brings every file back.
    void SweepSyncFailures(const Case& c) {
        const Tree original = Original(c);
        int syncs = 0;
        {
            Fresh(c);
            HookedFs probe;
            probe.hook = [&](FsOp op, const std::wstring&) -> uint32_t {
                if (op == FsOp::SyncVolume) ++syncs;
                return 0;
            };
            plat::ScopedFileSystem use(probe);
            RunPass(c);
        }
        ASSERT_GT(syncs, 0) << c.name << " never makes its work durable";
        for (int n = 1; n <= syncs; ++n) {
            const std::string what = std::string(c.name) + ", sync " + std::to_string(n) + "/" +
                                     std::to_string(syncs) + " refused";
            Fresh(c);
            HookedFs fs;
            int seen = 0;
            fs.hook = [&](FsOp op, const std::wstring&) -> uint32_t {
                return op == FsOp::SyncVolume && ++seen == n ? uint32_t(plat::kErrIoDevice) : 0u;
            };
            bool reported;
            {
                plat::ScopedFileSystem use(fs);
                reported = RunPass(c);
            }
            EXPECT_FALSE(reported) << what << ": the pass said it succeeded";
            NextRun(c, what);
            CheckBack(c, original, what);
            if (HasFailure()) return;
        }
    }

    // Files of the store's data folder without the encrypted suffix.
    int PlainFilesInStore() const {
        int n = 0;
        for (auto& [rel, bytes] : Snapshot(store::DataDir(folder_)))
            if (rel.back() != L'/' && crypto::ClassifyName(rel) == crypto::kClassPlain) ++n;
        return n;
    }

    std::wstring out_, incoming_;
    std::set<std::wstring> originalFolders_;
};

TEST_F(KilledPassTest, EveryStopPointIsSettledByTheNextRun) {
    const Case cases[] = {
        {"normal encrypt", Pass::Encrypt, store::Strength::Normal},
        {"higher encrypt", Pass::Encrypt, store::Strength::Higher},
        {"highest encrypt", Pass::Encrypt, store::Strength::Highest},
        {"restore", Pass::Decrypt, store::Strength::Normal},
        {"highest decrypt", Pass::Decrypt, store::Strength::Highest},
        {"extract", Pass::Extract, store::Strength::Highest},
        {"take", Pass::Take, store::Strength::Highest},
        {"add normal", Pass::Add, store::Strength::Normal},
        {"add highest", Pass::Add, store::Strength::Highest},
        {"image use of a higher store", Pass::Image, store::Strength::Higher},
        {"image use of a highest store", Pass::Image, store::Strength::Highest},
        {"encrypted again after image use", Pass::ReEncrypt, store::Strength::Highest},
    };
#ifdef _WIN32
    const int stride = 7;  // file operations cost far more under Wine
#else
    const int stride = 1;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sweep(c, stride);
        if (HasFailure()) return;
    }
}

TEST_F(KilledPassTest, ASyncTheMediumRefusesFailsThePassAndLosesNothing) {
    const Case cases[] = {
        {"normal encrypt", Pass::Encrypt, store::Strength::Normal},
        {"higher encrypt", Pass::Encrypt, store::Strength::Higher},
        {"restore", Pass::Decrypt, store::Strength::Normal},
        {"highest decrypt", Pass::Decrypt, store::Strength::Highest},
        {"take", Pass::Take, store::Strength::Highest},
        {"add highest", Pass::Add, store::Strength::Highest},
        {"encrypted again after image use", Pass::ReEncrypt, store::Strength::Highest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepSyncFailures(c);
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace enginetest

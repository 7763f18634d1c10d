// The doors of engine.h say what the display shows from their own inputs:
// a caller only runs them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "store/layout.h"

namespace enginetest {
namespace {

// DoorsTest adds two helpers to the shared engine fixture: one spoils the pass state before a door
// runs, and one finds the name a plain file has in the store's data folder.
class DoorsTest : public EngineTest {
  protected:
    // What a previous pass or a caller may have left: none of it may show.
    void Scramble() {
        engine::PassState& st = state_;
        // Reset alone could leave values that happen to match a row. Setting kind and operation to
        // -1 afterwards means the row checks see only what the door itself wrote.
        st.Reset();
        st.kind = -1;
        st.operation = -1;
    }
    // The name `plain` has in the store's data folder (a suffix when encrypted).
    std::wstring StoredName(const std::wstring& plain) const {
        std::vector<plat::DirEntry> entries;
        // Each entry is matched on its first plain.size() characters, so "a.txt" finds "a.txt" or
        // "a.txt" plus any suffix. The first such entry in listing order wins.
        EXPECT_TRUE(plat::Fs().ListDir(store::DataDir(folder_), &entries));
        for (const auto& e : entries)
            if (e.name.compare(0, plain.size(), plain) == 0) return e.name;
        // With no match, the plain name comes back unchanged, and the door gets an item that is
        // not in the store.
        return plain;
    }
};

// Shown is one row of the door table: a label for SCOPED_TRACE, the call that runs the door, and
// the kind and operation the door must report.
struct Shown {
    const char* door;
    std::function<engine::PassSummary(DoorsTest&)> run;
    int kind;
    int operation;
};

TEST_F(DoorsTest, EachDoorSaysWhatThePassIs) {
    WriteFile(plat::JoinPath(folder_, L"a.txt"), "alpha");
    WriteFile(plat::JoinPath(folder_, L"b.txt"), "beta");
    MakeDir(Path(L"out"));
    const plat::Secret pw(L"pw");
    const std::wstring out = Path(L"out");
    // at opens the store with pw and checks its strength before an "opened store" door gets it.
    // The store the previous row left must therefore have that strength.
    auto at = [this, &pw](store::Strength kind) {
        engine::OpenedStore s = engine::OpenStore(folder_, pw);
        EXPECT_TRUE(s.Opened());
        EXPECT_EQ(s.kind, kind);
        return s;
    };
    // In this order on one folder: each row leaves the store the next needs.
    const Shown rows[] = {
        {"encrypt",
         [&](DoorsTest&) {
             // This leaves a Higher store that the image row decrypts in place.
             return engine::EncryptFolder(Ctx(folder_, pw, ui_, state_, store::Strength::Higher));
         },
         engine::kKindHigherEncrypt, engine::kOpEncrypt},
        {"image",
         [&](DoorsTest&) {
             // The next row then encrypts the image again.
             return engine::DecryptStore(Ctx(folder_, pw, ui_, state_), engine::DecryptMode::Image);
         },
         engine::kKindHigherDecrypt, engine::kOpImageDecrypt},
        {"encrypt again",
         [&](DoorsTest&) { return engine::ReEncryptAfterImage(Ctx(folder_, pw, ui_, state_)); },
         engine::kKindHigherEncrypt, engine::kOpImageDecrypt},
        {"copy out of an opened store",
         [&](DoorsTest&) {
             engine::DecryptOptions o;
             // Once the folder is encrypted, a.txt may be stored under a longer name. StoredName
             // gives the name the door must be handed.
             o.items = {StoredName(L"a.txt")};
             o.destination = out;
             return engine::DecryptOpenedStore(at(store::Strength::Higher),
                                               Ctx(folder_, pw, ui_, state_),
                                               engine::DecryptMode::Copies, o);
         },
         engine::kKindHigherDecrypt, engine::kOpBrowse},
        {"full decryption of an opened store",
         [&](DoorsTest&) {
             // After this full decryption the folder is plain again, so the Normal encryption that
             // follows starts from plain files.
             return engine::DecryptOpenedStore(at(store::Strength::Higher),
                                               Ctx(folder_, pw, ui_, state_),
                                               engine::DecryptMode::OutOfStore);
         },
         engine::kKindHigherDecrypt, engine::kOpFullDecrypt},
        {"normal encrypt",
         [&](DoorsTest&) {
             return engine::EncryptFolder(Ctx(folder_, pw, ui_, state_, store::Strength::Normal));
         },
         engine::kKindNormalEncrypt, engine::kOpEncrypt},
        {"restore of an opened store",
         [&](DoorsTest&) {
             // This context carries an empty Secret. The password is not passed to this call; it
             // was used in at when the store was opened.
             return engine::RestoreOpenedStore(at(store::Strength::Normal),
                                               Ctx(folder_, plat::Secret(), ui_, state_));
         },
         engine::kKindNormalDecrypt, engine::kOpFullDecrypt},
    };
    for (const Shown& r : rows) {
        SCOPED_TRACE(r.door);
        // Every row starts from a scrambled state. A kind or operation left by the previous row
        // therefore cannot satisfy this row's checks.
        Scramble();
        const engine::PassState& st = state_;
        // A count is kept, not a flag. before + 1 requires exactly one announcement per door, so
        // two announcements fail as well as none.
        const unsigned before = st.announcements;
        const engine::PassSummary s = r.run(*this);
        EXPECT_TRUE(s.ok());
        EXPECT_EQ(st.announcements, before + 1);
        EXPECT_EQ(st.kind, r.kind);
        EXPECT_EQ(st.operation, r.operation);
    }
    // out lies outside the protected folder, so the copy made by the fourth row survives all the
    // passes that follow.
    EXPECT_EQ(ReadFile(plat::JoinPath(out, L"a.txt")), "alpha");
    // b.txt is plain again only because the last row restored the Normal store.
    EXPECT_EQ(ReadFile(plat::JoinPath(folder_, L"b.txt")), "beta");
    // A store's paths are shown without its data folder.
    EXPECT_EQ(engine::StorePartsRemoved(plat::JoinPath(store::DataDir(folder_), L"a.txt")),
              plat::JoinPath(folder_, L"a.txt"));
}

// Two callers, two states: a pass counts into the state its context names
// and leaves every other alone, so one caller's display never shows another's
// pass.
// A door that cannot open the store says why, in the words that fit: no
// store, a store folder that is not really inside the folder, or the
// password; and it touches nothing.
TEST_F(DoorsTest, AStoreThatDoesNotOpenIsRefusedForItsReason) {
    struct Case {
        const char* what;
        std::function<void()> make;
        engine::PassSummary::Refusal why;
        std::wstring said;
    };
    const std::wstring elsewhere = Path(L"elsewhere");
    // The "no store" case makes nothing. The folder is freshly emptied, so the door finds no store
    // root at all.
    std::vector<Case> cases = {
        {"no store", [] {}, engine::PassSummary::Refusal::Store, engine::NoStoreText(folder_)},
        {"a wrong password",
         [this] {
             WriteFile(plat::JoinPath(folder_, L"a.txt"), "alpha");
             // An ASSERT inside this lambda can only return from the lambda. On failure the loop
             // still runs the door, and the case fails on its later checks.
             ASSERT_TRUE(engine::EncryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_,
                                                   store::Strength::Higher))
                             .ok());
         },
         engine::PassSummary::Refusal::Password, crypto::kMsgStrengthPasswordWrong},
    };
#ifndef _WIN32
    cases.push_back({"a store root that is a link",
                     [&] {
                         MakeDir(elsewhere);
                         MakeDir(plat::JoinPath(elsewhere, L"ffffff"));
                         MakeDir(plat::JoinPath(elsewhere, L"paramff"));
                         ASSERT_EQ(
                             0, symlink(plat::ToUtf8(elsewhere).c_str(),
                                        plat::ToUtf8(plat::JoinPath(folder_, L"ulxjm")).c_str()));
                     },
                     engine::PassSummary::Refusal::Store,
                     engine::UnsafeStoreText(folder_, plat::JoinPath(folder_, L"ulxjm"))});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both trees are removed each time. A store or link left by the previous case would
        // otherwise change this case's reason.
        RemoveTree(folder_);
        RemoveTree(elsewhere);
        MakeDir(folder_);
        c.make();
        const auto before = Snapshot(folder_);
        const int saidBefore = ui_.Count(c.said);
        const engine::PassSummary s = engine::DecryptStore(
            Ctx(folder_, plat::Secret(L"别的"), ui_, state_), engine::DecryptMode::OutOfStore);
        EXPECT_FALSE(s.started);
        EXPECT_EQ(s.refused, c.why);
        // Counting before and after requires this door to say its text exactly once, whatever
        // earlier cases said.
        EXPECT_EQ(ui_.Count(c.said), saidBefore + 1) << plat::ToUtf8(c.said);
        // The snapshot is taken after make, so any change the refused door makes to the folder
        // shows here.
        EXPECT_TRUE(SameTree(before, Snapshot(folder_)));
    }
}

TEST_F(DoorsTest, APassReportsIntoItsCallersStateOnly) {
    WriteFile(plat::JoinPath(folder_, L"a.txt"), "alpha");
    WriteFile(plat::JoinPath(folder_, L"b.txt"), "beta");
    // other is never handed to EncryptFolder. Its untouched fields show that the pass wrote only
    // into state_.
    engine::PassState other;
    const engine::PassSummary s = engine::EncryptFolder(
        Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Higher));
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(state_.done);
    // The count is 2 because there are two files, a.txt and b.txt.
    EXPECT_EQ(state_.strengthDone, 2);
    EXPECT_EQ(state_.kind, engine::kKindHigherEncrypt);
    EXPECT_FALSE(other.done);
    EXPECT_EQ(other.strengthDone, 0);
    EXPECT_EQ(other.announcements, 0u);

    const engine::PassSummary d =
        engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, other));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(other.strengthDone, 2);
    EXPECT_EQ(other.kind, engine::kKindHigherDecrypt);
    EXPECT_EQ(state_.kind, engine::kKindHigherEncrypt);  // the first caller's stays as it was
    EXPECT_EQ(ReadFile(plat::JoinPath(folder_, L"a.txt")), "alpha");
}

TEST_F(DoorsTest, ADisplayWaitsForTheDoorOrTheEnd) {
    engine::PassState& st = state_;
    struct Case {
        const char* what;
        std::function<void()> pass;  // on the worker
        std::function<bool()> ended;
    };
    std::atomic<bool> ended{false};
    const Case cases[] = {
        {"the door says what the pass is", [&] { ++st.announcements; }, nullptr},
        {"the pass ends unannounced", [&] { st.done = true; }, nullptr},
        {"the caller's worker ends", [&] { ended = true; }, [&] { return ended.load(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        st.Reset();
        ended = false;
        const unsigned before = st.announcements;
        std::thread worker([&] {
            // The worker waits 20 ms first, so the change usually arrives after AwaitAnnouncement
            // has started waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            c.pass();
        });
        engine::AwaitAnnouncement(st, before, c.ended);
        // Any one of the three signals is accepted, since each case produces a different one.
        EXPECT_TRUE(st.announcements != before || st.done || ended);
        // Joining before the next case is required. The worker refers to c and st, and the next
        // case resets st.
        worker.join();
    }
}

}  // namespace
}  // namespace enginetest

// The hide pass over real temporary folders.
#include "engine/detail/hide_pass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "crypto/move_aside.h"
#include "engine/detail/naming.h"
#include "engine/engine_fixture.h"
#include "engine/hooked_fs.h"
#include "engine/progress_model.h"
#include "store/layout.h"

namespace enginetest {
namespace {

using engine::CJiaMiWeiZhuang;
using engine::HideJob;

class HidePassTest : public EngineTest {
  protected:
    // The default whole-folder hide over folder_ with password "pw1" and normal strength. Tests
    // change single fields of the copy it returns.
    HideJob Job() {
        HideJob job;
        job.root = folder_;
        job.password = L"pw1";
        job.strength = store::Strength::Normal;
        return job;
    }
    // An empty argument gives the data folder itself, since JoinPath is skipped.
    std::wstring Data(const std::wstring& rel = L"") const {
        return rel.empty() ? store::DataDir(folder_) : plat::JoinPath(store::DataDir(folder_), rel);
    }
};

TEST_F(HidePassTest, MovesContentIntoStoreAndFinishesFolder) {
    WriteFile(plat::JoinPath(folder_, L"a.txt"), "alpha");
    MakeDir(plat::JoinPath(folder_, L"相册"));
    WriteFile(plat::JoinPath(plat::JoinPath(folder_, L"相册"), L"b.jpg"), std::string(1025, 'b'));
    WriteFile(plat::JoinPath(folder_, L"DESKTOP.INI"), "mine");  // the user's: content
    const auto before = Snapshot(folder_);

    CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
    ASSERT_TRUE(pass.Run(Job()));

    auto& st = state_;
    EXPECT_TRUE(st.done);
    EXPECT_EQ(3, st.total);
    EXPECT_EQ(3, st.moved);
    EXPECT_EQ(0, st.moveFailed);
    EXPECT_EQ(3, st.handled);
    EXPECT_TRUE(pass.Failures().empty());
    EXPECT_EQ("alpha", ReadFile(Data(L"a.txt")));
    EXPECT_EQ("mine", ReadFile(Data(L"DESKTOP.INI")));
    // The root's desktop.ini must start with the written shell header, which tells the pass's own
    // file apart from the user's "mine".
    EXPECT_EQ(ReadFile(plat::JoinPath(folder_, L"desktop.ini"))
                  .rfind("[.ShellClassInfo]\r\nIconIndex=0\r\nIconFile=ulxjm.exe", 0),
              0u)
        << "ours in its place";
    EXPECT_EQ(std::string(1025, 'b'), ReadFile(plat::JoinPath(Data(L"相册"), L"b.jpg")));
    EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(folder_, L"a.txt")));
    // Finishing: program copy, SYSTEM mark, decorations and records.
    EXPECT_EQ("MZ program", ReadFile(plat::JoinPath(folder_, L"ulxjm.exe")));
    EXPECT_TRUE(plat::Fs().GetAttributes(folder_) & plat::kAttrSystem);
    EXPECT_TRUE(
        plat::Fs().Exists(plat::JoinPath(plat::JoinPath(folder_, L"ulxjm"), L"desktop.ini")));
    // The password and the type line are each read back as the first line of their record in the
    // parameter folder.
    EXPECT_EQ(L"pw1",
              store::ReadFirstLine(plat::JoinPath(store::ParamDir(folder_), L"imimff.ulxjm")));
    EXPECT_EQ(L"fftype=0",
              store::ReadFirstLine(plat::JoinPath(store::ParamDir(folder_), L"typeff.ulxjm")));
    (void)before;
}

// A pass run again over an encrypted folder (finishing an interrupted one)
// leaves our decorations where they are; the user's file of that name went
// into the store the first time.
TEST_F(HidePassTest, ARunAgainLeavesOurDecorationsOut) {
    WriteFile(plat::JoinPath(folder_, L"desktop.ini"), "mine");
    WriteFile(plat::JoinPath(folder_, L"a.txt"), "a");
    {
        CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
        ASSERT_TRUE(pass.Run(Job()));
    }
    const std::string ours = ReadFile(plat::JoinPath(folder_, L"desktop.ini"));
    HideJob again = Job();
    // storeReady marks the store as already built, as when an interrupted pass is finished. Total
    // 0 then shows that the first run's decorations are not counted as content.
    again.storeReady = true;
    CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
    ASSERT_TRUE(pass.Run(again));
    EXPECT_EQ(0, state_.total.load());
    EXPECT_EQ("mine", ReadFile(Data(L"desktop.ini")));
    EXPECT_EQ(ours, ReadFile(plat::JoinPath(folder_, L"desktop.ini")));
}

// The start-up password guards the program beside it; a file of that name
// anywhere else is the user's.
TEST_F(HidePassTest, TheStartupPasswordBesideTheProgramStays) {
    // mima.dat stays in the root only when the running program (ModulePath) lies in that same
    // root. With the program in a separate cfg folder, the file moves into the store like any
    // other.
    for (bool besideProgram : {true, false}) {
        SCOPED_TRACE(besideProgram);
        const std::wstring root = Path(besideProgram ? L"stick" : L"other");
        MakeDir(root);
        WriteFile(plat::JoinPath(root, L"mima.dat"), "secret");
        WriteFile(plat::JoinPath(root, L"a.txt"), "a");
        const std::wstring program =
            plat::JoinPath(besideProgram ? root : Path(L"cfg"), L"加密.exe");
        WriteFile(program, "MZ");
        // ModulePath is the global the pass consults for the running program's path. It is set per
        // round so the program sits either in the root or outside it.
        app::Globals().ModulePath = program;
        HideJob job = Job();
        job.root = root;
        CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
        ASSERT_TRUE(pass.Run(job));
        EXPECT_EQ(plat::Fs().Exists(plat::JoinPath(root, L"mima.dat")), besideProgram);
        EXPECT_EQ(plat::Fs().Exists(plat::JoinPath(store::DataDir(root), L"mima.dat")),
                  !besideProgram);
        EXPECT_TRUE(plat::Fs().Exists(plat::JoinPath(root, L"加密.exe")));
        EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(store::DataDir(root), L"加密.exe")));
    }
}

// Names on the skip list are neither counted nor moved, yet the pass still finishes. It replaces
// the old ulxjm.exe with the program copy, sets the SYSTEM mark, writes desktop.ini and reports
// done.
TEST_F(HidePassTest, RootWithOnlySkipListNamesMovesNothingButIsFinished) {
    for (const wchar_t* name : {L"$RECYCLE.BIN", L"System Volume Information", L"recycler88"})
        MakeDir(plat::JoinPath(folder_, name));
    WriteFile(plat::JoinPath(folder_, L"ulxjm.exe"), "old copy");

    CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
    ASSERT_TRUE(pass.Run(Job()));

    EXPECT_EQ(0, state_.total);
    EXPECT_EQ(0, state_.moved);
    EXPECT_TRUE(Snapshot(Data()).empty());
    EXPECT_TRUE(plat::Fs().IsDirectory(plat::JoinPath(folder_, L"$RECYCLE.BIN")));
    EXPECT_EQ("MZ program", ReadFile(plat::JoinPath(folder_, L"ulxjm.exe")));
    EXPECT_TRUE(plat::Fs().GetAttributes(folder_) & plat::kAttrSystem);
    EXPECT_TRUE(plat::Fs().Exists(plat::JoinPath(folder_, L"desktop.ini")));
    EXPECT_TRUE(state_.done);
}

// The running program inside the root is neither moved nor counted, so only x.doc makes up the
// total of 1.
TEST_F(HidePassTest, RunningProgramInsideTheFolderStaysPut) {
    app::Globals().ModulePath = plat::JoinPath(folder_, L"tool.exe");
    WriteFile(app::Globals().ModulePath, "MZ self");
    WriteFile(plat::JoinPath(folder_, L"x.doc"), "x");
    CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
    ASSERT_TRUE(pass.Run(Job()));
    EXPECT_EQ("MZ self", ReadFile(app::Globals().ModulePath));
    EXPECT_EQ("x", ReadFile(Data(L"x.doc")));
    EXPECT_EQ(1, state_.total);
}

// A protected folder inside the target, and the folder the running program
// lies in, stay where they are, logged with their reason; the rest moves.
// Adding into a store keeps the same rule; returning from the working area
// (whose content is the store's own) does not.
TEST_F(HidePassTest, ProtectedFoldersAndTheProgramsFolderStayOut) {
    // guarded is built to look like an existing store: an ulxjm folder and a data folder holding a
    // photo. own is the folder the running program lies in. Both are kept out (keptOut 2), so only
    // loose.txt is counted and moved.
    const std::wstring guarded = plat::JoinPath(folder_, L"私人照片");
    MakeDir(guarded);
    MakeDir(plat::JoinPath(guarded, L"ulxjm"));
    MakeDir(store::DataDir(guarded));
    WriteFile(plat::JoinPath(store::DataDir(guarded), L"p.jpg"), "photo");
    const std::wstring own = plat::JoinPath(folder_, L"新文件夹");
    MakeDir(own);
    app::Globals().ModulePath = plat::JoinPath(own, L"ulxjm.exe");
    WriteFile(app::Globals().ModulePath, "MZ self");
    WriteFile(plat::JoinPath(folder_, L"loose.txt"), "loose");
    const auto guardedBefore = Snapshot(guarded);

    CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
    ASSERT_TRUE(pass.Run(Job()));
    auto& st = state_;
    EXPECT_EQ(1, st.total);
    EXPECT_EQ(1, st.moved);
    EXPECT_EQ(2, st.keptOut);
    EXPECT_EQ(0, st.moveFailed);
    EXPECT_EQ("loose", ReadFile(Data(L"loose.txt")));
    EXPECT_EQ(guardedBefore, Snapshot(guarded));
    EXPECT_EQ("MZ self", ReadFile(app::Globals().ModulePath));
    // Compared as multisets, so the order in which the two reasons are logged does not matter
    // here.
    const auto lines = LogLines(log_);
    const std::vector<std::wstring> expected = {
        engine::KeptOutReason(guarded, engine::KeptOut::OwnStore),
        engine::KeptOutReason(own, engine::KeptOut::RunningProgram)};
    EXPECT_EQ(std::multiset<std::wstring>(lines.begin(), lines.end()),
              std::multiset<std::wstring>(expected.begin(), expected.end()));
    EXPECT_NE(lines[0].find(L"没有"), std::wstring::npos);

    // Named one by one into another store: the protected folder still stays.
    const std::wstring other = Path(L"other");
    MakeDir(other);
    WriteFile(plat::JoinPath(other, L"x.txt"), "x");
    HideJob add;
    // AddToStore takes the named items from root and puts them into the store at storeFolder, here
    // the "other" folder.
    add.mode = engine::PutMode::AddToStore;
    add.root = folder_;
    add.storeFolder = other;
    add.items = {L"私人照片"};
    add.password = L"pw2";
    CJiaMiWeiZhuang adder(ui_, state_, app::PassHost());
    ASSERT_TRUE(adder.Run(add));
    EXPECT_EQ(1, st.keptOut);
    EXPECT_EQ(0, st.moved);
    EXPECT_EQ(guardedBefore, Snapshot(guarded));
}

// An object whose name is taken in the store gets the next free number,
// before the first dot for files.
TEST_F(HidePassTest, CollidingNamesAreNumbered) {
    // The store already holds report.final.doc and a photos folder. Each round brings a new
    // report.final.doc, which takes the next free number before its first dot: [1], then [2]. The
    // photos folder, made only in round 1, becomes photos[1].
    ASSERT_TRUE(store::CreateStoreFolders(folder_));
    WriteFile(Data(L"report.final.doc"), "first");
    MakeDir(Data(L"photos"));
    for (int round = 1; round <= 2; ++round) {
        WriteFile(plat::JoinPath(folder_, L"report.final.doc"), "round" + std::to_string(round));
        if (round == 1) MakeDir(plat::JoinPath(folder_, L"photos"));
        CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
        ASSERT_TRUE(pass.Run(Job()));
        EXPECT_EQ(0, state_.moveFailed);
    }
    EXPECT_EQ("first", ReadFile(Data(L"report.final.doc")));
    EXPECT_EQ("round1", ReadFile(Data(L"report[1].final.doc")));
    EXPECT_EQ("round2", ReadFile(Data(L"report[2].final.doc")));
    EXPECT_TRUE(plat::Fs().IsDirectory(Data(L"photos[1]")));
}

// Folders get the number appended at the end even when the name has a dot (v1.2[1]). Files split
// at the first dot unless lastDot picks the last one, and a name without a dot gets the number
// appended.
TEST(NamingTest, CandidatesFollowTheSplitRule) {
    struct Case {
        const wchar_t* name;
        bool folder, lastDot;
        const wchar_t* want;
    } cases[] = {
        {L"report.final.doc", false, false, L"report[1].final.doc"},
        {L"report.final.doc", false, true, L"report.final[1].doc"},
        {L"photos", true, false, L"photos[1]"},
        {L"v1.2", true, false, L"v1.2[1]"},
        {L"README", false, false, L"README[1]"},
        {L"文档.备份.txt", false, false, L"文档[1].备份.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, crypto::NumberedName(c.name, 1, c.folder, c.lastDot)) << c.want;
}

// On the StrengthEncrypt side, a candidate also counts as taken when its name plus ".zpwenc0"
// exists. src.bin.zpwenc0 and src[1].bin.zpwenc0 exist, so src[2].bin is the first free name. The
// Plain side finds no src.bin in dst and keeps the name.
TEST_F(HidePassTest, StrengthEncryptionAvoidsNamesTakenWithTheSuffix) {
    MakeDir(Path(L"dst"));
    WriteFile(Path(L"src.bin"), "s");
    WriteFile(Path(L"dst/src.bin.zpwenc0"), "encrypted earlier");
    WriteFile(Path(L"dst/src[1].bin.zpwenc0"), "encrypted earlier too");
    engine::NamingRule rule;
    rule.side = engine::NamingSide::StrengthEncrypt;
    EXPECT_EQ(Path(L"dst/src[2].bin"),
              engine::ResolveCollision(Path(L"src.bin"), Path(L"dst/src.bin"), rule));
    rule.side = engine::NamingSide::Plain;
    EXPECT_EQ(Path(L"dst/src.bin"),
              engine::ResolveCollision(Path(L"src.bin"), Path(L"dst/src.bin"), rule));
}

// Paths of 260 characters and more are refused; 259 still moves.
TEST_F(HidePassTest, PathLengthBoundary) {
    MakeDir(Path(L"to"));
    for (size_t len : {size_t(259), size_t(260)}) {
        const std::wstring dir = plat::WithSep(base_);
        // The name is padded with 'n' after base_ and its separator until the whole path is
        // exactly len characters long.
        std::wstring src = dir + std::wstring(len - dir.size(), L'n');
        ASSERT_EQ(len, src.size());
        WriteFile(src, "long");
        // Reset so that moveFailed counts only this round's failure.
        state_.Reset();
        CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
        const bool moved = pass.MoveObject(src, Path(L"to/f" + std::to_wstring(len)));
        EXPECT_EQ(len == 259, moved) << len;
        EXPECT_EQ(len == 259 ? 0 : 1, state_.moveFailed) << len;
        EXPECT_EQ(len == 259 ? 0u : 1u, pass.Failures().size());
        // The destination side has the same limit.
        std::wstring dst = plat::WithSep(Path(L"to")) +
                           std::wstring(len - plat::WithSep(Path(L"to")).size(), L'd');
        WriteFile(Path(L"short"), "s");
        EXPECT_EQ(len == 259, pass.MoveObject(Path(L"short"), dst)) << len;
        RemoveTree(src);
        RemoveTree(dst);
        RemoveTree(Path(L"short"));
    }
    // A long source met before any short one is also told in a box, once.
    EXPECT_EQ(1, ui_.Count(L"本次加密失败。原因是需要加密的文件夹太长。"));
    // Each object left behind is in the log, which the window then opens.
    const auto lines = LogLines(log_);
    // Two lines: the 260-character source, then the short source whose destination was too long.
    // The 259 round logs nothing.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(plat::WithSep(base_) + std::wstring(260 - plat::WithSep(base_).size(), L'n') +
                  L",加密失败，原因是路径太长。",
              lines[0]);
    EXPECT_EQ(Path(L"short") + L",加密失败，原因是放进加密区后路径太长。", lines[1]);
}

TEST_F(HidePassTest, FolderOnAnotherVolumeMovesFileByFile) {
    HookedFs fs;
    plat::ScopedFileSystem use(fs);
    // Every directory move fails with kErrNotSameDevice, as a move across volumes would. The check
    // uses the real file system, because the hooked one only forwards. The pass must then rebuild
    // music and live in the store and move their files one by one, leaving no music folder behind.
    fs.hook = [](FsOp op, const std::wstring& path) -> uint32_t {
        return op == FsOp::Move && plat::OsFileSystem().IsDirectory(path)
                   ? uint32_t(plat::kErrNotSameDevice)
                   : 0;
    };
    MakeDir(plat::JoinPath(folder_, L"music"));
    MakeDir(plat::JoinPath(folder_, L"music/live"));
    WriteFile(plat::JoinPath(folder_, L"music/one.mp3"), "1");
    WriteFile(plat::JoinPath(folder_, L"music/live/two.mp3"), "22");
    CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
    ASSERT_TRUE(pass.Run(Job()));
    EXPECT_EQ("1", ReadFile(Data(L"music/one.mp3")));
    EXPECT_EQ("22", ReadFile(Data(L"music/live/two.mp3")));
    EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(folder_, L"music")));
    EXPECT_EQ(0, state_.moveFailed);
}

TEST_F(HidePassTest, FailedMoveLeavesObjectInPlaceAndIsLogged) {
    HookedFs fs;
    plat::ScopedFileSystem use(fs);
    // Only moves of locked.doc fail, with a sharing violation. free.doc still moves, handled
    // counts both objects, and the log gets the failed path followed by a line starting with the
    // numeric error code.
    fs.hook = [](FsOp op, const std::wstring& path) -> uint32_t {
        return op == FsOp::Move && plat::LeafName(path) == L"locked.doc"
                   ? uint32_t(plat::kErrSharingViolation)
                   : 0;
    };
    WriteFile(plat::JoinPath(folder_, L"locked.doc"), "L");
    WriteFile(plat::JoinPath(folder_, L"free.doc"), "F");
    CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
    ASSERT_TRUE(pass.Run(Job()));
    EXPECT_EQ("L", ReadFile(plat::JoinPath(folder_, L"locked.doc")));
    EXPECT_EQ("F", ReadFile(Data(L"free.doc")));
    EXPECT_EQ(1, state_.moveFailed);
    EXPECT_EQ(2, state_.handled);
    ASSERT_EQ(1u, pass.Failures().size());
    const auto lines = LogLines(log_);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(plat::JoinPath(folder_, L"locked.doc") + L",加密失败，原因如下：", lines[0]);
    EXPECT_EQ(0u, lines[1].find(L"错误代码为：32,"));
}

// The root is a plain file, so no base folder can be created under it. Run returns false, logs
// that first, and leaves the file's content as it was.
TEST_F(HidePassTest, BaseFoldersThatCannotBeCreatedStopThePass) {
    WriteFile(Path(L"plainfile"), "not a folder");
    HideJob job = Job();
    job.root = Path(L"plainfile");
    CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
    EXPECT_FALSE(pass.Run(job));
    const auto lines = LogLines(log_);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(L"建立基本目录失败。", lines[0]);
    EXPECT_EQ("not a folder", ReadFile(Path(L"plainfile")));
}

// The threaded start as the encrypt window uses it, polled like the window.
TEST_F(HidePassTest, ThreadedPassIsPolledUntilDone) {
    // Thirty files keep the worker busy long enough for the polling loop to see progress before
    // the end action appears.
    for (int i = 0; i < 30; ++i)
        WriteFile(plat::JoinPath(folder_, L"f" + std::to_wstring(i) + L".dat"), std::to_string(i));
    CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
    engine::ProgressModel model(state_, app::LogPath());
    model.Open();
    // As the windows run it: on a worker, polled from this thread.
    std::thread worker([&] { (void)pass.Run(Job()); });
    engine::ProgressView view;
    // Bounded by time, not by turns: a loaded machine may take a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polling stops once the model reports an end action, or at the deadline, so a stuck pass
    // fails the expectations below instead of hanging the test.
    while (view.end == engine::EndAction::None && std::chrono::steady_clock::now() < deadline) {
        view = model.Poll();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(engine::EndAction::CloseWindow, view.end);
    EXPECT_EQ(100, view.overallPercent);
    EXPECT_EQ(30u, Snapshot(Data()).size());
    EXPECT_EQ(L"pw1",
              store::ReadFirstLine(plat::JoinPath(store::ParamDir(folder_), L"imimff.ulxjm")));
}

// Mode 1: objects return from the working area to their place in the store.
TEST_F(HidePassTest, WorkingCopiesReturnToTheirPlace) {
    // In FromWorkingArea mode the root is the working folder, and each item keeps its relative
    // path. docs/plan.txt therefore lands at the same relative place in the data folder and leaves
    // the working area.
    ASSERT_TRUE(store::CreateStoreFolders(folder_));
    const std::wstring work = store::WorkingDir(folder_);
    ASSERT_TRUE(engine::MakeDirs(plat::JoinPath(work, L"docs")));
    MakeDir(Data(L"docs"));
    WriteFile(plat::JoinPath(work, L"docs/plan.txt"), "edited");
    HideJob job;
    job.root = work;
    // Joined with plat::kSep so the item matches the platform's separator.
    job.items = {L"docs" + std::wstring(1, plat::kSep) + L"plan.txt"};
    job.mode = engine::PutMode::FromWorkingArea;
    CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
    ASSERT_TRUE(pass.Run(job));
    EXPECT_EQ("edited", ReadFile(Data(L"docs/plan.txt")));
    EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(work, L"docs/plan.txt")));
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// Mode 2: objects chosen in another folder are added below the position shown
// in the store; that folder does not become a store of its own.
TEST_F(HidePassTest, AddsObjectsBelowTheStorePosition) {
    // subPath places the chosen item below data/docs. stay.doc, which was not chosen, remains, and
    // no ulxjm folder appears in "from", so it does not become a store.
    ASSERT_TRUE(store::CreateStoreFolders(folder_));
    MakeDir(Data(L"docs"));
    MakeDir(Path(L"from"));
    WriteFile(Path(L"from/new.doc"), "new");
    WriteFile(Path(L"from/stay.doc"), "not chosen");
    HideJob job;
    job.root = Path(L"from");
    job.items = {L"new.doc"};
    job.mode = engine::PutMode::AddToStore;
    job.storeFolder = folder_;
    job.subPath = L"docs";
    CJiaMiWeiZhuang pass(ui_, state_, app::PassHost());
    ASSERT_TRUE(pass.Run(job));
    EXPECT_TRUE(state_.done);
    EXPECT_EQ("new", ReadFile(Data(L"docs/new.doc")));
    EXPECT_EQ("not chosen", ReadFile(Path(L"from/stay.doc")));
    EXPECT_FALSE(plat::Fs().Exists(Path(L"from/ulxjm")));
}

}  // namespace
}  // namespace enginetest

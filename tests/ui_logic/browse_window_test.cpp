// The browse window's own decisions without the window: layout, the timer
// tick, the idle lock, the close sequence, taking working copies back by
// store kind (through the real passes), the open-folder log.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "crypto/records.h"
#include "engine/detail/naming.h"
#include "engine/pass_state.h"
#include "platform/fs.h"
#include "store/layout.h"
#include "support/test_files.h"
#include "ui/browse/logic/browse_logic.h"
#include "ui/browse/logic/file_list.h"
#include "ui_logic_fixture.h"

namespace {

using testsupport::Ctx;
using ui::browse::Handle;
using ui::browse::OpenedItems;

// Joins the parts with plat::kSep between them. For example P({L"a", L"b"}) gives "a", kSep, "b".
// No separator goes before the first part. An empty first part leaves `out` empty, so the second
// part then gets no separator either.
std::wstring P(std::initializer_list<std::wstring> parts) {
    std::wstring out;
    for (const auto& p : parts) out += (out.empty() ? L"" : std::wstring(1, plat::kSep)) + p;
    return out;
}

// The system as the window would see it, scripted.
class FakePlatform : public ui::browse::BrowsePlatform {
  public:
    // A handle counts as a window only while it is in `windows`; erasing it is how a test closes
    // that window.
    bool IsWindow(Handle w) override { return windows.count(w) > 0; }
    // Several handles can share one title in the multimap. Only those still in `windows` are
    // returned, and equal keys keep the order in which they were inserted.
    std::vector<Handle> FolderWindowsTitled(const std::wstring& title) override {
        std::vector<Handle> out;
        for (auto [it, end] = titles.equal_range(title); it != end; ++it)
            if (windows.count(it->second)) out.push_back(it->second);
        return out;
    }
    // The clock moves only when a test assigns `now`. That lets a tick land exactly on an idle
    // threshold.
    uint32_t TickMs() override { return now; }
    uint32_t LastInputMs() override { return lastInput; }
    // Matches the full path exactly, so a test must register the same path the code under test
    // asks about.
    bool InUse(const std::wstring& path) override { return held.count(path) > 0; }

    // Handles that still exist. A title entry whose handle has left this set is ignored by
    // FolderWindowsTitled.
    std::set<Handle> windows;
    std::multimap<std::wstring, Handle> titles;  // shown folder windows
    // Full paths that InUse reports as held by another program.
    std::set<std::wstring> held;
    // Millisecond tick counts. Idle time is the unsigned difference now - lastInput.
    uint32_t now = 0, lastInput = 0;
};

TEST(BrowseLayout, ControlsFollowTheClientSize) {
    ui::browse::LayoutInput in;
    in.clientW = 1000;
    in.clientH = 700;
    in.button = {60, 50};
    in.pathLabel = {70, 16};
    in.folderLabel = {150, 14};
    in.refreshLink = {30, 14};
    in.totalsText = {200, 14};
    in.selectionText = {180, 14};
    const auto l = ui::browse::ComputeLayout(in);
    using R = ui::browse::Rect;
    // The step between buttons is 68 = 60 width + 8. So button 7 starts at 8 + 7 * 68 = 484.
    EXPECT_EQ(l.buttons[0], (R{8, 6, 60, 50}));
    EXPECT_EQ(l.buttons[7], (R{8 + 7 * 68, 6, 60, 50}));
    EXPECT_EQ(l.pathLabel, (R{3, 64, 70, 16}));
    // The box starts at 3 + 70 + 3 = 76, after the label. It runs to 3 short of the client's right
    // edge, giving a width of 1000 - 3 - 76 = 921.
    EXPECT_EQ(l.pathBox, (R{76, 60, 1000 - 3 - 76, 22}));
    // Tree bottom at H - H/4 - 88 = 700 - 175 - 88.
    EXPECT_EQ(l.tree, (R{3, 84, 218, 437 - 84}));
    // The label sits 8 below the tree bottom (437 + 8). The list starts at 467 = 445 + 14 + 8. The
    // link ends at 188 + 30 = 218, inside the tree's right edge of 3 + 218 = 221.
    EXPECT_EQ(l.folderLabel, (R{3, 445, 150, 14}));
    EXPECT_EQ(l.refreshLink, (R{188, 445, 30, 14}));
    EXPECT_EQ(l.folderList, (R{3, 467, 218, 672 - 467}));
    EXPECT_EQ(l.totals, (R{3, 680, 200, 14}));
    EXPECT_EQ(l.selection, (R{241, 680, 180, 14}));
    // The file list starts 2 past the tree's right edge (221 + 2 = 223). It ends at 223 + 774 =
    // 997, which is 3 short of the client width.
    EXPECT_EQ(l.fileList, (R{223, 84, 774, 672 - 84}));

    // At 144 DPI the texts come measured larger; every fixed distance and
    // both panes scale with them, the path label is as tall as its text,
    // and the refresh link stays over its pane.
    in.dpi = 144;
    // Most measured sizes are the 96 DPI ones times 1.5 (60 becomes 90, 14 becomes 21). The path
    // label comes as 26 rather than 24, so the checks below prove the box grows to hold a label
    // taller than plain scaling.
    in.button = {90, 75};
    in.pathLabel = {105, 26};
    in.folderLabel = {225, 21};
    in.refreshLink = {45, 21};
    in.totalsText = {300, 21};
    in.selectionText = {270, 21};
    const auto h = ui::browse::ComputeLayout(in);
    // The margins scale too: 8 becomes 12 and 6 becomes 9. The button step becomes 102 = 90 + 12.
    EXPECT_EQ(h.buttons[0], (R{12, 9, 90, 75}));
    EXPECT_EQ(h.buttons[7], (R{12 + 7 * 102, 9, 90, 75}));
    EXPECT_EQ(h.tree.x, 5);  // 3 * 1.5, rounded
    // 218 * 1.5 = 327. The tree and the folder list keep one shared width.
    EXPECT_EQ(h.tree.w, 327);
    EXPECT_EQ(h.folderList.w, 327);
    EXPECT_GE(h.pathLabel.h, 26);
    EXPECT_GE(h.pathBox.h, h.pathLabel.h);
    EXPECT_GE(h.pathLabel.y, h.pathBox.y);
    EXPECT_LE(h.pathLabel.y + h.pathLabel.h, h.pathBox.y + h.pathBox.h + 1);
    EXPECT_LE(h.refreshLink.x + h.refreshLink.w, h.tree.x + h.tree.w);
    EXPECT_GT(h.refreshLink.x, h.folderLabel.x + h.folderLabel.w);
    // The file list starts at 8 + 327 = 335 and ends 4 short of the client width, at 996.
    EXPECT_EQ(h.fileList.x, 8 + 327);  // a gap after the tree, as at 96 DPI
    EXPECT_EQ(h.fileList.x + h.fileList.w, 1000 - 4);
    // A long label (another language, a larger font) never pushes the link
    // off its pane.
    in.folderLabel = {320, 21};
    // A 320-wide label nearly fills the 327-wide pane. The link must still end within it, even if
    // that means overlapping the label.
    const auto longLabel = ui::browse::ComputeLayout(in);
    EXPECT_LE(longLabel.refreshLink.x + longLabel.refreshLink.w,
              longLabel.tree.x + longLabel.tree.w);
    // 188 * 144 / 96 = 282. A DPI of 0 leaves the value unscaled.
    EXPECT_EQ(ui::browse::ScaleForDpi(188, 144), 282);
    EXPECT_EQ(ui::browse::ScaleForDpi(188, 0), 188);
    // The DPI goes back to 96, but the measured sizes keep their larger values for the tiny-window
    // case.
    in.dpi = 96;

    // A window made tiny gives empty controls, never negative sizes.
    in.clientW = 100;
    in.clientH = 90;
    // With H = 90, the tree bottom H - H/4 - 88 = 90 - 22 - 88 comes to -20. The layout must clamp
    // such results at zero.
    const auto t = ui::browse::ComputeLayout(in);
    for (const auto& r : {t.tree, t.folderList, t.fileList, t.pathBox}) {
        EXPECT_GE(r.w, 0);
        EXPECT_GE(r.h, 0);
    }
}

TEST(BrowseIdle, LocksAfter188SecondsWithoutInputOnce) {
    // Each case gives now, the last input tick and whether a lock is already shown. 187999 ms idle
    // is not yet due and 188000 is. A lock already shown suppresses another. 500000 - 400000 =
    // 100000 is too short. In the wrapped cases the unsigned difference is 184000 + 4000 = 188000,
    // which is due, and 1000 + 1000 = 2000, which is not.
    const struct {
        uint32_t now, last;
        bool shown, due;
    } kCases[] = {
        {187999, 0, false, false},
        {188000, 0, false, true},
        {188000, 0, true, false},
        {500000, 400000, false, false},
        // The tick count wrapped since the last input.
        {184000, 0xFFFFFFFFu - 3999u, false, true},
        {1000, 0xFFFFFFFFu - 999u, false, false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ui::browse::IdleLockDue(c.now, c.last, c.shown), c.due) << c.now << " " << c.last;
}

TEST(BrowseTimer, FindsFolderWindowsByNameThenDrivePathAndReturnsClosedOnes) {
    OpenedItems o;
    FakePlatform pf;
    const std::wstring drive = L"Z:";
    // This folder's window is expected to be titled by its last name, "2024". The second folder's
    // window is titled by its drive path under Z:.
    o.AddFolder(P({L"相册", L"2024"}));
    o.AddFolder(L"文档");
    pf.titles.insert({L"2024", 21});
    pf.titles.insert({P({L"Z:", L"NotDelete", L"文档"}), 22});
    pf.windows = {21, 22};
    // 1000 ms since the last input, far from the 188000 ms lock threshold.
    pf.now = 10000;
    pf.lastInput = 9000;

    // Both windows are found, so no folder still awaits one and nothing goes back.
    auto r = ui::browse::TimerTick(o, pf, drive, false);
    EXPECT_TRUE(r.toReturn.empty());
    EXPECT_FALSE(r.lock);
    EXPECT_TRUE(o.FoldersAwaitingWindow().empty());

    // Closing window 22 and moving the clock to exactly 188000 ms after the last input makes a
    // single tick both hand 文档 back and ask for the lock.
    pf.windows.erase(22);
    pf.now = 9000 + 188000;
    r = ui::browse::TimerTick(o, pf, drive, false);
    EXPECT_EQ(r.toReturn, std::vector<std::wstring>{L"文档"});
    EXPECT_TRUE(r.lock);
    // Passing true for "lock already shown" suppresses the lock, as in IdleLockDue's third case.
    EXPECT_FALSE(ui::browse::TimerTick(o, pf, drive, true).lock);

    // A copy left waiting is offered again by the timer.
    o.AddWaiting(L"a.txt");
    // A waiting copy is handed back on the next tick with no window involved.
    EXPECT_EQ(ui::browse::TimerTick(o, pf, drive, false).toReturn,
              std::vector<std::wstring>{L"a.txt"});
}

// Another folder window with the same name, shown before the folder was
// opened, is never taken for its window: neither its closing takes the copy
// back, nor does it hide the real window once that shows.
TEST(BrowseTimer, FolderWindowsOfTheSameNameShownBeforeAreNotTaken) {
    OpenedItems o;
    FakePlatform pf;
    const std::wstring drive = L"Z:";
    pf.titles.insert({L"相册", 31});  // the user's own window on another 相册
    pf.windows = {31};
    // FolderWindowsShown takes the handles already titled 相册 (here 31) at the moment of opening.
    // AddFolder keeps them so later ticks pass over them.
    o.AddFolder(L"相册", ui::browse::FolderWindowsShown(pf, L"相册", drive));
    auto r = ui::browse::TimerTick(o, pf, drive, false);
    // Window 31 is excluded, so the folder still awaits its own window.
    EXPECT_EQ(o.FoldersAwaitingWindow(), std::vector<std::wstring>{L"相册"});

    pf.titles.insert({L"相册", 32});  // ours shows
    pf.windows.insert(32);
    r = ui::browse::TimerTick(o, pf, drive, false);
    EXPECT_TRUE(o.FoldersAwaitingWindow().empty());
    // Window 32 was taken as the folder's window, so the excluded 31 closing returns nothing.
    pf.windows.erase(31);  // the other one closes: nothing goes back
    EXPECT_TRUE(ui::browse::TimerTick(o, pf, drive, false).toReturn.empty());
    pf.windows.erase(32);
    EXPECT_EQ(ui::browse::TimerTick(o, pf, drive, false).toReturn,
              std::vector<std::wstring>{L"相册"});

    // Two folders of one name opened one after the other get a window each.
    OpenedItems two;
    FakePlatform p2;
    // No window titled 图 exists yet, so the first folder's snapshot is empty and it takes 41 on
    // the next tick.
    two.AddFolder(P({L"a", L"图"}), ui::browse::FolderWindowsShown(p2, P({L"a", L"图"}), drive));
    p2.titles.insert({L"图", 41});
    p2.windows = {41};
    (void)ui::browse::TimerTick(two, p2, drive, false);
    // This snapshot already holds 41. The second folder therefore waits for 42 instead of sharing
    // its sibling's window.
    two.AddFolder(P({L"b", L"图"}), ui::browse::FolderWindowsShown(p2, P({L"b", L"图"}), drive));
    p2.titles.insert({L"图", 42});
    p2.windows.insert(42);
    (void)ui::browse::TimerTick(two, p2, drive, false);
    const auto folders = two.Folders();
    ASSERT_EQ(folders.size(), 2u);
    // Folders() keeps the order in which they were added.
    EXPECT_EQ(folders[0].window, Handle(41));
    EXPECT_EQ(folders[1].window, Handle(42));
}

TEST(BrowseClose, AnswersDecideWhatEndsAndWhatGoesBack) {
    {
        OpenedItems o;
        // With nothing open there is nothing to ask. Even a Cancel answer lets the close go ahead,
        // and the items are marked as closing.
        EXPECT_FALSE(ui::browse::CloseNeedsQuestion(o));
        const auto plan = ui::browse::PlanClose(o, ui::browse::CloseAnswer::Cancel);
        EXPECT_FALSE(plan.stay);  // nothing open: no question, no cancel
        EXPECT_TRUE(o.Closing());
    }
    // The expected counts of folder windows to close, processes to end and paths to return for
    // each answer. Cancel stays with all three at zero. Yes closes the one folder window, ends the
    // one process and returns three paths.
    const struct {
        ui::browse::CloseAnswer answer;
        bool stay;
        size_t windows, processes, paths;
    } kCases[] = {
        {ui::browse::CloseAnswer::Cancel, true, 0, 0, 0},
        // No: only the copy whose program has ended goes back.
        {ui::browse::CloseAnswer::No, false, 0, 0, 1},
        {ui::browse::CloseAnswer::Yes, false, 1, 1, 3},
    };
    for (const auto& c : kCases) {
        OpenedItems o;
        o.AddFolder(L"相册");
        // Window 3 and the file's 4 are what Yes closes and ends as its one window and one
        // process.
        o.SetFolderWindow(L"相册", 3);
        o.AddFile(L"a.txt", 4);
        o.AddWaiting(L"b.txt");
        // Although waiting, this copy lies inside 相册, which is still open. The No answer therefore
        // returns only b.txt.
        o.AddWaiting(L"相册\\x.jpg");  // inside a folder still open
        ASSERT_TRUE(ui::browse::CloseNeedsQuestion(o));
        const auto plan = ui::browse::PlanClose(o, c.answer);
        EXPECT_EQ(plan.stay, c.stay);
        EXPECT_EQ(plan.windowsToClose.size(), c.windows);
        EXPECT_EQ(plan.processesToEnd.size(), c.processes);
        EXPECT_EQ(plan.toReturn.size(), c.paths);
        if (c.answer == ui::browse::CloseAnswer::No) {
            EXPECT_EQ(plan.toReturn, std::vector<std::wstring>{L"b.txt"});
            EXPECT_EQ(plan.leftOpen, (std::vector<std::wstring>{L"相册", L"a.txt"}));
        } else {
            EXPECT_TRUE(plan.leftOpen.empty());
        }
        // Cancel changes nothing; the others stop the watchers.
        EXPECT_EQ(o.Closing(), !c.stay);
        EXPECT_EQ(o.IsOpenedPath(L"a.txt"), c.stay);
    }
    // Gives the count, then each path on its own line indented by four spaces, then the closing
    // advice.
    EXPECT_EQ(ui::browse::StillHeldText({L"a.txt", L"相册\\b.doc"}),
              L"有 2 个文件（夹）仍被其他程序占用，暂时不能加密：\r\n\r\n"
              L"    a.txt\r\n    相册\\b.doc\r\n\r\n"
              L"可以继续使用并保存它们；下次打开本加密文件夹时，它们会自动加密回去。");
    const std::vector<std::wstring> seven = {L"1", L"2", L"3", L"4", L"5", L"6", L"7"};
    // Seven paths: the list stops after the fifth and a line gives the remaining 7 - 5 = 2.
    EXPECT_NE(ui::browse::StillHeldText(seven).find(L"    5\r\n    还有2 个未列出...\r\n"),
              std::wstring::npos);
}

// A file no program opens: the question names the file, not its folders,
// and the chosen program gets both paths whole, spaces and all.
TEST(BrowseOpen, NoProgramQuestionAndCommandLine) {
    const std::wstring rel = std::wstring(L"旧 文档") + plat::kSep + L"账 本.qdf";
    const std::wstring text = ui::browse::NoProgramText(rel);
    // The first opening quote in the text is the one before the file name, so the file is the
    // first thing named.
    EXPECT_EQ(text.find(L"“账 本.qdf”"), text.find(L"“"));
    EXPECT_EQ(text.find(L"旧 文档"), std::wstring::npos);
    // Each path is quoted whole and the two are joined by one space, so the spaces inside them
    // survive.
    EXPECT_EQ(ui::browse::ProgramCommandLine(L"C:\\Program Files\\看图\\v.exe", L"Y:\\N\\a b.qdf"),
              L"\"C:\\Program Files\\看图\\v.exe\" \"Y:\\N\\a b.qdf\"");
}

// Closing tells the program's exit code: 0 only when everything opened went
// back into the store; the drive letter stays while copies are left plain.
TEST(BrowseClose, OutcomeSaysWhatWasLeftPlain) {
    // held returns with one copy kept by a program, clean returns everything, and nothing is a
    // default, invalid plan.
    ui::browse::StorePassPlan held;
    held.valid = true;
    held.stillHeld = {L"c.txt"};
    ui::browse::StorePassPlan clean;
    clean.valid = true;
    ui::browse::StorePassPlan nothing;  // nothing to take back
    // Exit code 0 needs nothing left plain and either a complete pass or no pass at all, as in the
    // `nothing` case. With No, 相册 and a.txt stay open, giving leftPlain 2; with held, the kept
    // c.txt gives 1.
    const struct {
        ui::browse::CloseAnswer answer;
        const ui::browse::StorePassPlan* back;
        bool passComplete;
        size_t leftPlain;
        int exitCode;
    } kCases[] = {
        {ui::browse::CloseAnswer::Yes, &clean, true, 0, 0},
        {ui::browse::CloseAnswer::Yes, &clean, false, 0, 1},    // the pass failed
        {ui::browse::CloseAnswer::Yes, &held, true, 1, 1},      // a program kept one
        {ui::browse::CloseAnswer::Yes, &nothing, false, 0, 0},  // no pass ran
        {ui::browse::CloseAnswer::No, &clean, true, 2, 1},      // left open
        {ui::browse::CloseAnswer::No, nullptr, true, 2, 1},
    };
    for (const auto& c : kCases) {
        OpenedItems o;
        o.AddFolder(L"相册");
        o.AddFile(L"a.txt", 4);
        o.AddWaiting(L"b.txt");
        const auto plan = ui::browse::PlanClose(o, c.answer);
        const auto out = ui::browse::OutcomeOfClose(plan, c.back, c.passComplete);
        EXPECT_EQ(out.leftPlain, c.leftPlain);
        EXPECT_EQ(out.ExitCode(), c.exitCode);
        // The drive stays exactly when at least one copy was left plain.
        EXPECT_EQ(out.KeepDrive(), c.leftPlain > 0);
    }
    OpenedItems none;
    const auto out = ui::browse::OutcomeOfClose(
        ui::browse::PlanClose(none, ui::browse::CloseAnswer::No), nullptr, true);
    // Nothing open and nothing passed gives 0, even for a No answer.
    EXPECT_EQ(out.ExitCode(), 0);
    EXPECT_FALSE(out.KeepDrive());
}

class BrowseReturn : public uilogictest::UiLogicTest {
  protected:
    void SetUp() override {
        UiLogicTest::SetUp();
        // Builds a store in 保护 with a working area holding 相册/a.jpg, 計劃-like 计划.txt and held.doc.
        // The store's data area also gets a 相册 folder.
        folder_ = dir_ / L"保护";
        ASSERT_TRUE(plat::Fs().CreateDir(folder_));
        ASSERT_TRUE(store::CreateStoreFolders(folder_));
        // P inserts its own separator, so the working dir is passed through WithoutSep before
        // being joined.
        work_ = plat::WithoutSep(store::WorkingDir(folder_));
        ASSERT_TRUE(engine::MakeDirs(P({work_, L"相册"})));
        ASSERT_TRUE(plat::Fs().CreateDir(P({store::DataDir(folder_), L"相册"})));
        ASSERT_TRUE(testsupport::WriteFileBytes(P({work_, L"相册", L"a.jpg"}), "jpeg"));
        ASSERT_TRUE(testsupport::WriteFileBytes(P({work_, L"计划.txt"}), "plan"));
        ASSERT_TRUE(testsupport::WriteFileBytes(P({work_, L"held.doc"}), "held"));
        // This must be the same full path that PlanReturn asks InUse about, or held.doc would not
        // count as held.
        pf_.held.insert(P({work_, L"held.doc"}));
    }
    // The password 密码1 must match the Secret that the passes below are given.
    ui::browse::StoreAccess Access(store::Strength kind) {
        ui::browse::StoreAccess a;
        a.kind = kind;
        a.folder = folder_;
        a.dataDir = store::DataDir(folder_);
        a.password = L"密码1";
        return a;
    }

    std::wstring folder_, work_;
    FakePlatform pf_;
};

TEST_F(BrowseReturn, EachStoreKindGetsItsPass) {
    // gone.txt has no working copy, so the plan drops it.
    const std::vector<std::wstring> rels = {L"相册", L"计划.txt", L"held.doc", L"gone.txt"};
    for (store::Strength kind :
         {store::Strength::Normal, store::Strength::Higher, store::Strength::Highest}) {
        const auto p = ui::browse::PlanReturn(Access(kind), rels, pf_);
        ASSERT_TRUE(p.valid) << store::KindText(kind);
        EXPECT_EQ(p.strength, kind);
        EXPECT_TRUE(p.put.workingCopies);
        // Held copies wait; copies already gone are dropped.
        EXPECT_EQ(p.put.items, (std::vector<std::wstring>{L"相册", L"计划.txt"}));
        EXPECT_EQ(p.stillHeld, std::vector<std::wstring>{L"held.doc"});
    }
    pf_.held.clear();
    // Returning only a copy that no longer exists leaves nothing to do, and the plan is invalid.
    EXPECT_FALSE(ui::browse::PlanReturn(Access(store::Strength::Normal), {L"gone.txt"}, pf_).valid);
}

TEST_F(BrowseReturn, PlannedPassesPutCopiesBackWithTheStoresStrength) {
    for (store::Strength kind : {store::Strength::Normal, store::Strength::Highest}) {
        // Rewritten each round, because the previous round's pass moved it out of the working
        // area.
        ASSERT_TRUE(testsupport::WriteFileBytes(P({work_, L"计划.txt"}), "plan"));
        const auto p = ui::browse::PlanReturn(Access(kind), {L"计划.txt", L"held.doc"}, pf_);
        ASSERT_TRUE(p.valid);
        engine::RecordingUi ui;
        ASSERT_TRUE(engine::PutIntoStore(
                        Ctx(folder_, plat::Secret(L"密码1"), ui, state_, p.strength), p.put)
                        .started);
        const std::wstring data = store::DataDir(folder_);
        EXPECT_FALSE(plat::Fs().Exists(P({work_, L"计划.txt"}))) << store::KindText(kind);
        // A content-encrypting kind stores the file under the .zpwenc0 name with changed bytes.
        // Otherwise the plain bytes keep their name and are deleted, so the next round's pass
        // meets no earlier copy.
        if (store::EncryptsContent(p.strength)) {
            EXPECT_TRUE(plat::Fs().IsFile(P({data, L"计划.txt.zpwenc0"}))) << store::KindText(kind);
            EXPECT_NE(testsupport::ReadFileBytes(P({data, L"计划.txt.zpwenc0"})), "plan");
        } else {
            EXPECT_EQ(testsupport::ReadFileBytes(P({data, L"计划.txt"})), "plan");
            ASSERT_TRUE(plat::Fs().DeleteFile(P({data, L"计划.txt"})));
        }
        // held.doc was in stillHeld, so the pass left it in the working area.
        EXPECT_TRUE(plat::Fs().IsFile(P({work_, L"held.doc"})));
    }
}

// Opening through the plans: the item leaves the store and its plain copy
// lands in the working area at the same relative place, for a normal and a
// highest store alike.
TEST(BrowseOpen, PlannedDecryptionPutsThePlainCopyInTheWorkingArea) {
    for (store::Strength strength : {store::Strength::Normal, store::Strength::Highest}) {
        testsupport::TempFolder tmp;
        const std::wstring folder = tmp / L"保护";
        ASSERT_TRUE(plat::Fs().CreateDir(folder));
        ASSERT_TRUE(plat::Fs().CreateDir(P({folder, L"相册"})));
        ASSERT_TRUE(
            testsupport::WriteFileBytes(P({folder, L"相册", L"a.jpg"}), std::string(3000, 'j')));
        engine::RecordingUi ui;
        engine::PassState state;
        ASSERT_TRUE(
            engine::EncryptFolder(Ctx(folder, plat::Secret(L"密码"), ui, state, strength)).ok());

        const std::wstring data = store::DataDir(folder);
        OpenedItems opened;
        ui::browse::FileListModel list(ui::browse::StorePlaces::Of(data), opened);
        list.Fill(P({data, L"相册"}));
        ASSERT_EQ(list.Rows().size(), 1u);
        EXPECT_EQ(list.Rows()[0].name, L"a.jpg");
        // Opening row 0 of the listed folder yields one item to decrypt and a launch whose rel is
        // registered below.
        const auto open = ui::browse::PlanOpenFirst(list.Rows(), {0}, list.RelativePath(), opened);
        ASSERT_EQ(open.toDecrypt.size(), 1u);
        const auto options = ui::browse::PlanDecrypt(
            open.toDecrypt, ui::browse::WorkingCopyRoot(data), list.RelativePath());
        // The same PassState served EncryptFolder, so it is reset before the next pass.
        state.Reset();
        ASSERT_TRUE(engine::DecryptStore(Ctx(folder, plat::Secret(L"密码"), ui, state),
                                         engine::DecryptMode::OutOfStore, options)
                        .ok())
            << store::KindText(strength);

        const std::wstring copy =
            P({plat::WithoutSep(ui::browse::WorkingCopyRoot(data)), L"相册", L"a.jpg"});
        EXPECT_EQ(testsupport::ReadFileBytes(copy), std::string(3000, 'j'))
            << store::KindText(strength);
        // Registering the launch as an opened file makes Refresh mark the row as a working copy
        // and give it the state 已解密.
        opened.AddFile(open.launches[0].rel, 1);
        list.Refresh();
        ASSERT_EQ(list.Rows().size(), 1u);
        EXPECT_TRUE(list.Rows()[0].workingCopy);
        EXPECT_EQ(list.Rows()[0].state, L"已解密");
    }
}

// A normal store whose password record is empty or missing has no
// password: the window opens, copies and moves its files all the same.
TEST(BrowseOpen, NormalStoreWithoutPasswordRecordStillOpens) {
    for (bool missing : {false, true}) {
        testsupport::TempFolder tmp;
        const std::wstring folder = tmp / L"保护";
        ASSERT_TRUE(plat::Fs().CreateDir(folder));
        ASSERT_TRUE(testsupport::WriteFileBytes(P({folder, L"a.txt"}), "aaa"));
        ASSERT_TRUE(testsupport::WriteFileBytes(P({folder, L"b.txt"}), "bbb"));
        engine::RecordingUi ui;
        engine::PassState state;
        ASSERT_TRUE(engine::EncryptFolder(
                        Ctx(folder, plat::Secret(L"密码"), ui, state, store::Strength::Normal))
                        .ok());
        const std::wstring record = P({store::ParamDir(folder), store::kPasswordRecord});
        // Covers both cases in turn: the record deleted, or rewritten with no bytes.
        ASSERT_TRUE(missing ? plat::Fs().DeleteFile(record)
                            : testsupport::WriteFileBytes(record, ""));
        // What the window passes on: the record's text.
        crypto::StoreRecords records = crypto::ReadStoreRecords(store::ParamDir(folder), false);
        ASSERT_EQ(records.kind, store::Strength::Normal);
        const std::wstring password = records.password.Text();
        // Either way the read yields an empty password, and that empty Secret is what the passes
        // below receive.
        EXPECT_TRUE(password.empty());

        const std::wstring data = store::DataDir(folder);
        state.Reset();
        const auto open =
            ui::browse::PlanDecrypt({L"a.txt"}, ui::browse::WorkingCopyRoot(data), L"");
        EXPECT_TRUE(engine::DecryptStore(Ctx(folder, plat::Secret(password), ui, state),
                                         engine::DecryptMode::OutOfStore, open)
                        .ok())
            << missing;
        EXPECT_EQ(testsupport::ReadFileBytes(
                      P({plat::WithoutSep(ui::browse::WorkingCopyRoot(data)), L"a.txt"})),
                  "aaa");
        const std::wstring out = tmp / L"外面";
        ASSERT_TRUE(plat::Fs().CreateDir(out));
        state.Reset();
        EXPECT_TRUE(engine::DecryptStore(Ctx(folder, plat::Secret(password), ui, state),
                                         engine::DecryptMode::Copies,
                                         ui::browse::PlanDecrypt({L"b.txt"}, out, L""))
                        .ok());
        EXPECT_EQ(testsupport::ReadFileBytes(P({out, L"b.txt"})), "bbb");
        EXPECT_EQ(testsupport::ReadFileBytes(P({data, L"b.txt"})), "bbb");
        EXPECT_EQ(ui.Count(crypto::kMsgStrengthPasswordWrong), 0) << missing;
    }
    // A normal store with a password still refuses another one.
    testsupport::TempFolder tmp;
    const std::wstring folder = tmp / L"保护";
    ASSERT_TRUE(plat::Fs().CreateDir(folder));
    ASSERT_TRUE(testsupport::WriteFileBytes(P({folder, L"a.txt"}), "aaa"));
    engine::RecordingUi ui;
    engine::PassState state;
    ASSERT_TRUE(engine::EncryptFolder(
                    Ctx(folder, plat::Secret(L"密码"), ui, state, store::Strength::Normal))
                    .ok());
    state.Reset();
    // The control case: a store made with a password refuses another one. The pass does not start,
    // nothing is written and the wrong-password message is shown once.
    EXPECT_FALSE(engine::DecryptStore(Ctx(folder, plat::Secret(L"别的"), ui, state),
                                      engine::DecryptMode::Copies,
                                      ui::browse::PlanDecrypt({L"a.txt"}, tmp.path(), L""))
                     .started);
    EXPECT_FALSE(plat::Fs().Exists(tmp / L"a.txt"));
    EXPECT_EQ(ui.Count(crypto::kMsgStrengthPasswordWrong), 1);
}

TEST_F(BrowseReturn, MoveInFromTheStoreIsRefused) {
    // The source is the store's own working area, so the plan is refused with a message and never
    // becomes valid.
    const auto p =
        ui::browse::PlanMoveIn(Access(store::Strength::Normal), work_, {L"计划.txt"}, L"");
    EXPECT_FALSE(p.valid);
    EXPECT_EQ(p.refusal, L"不能移入加密文件夹自己的存储中的文件。");
}

TEST_F(BrowseReturn, MoveInLandsBelowTheFolderShown) {
    const std::wstring src = dir_ / L"来源";
    ASSERT_TRUE(plat::Fs().CreateDir(src));
    ASSERT_TRUE(testsupport::WriteFileBytes(P({src, L"新.txt"}), "new"));
    // Both the source folder and the relative target end with a separator. The moved file lands in
    // the data area under 相册.
    const auto p = ui::browse::PlanMoveIn(Access(store::Strength::Normal), src + plat::kSep,
                                          {L"新.txt"}, L"相册" + std::wstring(1, plat::kSep));
    ASSERT_TRUE(p.valid);
    engine::RecordingUi ui;
    ASSERT_TRUE(
        engine::PutIntoStore(Ctx(folder_, plat::Secret(L"密码1"), ui, state_, p.strength), p.put)
            .started);
    EXPECT_EQ(testsupport::ReadFileBytes(P({store::DataDir(folder_), L"相册", L"新.txt"})), "new");
    EXPECT_FALSE(plat::Fs().Exists(P({src, L"新.txt"})));
}

TEST_F(BrowseReturn, EmptyWorkingFoldersGoAndFoldersWithFilesStay) {
    // A chain of two empty folders. Deleting the two loose files leaves only 相册/a.jpg.
    ASSERT_TRUE(engine::MakeDirs(P({work_, L"空", L"更空"})));
    ASSERT_TRUE(plat::Fs().DeleteFile(P({work_, L"计划.txt"})));
    ASSERT_TRUE(plat::Fs().DeleteFile(P({work_, L"held.doc"})));
    const std::wstring area = P({store::DataDir(folder_), L"working"});
    ui::browse::RemoveEmptyFolders(area);
    // Both nested empties go in one call, while 相册 stays because it still holds a file.
    EXPECT_FALSE(plat::Fs().Exists(P({work_, L"空"})));
    EXPECT_TRUE(plat::Fs().IsFile(P({work_, L"相册", L"a.jpg"})));
    ASSERT_TRUE(plat::Fs().DeleteFile(P({work_, L"相册", L"a.jpg"})));
    ui::browse::RemoveEmptyFolders(area);
    // Once the last file is gone, the area folder itself goes as well.
    EXPECT_FALSE(plat::Fs().Exists(area));
}

TEST_F(BrowseReturn, OpenFolderLogListsEachFolderOnceAndForgetsTheFirst) {
    const std::wstring log = dir_ / L"ulxjmlog.dat";
    // A missing log reads as an empty list.
    EXPECT_TRUE(ui::browse::ReadOpenFolderLog(log).empty());
    std::vector<std::wstring> names;
    ui::browse::AddOpenFolder(names, L"E:\\照片\\");
    ui::browse::AddOpenFolder(names, L"F:\\Docs\\");
    // The drive letter's case differs, yet this counts as the folder already listed, so the count
    // stays at 2.
    ui::browse::AddOpenFolder(names, L"e:\\照片\\");  // a second window over it
    EXPECT_EQ(names.size(), 2u);
    ui::browse::WriteOpenFolderLog(log, names);
    names = ui::browse::ReadOpenFolderLog(log);
    // The read-back keeps the order in which the folders were added.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"E:\\照片\\", L"F:\\Docs\\"}));
    ui::browse::RemoveOpenFolder(names, L"E:\\照片\\");
    ui::browse::WriteOpenFolderLog(log, names);
    EXPECT_EQ(ui::browse::ReadOpenFolderLog(log), std::vector<std::wstring>{L"F:\\Docs\\"});
    // A closed window's folder is named nowhere in the file; the last one
    // closed takes the file with it.
    const std::string text = testsupport::ReadFileBytes(log);
    // The rewrite replaces the file rather than appending, so the removed folder leaves no stale
    // entry.
    EXPECT_EQ(text.find("Docs"), text.rfind("Docs")) << "a stale entry kept: " << text;
    ui::browse::RemoveOpenFolder(names, L"F:\\Docs\\");
    ui::browse::WriteOpenFolderLog(log, names);
    // Writing an empty list deletes the log. Reading it again gives an empty list.
    EXPECT_FALSE(plat::Fs().Exists(log));
    EXPECT_TRUE(ui::browse::ReadOpenFolderLog(log).empty());
}

}  // namespace

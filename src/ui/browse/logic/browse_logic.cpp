/*
 * Pure decisions behind the browse window: DPI-scaled layout arithmetic, where working copies and
 * their folder windows are found, what each timer tick returns or locks, plans for the store
 * passes (return, move in, decrypt) and for closing, message texts, and a settings-file log of
 * open folder names. Nothing here touches controls. Host questions go through BrowsePlatform, and
 * opened-item state goes through OpenedItems. TimerTick and PlanClose yield relative paths of
 * copies to return, and PlanReturn turns those into a StorePassPlan. It splits out copies still in
 * use so a later tick can retry them, and OutcomeOfClose then sums up what stayed plain.
 */
#include "ui/browse/logic/browse_logic.h"

#include <algorithm>

#include "engine/engine.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "store/layout.h"
#include "ui/browse/logic/browse_texts.h"
#include "ui/browse/logic/file_list.h"

namespace ui::browse {

namespace {

int NonNegative(int v) {
    return v < 0 ? 0 : v;
}

// Clamping width and height keeps boxes valid when the client area is smaller than the fixed
// distances.
Rect Box(int x, int y, int w, int h) {
    return Rect{x, y, NonNegative(w), NonNegative(h)};
}

const wchar_t* const kLogSection = L"PARAM";

}  // namespace

// A dpi of zero or less falls back to the base, leaving pixels unscaled. The 64-bit product avoids
// overflow. With a base of 96, 8 pixels at 144 DPI give (1152 + 48) / 96 = 12.
int ScaleForDpi(int pixels, int dpi) {
    if (dpi <= 0) dpi = kBaseDpi;
    // Rounded half away from zero, as MulDiv does.
    const long long scaled = static_cast<long long>(pixels) * dpi;
    return static_cast<int>(scaled >= 0 ? (scaled + kBaseDpi / 2) / kBaseDpi
                                        : (scaled - kBaseDpi / 2) / kBaseDpi);
}

// The buttons form one row at the top. Below sit the path label and box, then the tree and folder
// list stacked in a fixed-width left pane, with the file list filling the rest. At 96 DPI, button
// i starts at x = 8 + i * (button width + 8).
Layout ComputeLayout(const LayoutInput& in) {
    Layout l;
    const int W = in.clientW, H = in.clientH;
    // Distances of the design at 96 DPI; the measured sizes come scaled already.
    auto S = [&in](int v) { return ScaleForDpi(v, in.dpi); };
    for (int i = 0; i < 8; ++i)
        l.buttons[i] = Box(S(8) + i * (in.button.w + S(8)), S(6), in.button.w, in.button.h);
    const int B = S(6) + in.button.h;
    // The path box is at least 22 high, or the label height plus 4 when the label is taller.
    const int boxH = std::max(S(22), in.pathLabel.h + S(4));
    l.pathLabel = Box(S(3), B + S(4) + (boxH - in.pathLabel.h + S(2)) / 2, in.pathLabel.w,
                      std::max(S(16), in.pathLabel.h));
    const int boxX = in.pathLabel.w + S(6);
    l.pathBox = Box(boxX, B + S(4), W - S(3) - boxX, boxH);
    const int treeTop = B + S(6) + boxH;
    // A quarter of the height plus 88 is kept under the tree for the folder label and list. For H
    // = 600 at 96 DPI, the tree ends at 600 - 150 - 88 = 362.
    const int treeBottom = H - H / 4 - S(88);
    const int paneW = S(218);
    l.tree = Box(S(3), treeTop, paneW, treeBottom - treeTop);
    const int labelY = treeBottom + S(8);
    l.folderLabel = Box(S(3), labelY, in.folderLabel.w, in.folderLabel.h);
    // The link stays over its pane, right of the label when there is room.
    const int linkX = std::min(in.folderLabel.w + S(38), S(3) + paneW - in.refreshLink.w);
    l.refreshLink = Box(std::max(linkX, S(3)), labelY, in.refreshLink.w, in.refreshLink.h);
    const int listTop = labelY + in.folderLabel.h + S(8);
    l.folderList = Box(S(3), listTop, paneW, H - S(28) - listTop);
    l.totals = Box(S(3), H - S(6) - in.totalsText.h, in.totalsText.w, in.totalsText.h);
    l.selection =
        Box(S(3) + in.totalsText.w + S(38), l.totals.y, in.selectionText.w, in.selectionText.h);
    // The file list starts just right of the pane and runs 8 short of the right edge.
    l.fileList = Box(S(5) + paneW, treeTop, W - S(8) - paneW, H - S(28) - treeTop);
    return l;
}

// Builds drive, separator, the do-not-delete folder, separator, then rel. A folder rel ending in a
// separator keeps it.
std::wstring DrivePath(const std::wstring& drive, const std::wstring& rel) {
    return drive + plat::kSep + store::kNotDeleteFolderName + plat::kSep + rel;
}

// A folder window may carry either its leaf name or its full path on the drive, so both titles are
// tried.
std::vector<std::wstring> FolderWindowTitles(const std::wstring& rel, const std::wstring& drive) {
    return {plat::LeafName(plat::WithoutSep(rel)), plat::WithoutSep(DrivePath(drive, rel))};
}

// Windows matching both titles appear twice in the result.
std::vector<Handle> FolderWindowsShown(BrowsePlatform& platform, const std::wstring& rel,
                                       const std::wstring& drive) {
    std::vector<Handle> out;
    for (const auto& title : FolderWindowTitles(rel, drive))
        for (const Handle w : platform.FolderWindowsTitled(title)) out.push_back(w);
    return out;
}

// With wrapping, now = 5 and last = 2^32 - 995 still give a difference of 1000 ms, so 1 s. While
// the lock is shown this is false. An idleSeconds of 0 makes it due on every tick.
bool IdleLockDue(uint32_t nowMs, uint32_t lastInputMs, bool lockShown, uint32_t idleSeconds) {
    // Unsigned: the tick count wraps after 49.7 days.
    return !lockShown && uint32_t(nowMs - lastInputMs) / 1000 >= idleSeconds;
}

// The order is: collect items whose folder windows have closed, then attach windows to folders
// still awaiting one, then add waiting items, and last check the idle lock.
TimerResult TimerTick(OpenedItems& opened, BrowsePlatform& platform, const std::wstring& drive,
                      bool lockShown) {
    TimerResult r;
    r.toReturn = opened.ScanClosedFolders([&](Handle w) { return platform.IsWindow(w); });
    for (const auto& rel : opened.FoldersAwaitingWindow()) {
        bool found = false;
        for (const auto& title : FolderWindowTitles(rel, drive)) {
            for (const Handle w : platform.FolderWindowsTitled(title))
                if ((found = opened.SetFolderWindow(rel, w))) break;
            if (found) break;
        }
    }
    for (auto& rel : opened.TakeWaiting())
        if (std::none_of(r.toReturn.begin(), r.toReturn.end(),
                         [&](const std::wstring& p) { return plat::EqualsNoCase(p, rel); }))
            r.toReturn.push_back(rel);
    r.lock = IdleLockDue(platform.TickMs(), platform.LastInputMs(), lockShown,
                         platform.IdleLockSeconds());
    return r;
}

// The trailing separator lets callers append a rel directly, as PlanReturn does.
std::wstring WorkingCopyRoot(const std::wstring& dataDir) {
    return plat::WithSep(plat::JoinPath(plat::JoinPath(dataDir, store::kWorkingFolderName),
                                        store::kNotDeleteFolderName));
}

namespace {

// valid starts true, and each planner narrows it with its own conditions.
StorePassPlan KindPlan(const StoreAccess& store) {
    StorePassPlan p;
    p.strength = store.kind;
    p.valid = true;
    return p;
}

}  // namespace

// Empty or missing copies are skipped. Copies in use go to stillHeld for a later tick. The plan is
// valid only when some copy can be put back, yet an invalid plan still carries its stillHeld list.
StorePassPlan PlanReturn(const StoreAccess& store, const std::vector<std::wstring>& rels,
                         BrowsePlatform& platform) {
    StorePassPlan p = KindPlan(store);
    const std::wstring root = WorkingCopyRoot(store.dataDir);
    std::vector<std::wstring> items;
    for (const auto& rel : rels) {
        const std::wstring copy = plat::WithoutSep(root + rel);
        if (rel.empty() || !plat::Fs().Exists(copy)) continue;  // gone back already
        if (platform.InUse(copy))
            p.stillHeld.push_back(rel);
        else
            items.push_back(rel);
    }
    p.put.from = root;
    p.put.workingCopies = true;
    p.put.items = items;
    p.valid = p.valid && !items.empty();
    return p;
}

engine::DecryptOptions PlanDecrypt(const std::vector<std::wstring>& storedNames,
                                   const std::wstring& destination, const std::wstring& browseRel) {
    engine::DecryptOptions o;
    o.items = storedNames;
    o.destination = plat::WithoutSep(destination);
    o.subPath = plat::WithoutSep(browseRel);
    o.operation = engine::kOpBrowse;
    return o;
}

StorePassPlan PlanMoveIn(const StoreAccess& store, const std::wstring& sourceFolder,
                         const std::vector<std::wstring>& names, const std::wstring& browseRel) {
    StorePassPlan p = KindPlan(store);
    // The store (working area included) is never a source: its files would
    // be moved onto themselves or out from under an open program.
    const std::wstring storeRoot = plat::ParentWithSep(plat::WithoutSep(store.dataDir));
    if (plat::StartsWithNoCase(plat::WithSep(sourceFolder), storeRoot)) {
        p.valid = false;
        p.refusal = ui::texts::browse::kMoveInFromStore;
        return p;
    }
    p.put.from = plat::WithoutSep(sourceFolder);
    p.put.items = names;
    p.put.subPath = plat::WithoutSep(browseRel);
    p.valid = p.valid && !names.empty();
    return p;
}

bool CloseNeedsQuestion(const OpenedItems& opened) {
    return opened.AnyOpen();
}

// With nothing open, BeginClosing still runs and an empty plan goes back. Cancel returns before
// BeginClosing, so the opened state is left as it was. Yes closes folder windows, ends processes
// and returns every path.
ClosePlan PlanClose(OpenedItems& opened, CloseAnswer answer) {
    ClosePlan plan;
    if (!opened.AnyOpen()) {
        (void)opened.BeginClosing();
        return plan;
    }
    if (answer == CloseAnswer::Cancel) {
        plan.stay = true;
        return plan;
    }
    OpenedItems::CloseSet set = opened.BeginClosing();
    // No: what the user keeps working on stays, and the next start puts it
    // back; copies whose programs have ended go back now.
    if (answer == CloseAnswer::No) {
        // leftOpen holds every path not found, ignoring case, among the idle ones.
        for (const auto& p : set.paths)
            if (std::none_of(set.idle.begin(), set.idle.end(),
                             [&](const std::wstring& i) { return plat::EqualsNoCase(i, p); }))
                plan.leftOpen.push_back(p);
        plan.toReturn = std::move(set.idle);
        return plan;
    }
    plan.windowsToClose = std::move(set.folderWindows);
    plan.processesToEnd = std::move(set.processes);
    plan.toReturn = std::move(set.paths);
    return plan;
}

// At most five names are listed. For 7 held copies, that gives five lines, then a "more" line with
// 2, inside a text stating 7.
std::wstring StillHeldText(const std::vector<std::wstring>& rels) {
    constexpr size_t kNamed = 5;
    std::wstring names;
    for (size_t i = 0; i < rels.size() && i < kNamed; ++i)
        names += FormatText(ui::texts::browse::kStillHeldLine, {rels[i]});
    if (rels.size() > kNamed)
        names +=
            FormatText(ui::texts::browse::kStillHeldMore, {std::to_wstring(rels.size() - kNamed)});
    return FormatText(ui::texts::browse::kCopiesStillHeld, {std::to_wstring(rels.size()), names});
}

std::wstring NoProgramText(const std::wstring& rel) {
    return FormatText(ui::texts::browse::kNoProgram, {plat::LeafName(rel)});
}

std::wstring ProgramCommandLine(const std::wstring& program, const std::wstring& file) {
    // Windows paths hold no quotes, so plain quoting is enough.
    return L"\"" + program + L"\" \"" + file + L"\"";
}

// leftPlain adds the items the user kept open to the copies the return pass found in use. The
// return counts as complete when no pass was needed (no plan, or an invalid one) or the pass
// completed.
CloseOutcome OutcomeOfClose(const ClosePlan& plan, const StorePassPlan* back, bool passComplete) {
    CloseOutcome o;
    o.leftPlain = plan.leftOpen.size() + (back ? back->stillHeld.size() : 0);
    o.returnComplete = !back || !back->valid || passComplete;
    return o;
}

namespace {

// Parents are listed before children. Reparse points are not followed, so links never lead the
// walk out of the area. A folder that cannot be listed still stays in the list.
void CollectFolders(const std::wstring& dir, std::vector<std::wstring>& out) {
    out.push_back(dir);
    std::vector<plat::DirEntry> entries;
    if (!plat::Fs().ListDir(dir, &entries)) return;
    for (const auto& e : entries)
        if (e.IsDirectory() && !(e.attributes & plat::kAttrReparsePoint))
            CollectFolders(plat::JoinPath(dir, e.name), out);
}

}  // namespace

// Walking the list backwards removes the deepest folders first, so a parent is already empty when
// its own turn comes.
void RemoveEmptyFolders(const std::wstring& workingArea) {
    if (!plat::Fs().IsDirectory(workingArea)) return;
    std::vector<std::wstring> folders;
    CollectFolders(plat::WithoutSep(workingArea), folders);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        (void)plat::Fs().RemoveDir(*it);  // a folder still holding something stays
}

std::wstring OpenFolderLogPath() {
    return plat::WithSep(plat::TempDir()) + kOpenFolderLogName;
}

// Entries are read from keys NAME0 up to counts - 1, and a missing name reads as empty.
std::vector<std::wstring> ReadOpenFolderLog(const std::wstring& logPath) {
    plat::Settings& s = plat::UserSettings();
    const int count = s.GetPrivateInt(logPath, kLogSection, L"counts", 0);
    std::vector<std::wstring> names;
    // A damaged count must not make the window read for ever.
    for (int i = 0; i < count && i < 4096; ++i)
        names.push_back(
            s.GetPrivateString(logPath, kLogSection, L"NAME" + std::to_wstring(i), L""));
    return names;
}

// Entries past the new count, up to the old count capped at 4096, are blanked so no stale name
// survives a shorter list.
void WriteOpenFolderLog(const std::wstring& logPath, const std::vector<std::wstring>& names) {
    // Nothing on the host names a protected folder once its window is gone.
    if (names.empty()) {
        (void)plat::Fs().DeleteFile(logPath);
        return;
    }
    plat::Settings& s = plat::UserSettings();
    const int before = std::min(s.GetPrivateInt(logPath, kLogSection, L"counts", 0), 4096);
    (void)s.WritePrivateString(logPath, kLogSection, L"counts", std::to_wstring(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        (void)s.WritePrivateString(logPath, kLogSection, L"NAME" + std::to_wstring(i), names[i]);
    for (int i = int(names.size()); i < before; ++i)
        (void)s.WritePrivateString(logPath, kLogSection, L"NAME" + std::to_wstring(i), L"");
}

// Adds moduleFolder unless a case-insensitive match is already in the list.
void AddOpenFolder(std::vector<std::wstring>& names, const std::wstring& moduleFolder) {
    for (const auto& n : names)
        if (plat::EqualsNoCase(n, moduleFolder)) return;
    names.push_back(moduleFolder);
}

// Only the first case-insensitive match is erased. AddOpenFolder never adds a second one.
void RemoveOpenFolder(std::vector<std::wstring>& names, const std::wstring& moduleFolder) {
    auto it = std::find_if(names.begin(), names.end(), [&](const std::wstring& n) {
        return plat::EqualsNoCase(n, moduleFolder);
    });
    if (it != names.end()) names.erase(it);
}

}  // namespace ui::browse

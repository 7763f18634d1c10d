/*
 * Runs the modal window that browses a store's data folder: a folder tree and a file list fed by
 * browse-layer models, with buttons and a context menu that open, copy out, move out, move in,
 * rename, delete and lock. Opening decrypts items into a working area, reached through a mapped
 * drive when one can be made, and launches their programs with a detached watcher thread per file.
 * Watchers post kMsgCopiesWaiting and the timer ticks, and the window thread then runs the store
 * pass that takes copies back. passRunning_ and closing_ keep those passes from overlapping.
 * OnClose ends what its plan allows, returns the copies and lets go of the drive before ending the
 * dialog.
 */
#include "ui/browse/dlg_brows.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <thread>

#include "app/globals.h"
#include "crypto/records.h"
#include "engine/engine.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"
#include "resource.h"
#include "ui/browse/logic/browse_texts.h"
#include "ui/decrypt/dlg_lock.h"
#include "ui/dlg_zqstatic.h"
#include "ui/win_helpers.h"

namespace ui {
namespace {

// The DPI the window is shown at: per monitor where the system says so
// (Windows 10), else the screen's.
int WindowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up by name once per process, so the program still loads where user32 lacks the
    // function; a null pointer sends every call down the device-context path.
    static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpi) {
        const UINT dpi = getDpi(hwnd);
        // A zero answer falls through to the screen's DPI.
        if (dpi > 0) return static_cast<int>(dpi);
    }
    HDC dc = GetDC(hwnd);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc) ReleaseDC(hwnd, dc);
    // If the device context also fails, the layout's base DPI is returned, so callers never scale
    // by zero.
    return dpi > 0 ? dpi : browse::kBaseDpi;
}

namespace bt = texts::browse;
using browse::Handle;

// A watcher saw a program end: the copies it left are waiting to go back.
constexpr UINT kMsgCopiesWaiting = WM_APP + 7;

// Ties each toolbar button's control id to its icon resource and tooltip text.
struct ButtonDef {
    int id, icon;
    const wchar_t* tip;
};
// In layout order.
constexpr ButtonDef kButtons[8] = {
    {IDC_BROWS_OPEN, IDI_BROWSE_OPEN, bt::kTipOpen},
    {IDC_BROWS_COPYTO, IDI_BROWSE_COPYTO, bt::kTipCopyTo},
    {IDC_BROWS_MOVETO, IDI_BROWSE_MOVETO, bt::kTipMoveTo},
    {IDC_BROWS_MOVEIN, IDI_BROWSE_MOVEIN, bt::kTipMoveIn},
    {IDC_BROWS_NEW, IDI_BROWSE_NEW, bt::kTipNew},
    {IDC_BROWS_RENAME, IDI_BROWSE_RENAME, bt::kTipRename},
    {IDC_BROWS_DELETE, IDI_BROWSE_DELETE, bt::kTipDelete},
    {IDC_BROWS_LOCK, IDI_BROWSE_LOCK, bt::kTipLock},
};

// Outer size in pixels from the window rectangle, used as the layout's button size.
browse::Size SizeOf(HWND ctl) {
    RECT r = {};
    GetWindowRect(ctl, &r);
    return {r.right - r.left, r.bottom - r.top};
}

void Place(HWND ctl, const browse::Rect& r) {
    SetWindowPos(ctl, nullptr, r.x, r.y, r.w, r.h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// With SHGFI_USEFILEATTRIBUTES the shell answers from the name and attributes alone, without
// touching the file. Folders are probed with the system directory's path, so every folder gets the
// same type name. Returns empty when the shell has no answer.
std::wstring ShellTypeName(const std::wstring& name, bool folder) {
    SHFILEINFOW info = {};
    const std::wstring probe = folder ? app::Globals().SystemDir : name;
    if (SHGetFileInfoW(probe.c_str(), folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL,
                       &info, sizeof(info), SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES))
        return info.szTypeName;
    return {};
}

// Index into the system small image list that SetupList attaches to the list control; if the call
// fails, info stays zeroed and index 0 is used.
int SmallIconIndex(const std::wstring& name, bool folder) {
    SHFILEINFOW info = {};
    SHGetFileInfoW(name.c_str(), folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, &info,
                   sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
    return info.iIcon;
}

// Polls `done` until it holds or `ms` have passed since `start`.
template <class Done>
bool WaitFor(ULONGLONG start, DWORD ms, Done done) {
    // Elapsed time is an unsigned difference from start. When ms has already passed on entry, it
    // returns false without calling done; otherwise done is checked every 50 ms.
    while (GetTickCount64() - start < ms) {
        if (done()) return true;
        Sleep(50);
    }
    return false;
}

// One per opened file: waits for its program, then hands the copy back to
// the window through the waiting list (the window runs the pass).
void Watch(std::shared_ptr<browse::OpenedItems> opened, std::wstring rel, std::wstring copy,
           HANDLE process, HWND window) {
    // Taken before the blocking wait, so the grace period below counts from the launch and not
    // from the program's end.
    const ULONGLONG launched = GetTickCount64();
    // Blocks only this detached watcher thread, never the window.
    WaitForSingleObject(process, INFINITE);
    // A program that hands its document to an instance already running ends
    // at once, before that instance has opened the copy: its end counts once
    // something holds the copy. 1888 ms after the launch it counts anyway: a
    // program that reads its document and lets go of it has long done so.
    WinBrowsePlatform platform;
    // The result is ignored: the wait only delays the hand-back. It ends early when the opened
    // list is closing.
    WaitFor(launched, 1888, [&] { return opened->Closing() || platform.InUse(copy); });
    // OpenedItems decides whether this process's end frees the copy. Only then is the copy queued
    // and the window woken. Posting keeps the store pass on the window's thread.
    if (opened->FileProgramEnded(rel, reinterpret_cast<Handle>(process))) {
        opened->AddWaiting(rel);
        PostMessageW(window, kMsgCopiesWaiting, 0, 0);
    }
    // While closing, the handle is left open, because the close plan can still hold it among the
    // processes it ends and waits on.
    if (!opened->Closing()) CloseHandle(process);
}

}  // namespace

// ---- platform

bool WinBrowsePlatform::IsWindow(Handle window) {
    return ::IsWindow(reinterpret_cast<HWND>(window)) != FALSE;
}
// Walks every top-level window with exactly this title and keeps the visible Explorer folder
// windows.
std::vector<Handle> WinBrowsePlatform::FolderWindowsTitled(const std::wstring& title) {
    std::vector<Handle> out;
    for (HWND h = FindWindowExW(nullptr, nullptr, nullptr, title.c_str()); h;
         h = FindWindowExW(nullptr, h, nullptr, title.c_str())) {
        // 32 characters hold both class names compared below; a longer name is cut short and
        // simply fails to match.
        wchar_t cls[32] = {};
        GetClassNameW(h, cls, 32);
        // Explorer's folder windows (ExplorerWClass under Wine).
        if (IsWindowVisible(h) &&
            (!wcscmp(cls, L"CabinetWClass") || !wcscmp(cls, L"ExplorerWClass")))
            out.push_back(reinterpret_cast<Handle>(h));
    }
    return out;
}
// GetTickCount wraps after about 49.7 days. LastInputMs uses the same clock, so the two can be
// compared.
uint32_t WinBrowsePlatform::TickMs() {
    return GetTickCount();
}
uint32_t WinBrowsePlatform::LastInputMs() {
    LASTINPUTINFO li = {sizeof(li), 0};
    // Without input information, now counts as the last input, so the idle time reads as zero.
    return GetLastInputInfo(&li) ? li.dwTime : GetTickCount();
}
uint32_t WinBrowsePlatform::IdleLockSeconds() {
    // Tests shorten the wait (ULXJM_TEST_IDLE_LOCK_S, 1 to 188); it is never longer.
    const std::wstring text = plat::EnvironmentValue(L"ULXJM_TEST_IDLE_LOCK_S");
    // An empty or unparsable value gives 0, which falls back to the default.
    const long v = text.empty() ? 0 : std::wcstol(text.c_str(), nullptr, 10);
    // The override applies only below the default: "30" gives 30 when that is under
    // kIdleLockSeconds, while "0", negative values, or values at or above the default give the
    // default.
    return v >= 1 && v < long(browse::kIdleLockSeconds) ? uint32_t(v) : browse::kIdleLockSeconds;
}
bool WinBrowsePlatform::InUse(const std::wstring& path) {
    // The separator is dropped for GetFileAttributesW; a path that does not exist counts as not in
    // use.
    const std::wstring p = plat::WithoutSep(path);
    const DWORD attrs = GetFileAttributesW(p.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return false;
    // A folder is in use while any file below it is held; links below it are
    // not followed.
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? !HeldFilesBelow(p, 1).empty() : FileHeld(p);
}

// ---- window

bool RunBrowseWindow(HWND owner, bool openOnly, const plat::Secret& password) {
    // Returns once the window has ended; false only when the close left copies plain (kLeftPlain).
    CDlgBrows dlg(owner, openOnly, password);
    return dlg.DoModal() != CDlgBrows::kLeftPlain;
}

// The OpenedItems list is shared with every watcher thread through the shared_ptr, so it lives
// until the last watcher ends.
CDlgBrows::CDlgBrows(HWND owner, bool readOnly, const plat::Secret& password)
    : Dialog(IDD_BROWS, owner),
      readOnly_(readOnly),
      password_(password),
      opened_(std::make_shared<browse::OpenedItems>()) {}

CDlgBrows::~CDlgBrows() {
    // The brush is created in OnInitDialog, so it stays null if the dialog never initialised.
    if (white_) DeleteObject(white_);
}

BOOL CDlgBrows::OnInitDialog() {
    app::AppGlobals& g = app::Globals();
    white_ = CreateSolidBrush(RGB(255, 255, 255));
    // The store is found again here to learn its strength and, for a normal store, its own
    // password record.
    const engine::OpenedStore store = engine::FindStore(g.Store.folder);
    access_.kind = store.kind;
    // A normal store's passes take its own record, also when the secondary
    // password opened the window.
    access_.password = store.kind == store::Strength::Normal ? store.records.password : password_;
    access_.folder = plat::WithoutSep(g.ModuleFolder);
    access_.dataDir = g.Store.dataDir;
    access_.mail = g.MailAddress;

    // Order matters. The list control and DPI must be set before SetupList, which fills rows
    // through list_. The tree model must exist before SetupTree.
    listCtl_ = Item(IDC_BROWS_LIST);
    dpi_ = WindowDpi(hwnd());
    treeCtl_ = Item(IDC_BROWS_TREE);
    list_ = std::make_unique<browse::FileListModel>(browse::StorePlaces::Of(g.Store.dataDir),
                                                    *opened_, &ShellTypeName);
    SetupList();
    tree_ = std::make_unique<browse::DirTree>(browse::WorkingCopyRoot(g.Store.dataDir));
    SetupTree();
    // The periodic timer drives OnTimer: returning copies that are no longer held, and the idle
    // lock.
    SetTimer(hwnd(), browse::kTimerId, browse::kTimerPeriodMs, nullptr);

    for (int i = 0; i < 8; ++i)
        buttons_[i].Attach(Item(kButtons[i].id), kButtons[i].icon, kButtons[i].tip);
    // Read-only windows disable every button that changes the store. OnCommand checks readOnly_
    // again because the context menu sends the same commands.
    if (readOnly_)
        for (int id : {IDC_BROWS_COPYTO, IDC_BROWS_MOVETO, IDC_BROWS_MOVEIN, IDC_BROWS_NEW,
                       IDC_BROWS_RENAME, IDC_BROWS_DELETE})
            EnableWindow(Item(id), FALSE);
    refresh_.Attach(Item(IDC_BROWS_REFRESH));

    HWND folders = Item(IDC_BROWS_FOLDER_LIST);
    LVCOLUMNW col = {};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = browse::ScaleForDpi(188, dpi_);
    col.pszText = const_cast<wchar_t*>(bt::kFolderListColumn);
    ListView_InsertColumn(folders, 0, &col);
    // With a startup password line, the folder list shows only a placeholder and stays unrevealed,
    // so the refresh link in OnCommand leaves it alone.
    if (!g.StartupPasswordLine.empty()) {
        LVITEMW it = {};
        it.mask = LVIF_TEXT;
        it.pszText = const_cast<wchar_t*>(bt::kFolderListPlaceholder);
        ListView_InsertItem(folders, &it);
    } else {
        folderListRevealed_ = true;
    }

    // The shared log of open folders is read, this module folder is added, and the log is written
    // back. OnClose reads it again before removing the folder, so entries from other windows
    // survive.
    logPath_ = browse::OpenFolderLogPath();
    openFolderNames_ = browse::ReadOpenFolderLog(logPath_);
    browse::AddOpenFolder(openFolderNames_, g.ModuleFolder);
    browse::WriteOpenFolderLog(logPath_, openFolderNames_);

    // Layout runs after maximising, so the controls take the maximised client size.
    ShowWindow(hwnd(), SW_SHOWMAXIMIZED);
    Layout();
    return TRUE;
}

void CDlgBrows::SetupList() {
    ListView_SetExtendedListViewStyle(listCtl_, LVS_EX_FULLROWSELECT);
    SHFILEINFOW info = {};
    // The path only selects the system image lists; the handles serve every index SmallIconIndex
    // returns.
    auto small = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"c:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    auto large = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"c:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_ICON));
    // Both lists are attached or neither, so the small and large views keep matching indices.
    if (small && large) {
        ListView_SetImageList(listCtl_, small, LVSIL_SMALL);
        ListView_SetImageList(listCtl_, large, LVSIL_NORMAL);
    }
    // Column order must match the sub-items ShowRows writes: the name, then type, size, date, flag
    // and state.
    for (int c = 0; c < browse::kColumnCount; ++c) {
        const browse::ColumnInfo& ci = browse::Column(c);
        LVCOLUMNW col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        col.fmt = ci.align == browse::ColumnInfo::Right    ? LVCFMT_RIGHT
                  : ci.align == browse::ColumnInfo::Centre ? LVCFMT_CENTER
                                                           : LVCFMT_LEFT;
        col.cx = browse::ScaleForDpi(ci.width, dpi_);
        col.pszText = const_cast<wchar_t*>(ci.header);
        ListView_InsertColumn(listCtl_, c, &col);
    }
    // The first fill is the store's data folder itself, before any tree selection exists.
    list_->Fill(app::Globals().Store.dataDir);
    ShowRows();
}

void CDlgBrows::SetupTree() {
    app::AppGlobals& g = app::Globals();
    // Folder icons, closed and open, from the system's small image list.
    SHFILEINFOW info = {};
    auto icons = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    if (icons) {
        TreeView_SetImageList(treeCtl_, icons, TVSIL_NORMAL);
        // Any existing folder yields the folder icons; the system directory is used, with a
        // default path when it is unknown.
        const std::wstring dir = g.SystemDir.empty() ? L"C:\\Windows" : g.SystemDir;
        SHFILEINFOW closed = {}, open = {};
        if (SHGetFileInfoW(dir.c_str(), FILE_ATTRIBUTE_DIRECTORY, &closed, sizeof(closed),
                           SHGFI_SYSICONINDEX | SHGFI_SMALLICON))
            folderIcon_ = closed.iIcon;
        if (SHGetFileInfoW(dir.c_str(), FILE_ATTRIBUTE_DIRECTORY, &open, sizeof(open),
                           SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON))
            openFolderIcon_ = open.iIcon;
    }
    // The model is built first. The control is then cleared and given only the root and its loaded
    // children; deeper levels arrive through TVN_ITEMEXPANDING.
    tree_->ShowStore(g.Store.dataDir, g.Store.DataRel());
    TreeView_DeleteAllItems(treeCtl_);
    browse::TreeNode* root = tree_->Root();
    if (!root) return;
    HTREEITEM item = InsertNode(TVI_ROOT, root);
    RebuildChildren(item, root);
    TreeView_Expand(treeCtl_, item, TVE_EXPAND);
    // Selecting the root sends TVN_SELCHANGED, which fills the list from it.
    TreeView_SelectItem(treeCtl_, item);
}

// Each item's lParam is the model node's pointer. FindItem and the notifications rely on it, so a
// node must outlive its item.
HTREEITEM CDlgBrows::InsertNode(HTREEITEM parent, browse::TreeNode* node) {
    TVINSERTSTRUCTW ins = {};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.iImage = folderIcon_;
    ins.item.iSelectedImage = openFolderIcon_;
    ins.item.pszText = const_cast<wchar_t*>(node->label.c_str());
    ins.item.lParam = reinterpret_cast<LPARAM>(node);
    // The expand button shows for any child, placeholder included, so an unread folder can still
    // be expanded.
    ins.item.cChildren = node->children.empty() ? 0 : 1;
    return TreeView_InsertItem(treeCtl_, &ins);
}

// The item's control children are cleared before being rebuilt from the model, so repeated calls
// never duplicate items.
void CDlgBrows::RebuildChildren(HTREEITEM item, browse::TreeNode* node) {
    for (HTREEITEM c = TreeView_GetChild(treeCtl_, item); c;) {
        HTREEITEM next = TreeView_GetNextSibling(treeCtl_, c);
        TreeView_DeleteItem(treeCtl_, c);
        c = next;
    }
    TVITEMW tv = {};
    tv.mask = TVIF_CHILDREN | TVIF_HANDLE;
    tv.hItem = item;
    tv.cChildren = node->children.empty() ? 0 : 1;
    TreeView_SetItem(treeCtl_, &tv);
    // A placeholder marks an unread folder: the control keeps the plus sign but gets no items
    // until the folder is expanded.
    if (node->HasPlaceholder()) return;  // read when expanded
    for (auto& child : node->children)
        if (!child->placeholder) InsertNode(item, child.get());
}

// Depth-first over from, its siblings and all their descendants, matching on lParam; returns null
// when the node has no item.
HTREEITEM CDlgBrows::FindItem(HTREEITEM from, browse::TreeNode* node) {
    for (HTREEITEM c = from; c; c = TreeView_GetNextSibling(treeCtl_, c)) {
        TVITEMW tv = {};
        tv.mask = TVIF_PARAM | TVIF_HANDLE;
        tv.hItem = c;
        if (TreeView_GetItem(treeCtl_, &tv) &&
            reinterpret_cast<browse::TreeNode*>(tv.lParam) == node)
            return c;
        if (HTREEITEM found = FindItem(TreeView_GetChild(treeCtl_, c), node)) return found;
    }
    return nullptr;
}

void CDlgBrows::FillFrom(browse::TreeNode* node) {
    // A selection change that carries no node leaves the list as it is.
    if (!node) return;
    tree_->Select(node);
    list_->Fill(tree_->GetItemPath(*node));
    ShowRows();
}

// The rows are reread first. Then only the selected tree node's children are reloaded; other
// branches keep what they show.
void CDlgBrows::Refresh() {
    list_->Refresh();
    ShowRows();
    browse::TreeNode* sel = tree_->Selected();
    if (!sel) return;
    // The selected node may have no control item; the tree is then left as it is.
    HTREEITEM item = FindItem(TreeView_GetRoot(treeCtl_), sel);
    if (!item) return;
    // Taken before reloading, so the branch can be reopened as it was.
    const bool wasExpanded = sel->expanded;
    tree_->ReloadChildren(*sel);
    RebuildChildren(item, sel);
    if (wasExpanded) TreeView_Expand(treeCtl_, item, TVE_EXPAND);
}

void CDlgBrows::ShowRows() {
    // Redraw is off while every row is deleted and reinserted, so a large folder is painted once.
    SendMessageW(listCtl_, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(listCtl_);
    const auto& rows = list_->Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const browse::ListRow& r = rows[i];
        LVITEMW it = {};
        it.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        it.iItem = static_cast<int>(i);
        it.pszText = const_cast<wchar_t*>(r.name.c_str());
        it.iImage = SmallIconIndex(r.name, r.folder);
        // Rows are inserted in model order, so the control's indices, which Selected() returns,
        // index list_->Rows() directly.
        it.lParam = static_cast<LPARAM>(i);
        const int at = ListView_InsertItem(listCtl_, &it);
        // Sub-item c+1, because column 0 holds the name set above; empty fields are left unset.
        const std::wstring* cols[] = {&r.type, &r.size, &r.date, &r.flag, &r.state};
        for (int c = 0; c < 5; ++c)
            if (!cols[c]->empty())
                ListView_SetItemText(listCtl_, at, c + 1, const_cast<wchar_t*>(cols[c]->c_str()));
    }
    SendMessageW(listCtl_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(listCtl_, nullptr, TRUE);
    // The path box shows the module folder followed by the relative path inside the store.
    SetItemText(IDC_BROWS_PATH, app::Globals().ModuleFolder + list_->RelativePath());
    ShowTotals();
    ShowSelection();
}

void CDlgBrows::ShowTotals() {
    SetItemText(IDC_BROWS_TOTALS, browse::TotalsText(list_->GetTotals()));
    // Layout sizes each text to its content, so it runs again whenever the totals text changes.
    Layout();
}

void CDlgBrows::ShowSelection() {
    SetItemText(IDC_BROWS_SELECTION,
                browse::SelectionText(browse::CountSelection(list_->Rows(), Selected())));
}

// Indices of all selected rows in list order; empty when nothing is selected.
std::vector<int> CDlgBrows::Selected() const {
    std::vector<int> out;
    for (int i = ListView_GetNextItem(listCtl_, -1, LVNI_SELECTED); i >= 0;
         i = ListView_GetNextItem(listCtl_, i, LVNI_SELECTED))
        out.push_back(i);
    return out;
}

void CDlgBrows::Layout() {
    // WM_SIZE can arrive before OnInitDialog has set the controls, so nothing is placed until the
    // list exists.
    if (!listCtl_) return;
    RECT client = {};
    GetClientRect(hwnd(), &client);
    // Texts take the width they need.
    auto textSize = [this](int id) {
        HWND ctl = Item(id);
        HDC dc = GetDC(ctl);
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(ctl, WM_GETFONT, 0, 0)));
        const std::wstring t = ItemText(id);
        SIZE s = {};
        GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &s);
        SelectObject(dc, old);
        ReleaseDC(ctl, dc);
        return browse::Size{s.cx + 4, s.cy + 2};
    };
    browse::LayoutInput in;
    in.dpi = dpi_;
    in.clientW = client.right;
    in.clientH = client.bottom;
    in.button = SizeOf(Item(IDC_BROWS_OPEN));
    in.pathLabel = textSize(IDC_BROWS_PATH_LABEL);
    in.folderLabel = textSize(IDC_BROWS_FOLDER_LABEL);
    in.refreshLink = textSize(IDC_BROWS_REFRESH);
    in.totalsText = textSize(IDC_BROWS_TOTALS);
    in.selectionText = textSize(IDC_BROWS_SELECTION);
    // Every position comes from the layout function; this method only measures the inputs and
    // applies the result.
    const browse::Layout l = browse::ComputeLayout(in);
    // kButtons is in layout order, so the i-th rectangle belongs to the i-th button.
    for (int i = 0; i < 8; ++i) Place(Item(kButtons[i].id), l.buttons[i]);
    Place(Item(IDC_BROWS_PATH_LABEL), l.pathLabel);
    Place(Item(IDC_BROWS_PATH), l.pathBox);
    Place(treeCtl_, l.tree);
    Place(Item(IDC_BROWS_FOLDER_LABEL), l.folderLabel);
    Place(Item(IDC_BROWS_REFRESH), l.refreshLink);
    Place(Item(IDC_BROWS_FOLDER_LIST), l.folderList);
    Place(Item(IDC_BROWS_TOTALS), l.totals);
    Place(Item(IDC_BROWS_SELECTION), l.selection);
    Place(listCtl_, l.fileList);
    InvalidateRect(hwnd(), nullptr, TRUE);
}

bool CDlgBrows::PreTranslateMessage(MSG* msg) {
    // Neither Enter nor Esc closes the window; the label editor keeps them.
    if (msg->message != WM_KEYDOWN || (msg->wParam != VK_RETURN && msg->wParam != VK_ESCAPE))
        return false;
    HWND edit = ListView_GetEditControl(listCtl_);
    if (edit && msg->hwnd == edit) return false;
    // Enter and Esc aimed at this window or its controls are swallowed, so the dialog's IDOK or
    // IDCANCEL never fires; keys for other windows pass through.
    return msg->hwnd == hwnd() || IsChild(hwnd(), msg->hwnd);
}

bool CDlgBrows::OnCommand(int id, int code, HWND control) {
    // While the lock dialog runs, every command is swallowed, menu commands included.
    if (lockShown_) return true;
    switch (id) {
        case IDC_BROWS_OPEN:
            OnOpenFirst();
            return true;
        case ID_BROWSE_OPEN:
            OnOpenAll();
            return true;
        case IDC_BROWS_COPYTO:
        case ID_BROWSE_COPY_OUT:
            // readOnly_ is checked again because menu ids arrive here even when the buttons are
            // disabled.
            if (!readOnly_) OnDecryptOut(engine::DecryptMode::Copies);
            return true;
        case IDC_BROWS_MOVETO:
        case ID_BROWSE_MOVE_OUT:
            if (!readOnly_) OnDecryptOut(engine::DecryptMode::OutOfStore);
            return true;
        case IDC_BROWS_MOVEIN:
        case ID_BROWSE_MOVE_IN:
            if (!readOnly_) OnMoveIn();
            return true;
        case IDC_BROWS_NEW:
        case ID_BROWSE_NEW_FOLDER:
            if (!readOnly_) OnNewFolder();
            return true;
        case IDC_BROWS_RENAME:
        case ID_BROWSE_RENAME:
            if (!readOnly_) OnRename();
            return true;
        case IDC_BROWS_DELETE:
        case ID_BROWSE_DELETE:
            if (!readOnly_) OnDelete();
            return true;
        case IDC_BROWS_LOCK:
            OnLock();
            return true;
        case IDC_BROWS_REFRESH:
            // Only a click on the static counts, and only once the folder list has been revealed.
            if (code == STN_CLICKED && folderListRevealed_)
                ListView_DeleteAllItems(Item(IDC_BROWS_FOLDER_LIST));
            return true;
        // Enter and Esc never close the window; closing goes only through OnClose.
        case IDOK:
        case IDCANCEL:
            return true;
        default:
            return Dialog::OnCommand(id, code, control);
    }
}

LRESULT CDlgBrows::OnNotify(NMHDR* h) {
    if (h->hwndFrom == treeCtl_) {
        switch (h->code) {
            case TVN_ITEMEXPANDINGW: {
                auto* nm = reinterpret_cast<NMTREEVIEWW*>(h);
                auto* node = reinterpret_cast<browse::TreeNode*>(nm->itemNew.lParam);
                // The folder is read on first expansion only; later expansions reuse the loaded
                // children.
                if (node && nm->action == TVE_EXPAND && !node->expanded) {
                    tree_->Expand(*node);
                    RebuildChildren(nm->itemNew.hItem, node);
                }
                // FALSE lets the expansion go ahead.
                return FALSE;
            }
            case TVN_ITEMEXPANDEDW: {
                auto* nm = reinterpret_cast<NMTREEVIEWW*>(h);
                auto* node = reinterpret_cast<browse::TreeNode*>(nm->itemNew.lParam);
                // The root has no parent and is never collapsed in the model.
                if (node && nm->action == TVE_COLLAPSE && node->parent) {
                    tree_->Collapse(*node);
                    // The selection may have been below: it moved up with the control's.
                    RebuildChildren(nm->itemNew.hItem, node);
                }
                return 0;
            }
            case TVN_SELCHANGEDW: {
                auto* nm = reinterpret_cast<NMTREEVIEWW*>(h);
                FillFrom(reinterpret_cast<browse::TreeNode*>(nm->itemNew.lParam));
                return 0;
            }
            default:
                return 0;
        }
    }
    if (h->hwndFrom == listCtl_) {
        switch (h->code) {
            case LVN_COLUMNCLICK:
                // The model sorts by the clicked column, and the rows are rebuilt so the control's
                // indices match the new order.
                list_->ClickColumn(reinterpret_cast<NMLISTVIEW*>(h)->iSubItem);
                ShowRows();
                return 0;
            case LVN_ITEMCHANGED:
                ShowSelection();
                return 0;
            case NM_DBLCLK:
                OnOpenFirst();
                return 0;
            case NM_RCLICK:
                OnContextMenu();
                return 0;
            case LVN_BEGINLABELEDITW:
                // TRUE stops label editing from starting in a read-only window.
                return readOnly_ ? TRUE : FALSE;
            case LVN_ENDLABELEDITW: {
                auto* nm = reinterpret_cast<NMLVDISPINFOW*>(h);
                const int row = nm->item.iItem;
                // A null text means the edit was cancelled; the row check covers rows replaced
                // while editing.
                if (!nm->item.pszText || row < 0 || row >= static_cast<int>(list_->Rows().size()))
                    return FALSE;
                const browse::RenameResult r =
                    browse::RenameRow(list_->Rows()[row], nm->item.pszText, list_->CurrentPath(),
                                      list_->RelativePath(), *opened_);
                if (!r.message.empty()) MessageBoxApp(hwnd(), r.message, MB_ICONEXCLAMATION);
                // The refresh is posted, so the rows are not rebuilt while the control is still
                // ending its label edit.
                if (r.accepted)
                    PostMessageW(hwnd(), browse::kMsgBrowseNotify, browse::kNotifyRefresh, 0);
                // TRUE keeps the new label in the control until the refresh replaces the rows.
                return r.accepted ? TRUE : FALSE;
            }
            default:
                return 0;
        }
    }
    return 0;
}

void CDlgBrows::EnterSelectedFolder() {
    // Only the first selected row is entered, and only if it is a folder.
    const std::vector<int> sel = Selected();
    if (sel.empty()) return;
    const browse::ListRow& row = list_->Rows()[sel.front()];
    if (!row.folder) return;
    browse::TreeNode* parent = tree_->Selected();
    HTREEITEM parentItem = parent ? FindItem(TreeView_GetRoot(treeCtl_), parent) : nullptr;
    browse::TreeNode* child = tree_->SelectChildByName(row.name);
    // Nothing happens unless the model found the child and the parent has a control item.
    if (!child || !parentItem) return;
    // The parent's items are rebuilt so the child just loaded by the model has an item to select.
    RebuildChildren(parentItem, parent);
    TreeView_Expand(treeCtl_, parentItem, TVE_EXPAND);
    HTREEITEM item = FindItem(TreeView_GetChild(treeCtl_, parentItem), child);
    if (item) TreeView_SelectItem(treeCtl_, item);  // TVN_SELCHANGED fills the list
}

// ---- commands

void CDlgBrows::OnOpenFirst() {
    const std::vector<int> sel = Selected();
    if (sel.empty()) {
        MessageBoxApp(hwnd(), bt::kNothingToOpen);
        return;
    }
    const browse::OpenPlan plan =
        browse::PlanOpenFirst(list_->Rows(), sel, list_->RelativePath(), *opened_);
    // When the first selected row is a folder, it is entered in the tree instead of opened, and
    // the plan goes unused.
    if (list_->Rows()[sel.front()].folder) {
        EnterSelectedFolder();
        return;
    }
    OpenItems(plan);
}

void CDlgBrows::OnOpenAll() {
    const std::vector<int> sel = Selected();
    if (sel.empty()) {
        MessageBoxApp(hwnd(), bt::kNothingToOpen);
        return;
    }
    OpenItems(browse::PlanOpen(list_->Rows(), sel, list_->RelativePath(), *opened_));
}

std::wstring CDlgBrows::DriveOrArea() const {
    // Without a drive the working area is reached where it lies.
    if (drive_ && drive_->Reachable()) return drive_->Name();
    return plat::WithSep(access_.dataDir) + L"working";
}

bool CDlgBrows::EnsureDrive() {
    // Both the working area and its copy root are created first; the call fails without effect on
    // a folder that already exists.
    const std::wstring area = plat::WithSep(access_.dataDir) + L"working";
    CreateDirectoryW(area.c_str(), nullptr);
    CreateDirectoryW(plat::WithoutSep(browse::WorkingCopyRoot(access_.dataDir)).c_str(), nullptr);
    // An existing drive is reused, so at most one is mapped per window.
    if (drive_) return true;
    auto drive = std::make_unique<logic::ImageDrive>(logic::OsDriveTable());
    if (!drive->Reserve() || !drive->Map(area)) return false;
    // Waits at most 50 × 100 ms, five seconds, for the new mapping to become reachable.
    for (int i = 0; i < 50 && !drive->Reachable(); ++i) Sleep(100);
    // On failure drive_ stays null, and DriveOrArea falls back to the working area's path.
    if (!drive->Reachable()) return false;
    drive_ = std::move(drive);
    return true;
}

void CDlgBrows::OpenItems(const browse::OpenPlan& plan) {
    if (plan.toDecrypt.empty() && plan.launches.empty()) return;
    DeleteFileW(app::Globals().LogFilePath.c_str());
    (void)EnsureDrive();
    // Items not yet in the working area are decrypted there, out of the store, before any launch.
    if (!plan.toDecrypt.empty())
        RunDecrypt(engine::DecryptMode::OutOfStore,
                   browse::PlanDecrypt(plan.toDecrypt, browse::WorkingCopyRoot(access_.dataDir),
                                       list_->RelativePath()));
    for (const auto& l : plan.launches) {
        const std::wstring path = browse::DrivePath(DriveOrArea(), l.rel);
        // A launch whose copy is missing, for example because decryption failed, is skipped.
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        Launch(l.rel, l.folder);
    }
    Refresh();
}

void CDlgBrows::Launch(const std::wstring& rel, bool folder) {
    const std::wstring path = browse::DrivePath(DriveOrArea(), rel);
    if (folder) {
        opened_->AddFolder(rel, browse::FolderWindowsShown(platform_, rel, DriveOrArea()));
        ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return;
    }
    SHELLEXECUTEINFOW sei = {};
    sei.cbSize = sizeof(sei);
    // SEE_MASK_NOCLOSEPROCESS returns the program's handle for watching; SEE_MASK_FLAG_NO_UI
    // leaves a missing association for this code to handle.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    sei.hwnd = hwnd();
    sei.lpVerb = L"open";
    sei.lpFile = path.c_str();
    sei.nShow = SW_SHOW;
    if (!ShellExecuteExW(&sei)) {
        const DWORD error = GetLastError();
        // Wine sets its own error code here; the shell's answer is the same.
        if (reinterpret_cast<INT_PTR>(sei.hInstApp) == SE_ERR_NOASSOC ||
            error == ERROR_NO_ASSOCIATION) {
            sei.hProcess = OpenWith(rel, path);
        } else {
            MessageBoxApp(hwnd(),
                          browse::FormatText(bt::kOpenFailed,
                                             {plat::LeafName(rel), engine::ErrorCodeText(error)}),
                          MB_ICONEXCLAMATION);
        }
        // No handle (a declined choice or a reported error) puts the copy on the waiting list at
        // once.
        if (!sei.hProcess) {
            // The user was told: the copy goes back.
            opened_->AddWaiting(rel);
            return;
        }
    } else if (!sei.hProcess) {
        // A program already running took the document: nothing to watch,
        // the copy goes back once nothing holds it.
        opened_->AddWaiting(rel);
        return;
    }
    // The handle now belongs to opened_ and the watcher; it is not closed here.
    opened_->AddFile(rel, reinterpret_cast<Handle>(sei.hProcess));
    // The same copy path that PlanReturn and OnClose check for holders.
    const std::wstring copy = plat::WithoutSep(browse::WorkingCopyRoot(access_.dataDir) + rel);
    // Arguments are copied into the thread, and the shared_ptr keeps the opened list alive even if
    // the window ends first.
    std::thread(Watch, opened_, rel, copy, sei.hProcess, hwnd()).detach();
    // Programs start one after another: the next once this one waits for
    // input. Half a second at most, so a program that is slow to come up, or
    // never waits for input, does not hold up the others or this window.
    WaitForInputIdle(sei.hProcess, 500);
}

HANDLE CDlgBrows::OpenWith(const std::wstring& rel, const std::wstring& path) {
    // Declining returns null, which Launch treats like any other failed start.
    if (MessageBoxApp(hwnd(), browse::NoProgramText(rel), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return nullptr;
    // Started here rather than through the shell's "open with", so the
    // window watches the very program that holds the copy.
    for (;;) {
        // A fresh zeroed buffer each round, so the dialog starts empty.
        std::vector<wchar_t> buf(MAX_PATH * 4, L'\0');
        OPENFILENAMEW ofn = {};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = hwnd();
        ofn.lpstrFilter = bt::kProgramFilter;
        ofn.lpstrFile = buf.data();
        ofn.nMaxFile = static_cast<DWORD>(buf.size());
        ofn.lpstrTitle = bt::kChooseProgram;
        ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
        if (!GetOpenFileNameW(&ofn)) return nullptr;
        const std::wstring program = buf.data();
        std::wstring line = browse::ProgramCommandLine(program, path);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &si, &pi)) {
            // Only the process handle is kept, for the watcher.
            CloseHandle(pi.hThread);
            return pi.hProcess;
        }
        MessageBoxApp(hwnd(),
                      browse::FormatText(bt::kProgramFailed,
                                         {program, engine::ErrorCodeText(GetLastError())}),
                      MB_ICONEXCLAMATION);
    }
}

void CDlgBrows::OnDecryptOut(engine::DecryptMode mode) {
    const std::vector<int> sel = Selected();
    if (sel.empty()) {
        MessageBoxApp(
            hwnd(), mode == engine::DecryptMode::Copies ? bt::kNothingToCopy : bt::kNothingToMove);
        return;
    }
    const std::wstring dest = BrowseForFolder(hwnd(), bt::kChooseDestination);
    // Cancelling the folder choice does nothing.
    if (dest.empty()) return;
    DeleteFileW(app::Globals().LogFilePath.c_str());
    const browse::OutPlan plan =
        browse::PlanDecryptOut(list_->Rows(), sel, list_->RelativePath(), *opened_);
    // Items still open are left out of the plan and reported by count afterwards.
    if (!plan.items.empty())
        RunDecrypt(mode, browse::PlanDecrypt(plan.items, dest, list_->RelativePath()));
    if (plan.openCount > 0) MessageBoxApp(hwnd(), plan.OpenMessage());
    // Copying leaves the store unchanged, so only moving out needs a refresh.
    if (mode == engine::DecryptMode::OutOfStore) Refresh();
}

void CDlgBrows::OnMoveIn() {
    // A large buffer, since multiple selection returns one folder followed by every chosen name.
    std::vector<wchar_t> buf(65536, L'\0');
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hwnd();
    ofn.lpstrFilter = L"所有类型文件(*.*) \0*.*\0";
    ofn.lpstrFile = buf.data();
    ofn.nMaxFile = static_cast<DWORD>(buf.size());
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING |
                OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&ofn)) return;
    // One path, or a folder followed by names.
    std::vector<std::wstring> parts;
    // The result is NUL-separated strings ending in an empty one. "C:\a", "x.txt", "y.txt" give
    // paths C:\a\x.txt and C:\a\y.txt, while a single choice returns its full path as the only
    // part.
    for (const wchar_t* p = buf.data(); *p; p += wcslen(p) + 1) parts.push_back(p);
    std::vector<std::wstring> paths;
    if (parts.size() == 1)
        paths = parts;
    else
        for (size_t i = 1; i < parts.size(); ++i)
            paths.push_back(plat::WithSep(parts[0]) + parts[i]);
    // The paths are reduced to one source folder and its leaf names for the pass.
    const browse::MoveInNames names = browse::SplitChosenFiles(paths);
    if (names.names.empty()) return;
    DeleteFileW(app::Globals().LogFilePath.c_str());
    const browse::StorePassPlan plan =
        browse::PlanMoveIn(access_, names.sourceFolder, names.names, list_->RelativePath());
    // A refusal is shown and nothing is moved.
    if (!plan.refusal.empty()) {
        MessageBoxApp(hwnd(), plan.refusal, MB_ICONEXCLAMATION);
        return;
    }
    if (plan.valid) RunStorePass(plan);
    Refresh();
}

void CDlgBrows::OnNewFolder() {
    // The model picks the new folder's name in the current folder; a failed creation is not
    // reported, and the refresh simply shows no new folder.
    const std::wstring path = browse::NewFolderPath(list_->CurrentPath());
    CreateDirectoryW(path.c_str(), nullptr);
    Refresh();
}

void CDlgBrows::OnRename() {
    const std::vector<int> sel = Selected();
    if (sel.empty()) {
        MessageBoxApp(hwnd(), bt::kNothingToRename);
        return;
    }
    // The list needs focus for the label editor; the rename itself happens in LVN_ENDLABELEDIT.
    SetFocus(listCtl_);
    ListView_EditLabel(listCtl_, sel.front());
}

void CDlgBrows::OnDelete() {
    const std::vector<int> sel = Selected();
    if (sel.empty()) {
        MessageBoxApp(hwnd(), bt::kNothingToDelete);
        return;
    }
    const browse::DeletePlan plan = browse::PlanDelete(list_->Rows(), sel, list_->CurrentPath());
    // Nothing is deleted unless the user answers Yes to the plan's question.
    if (MessageBoxApp(hwnd(), plan.question, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    DeleteFileW(app::Globals().LogFilePath.c_str());
    browse::DeletePaths(plan.paths);
    Refresh();
}

void CDlgBrows::OnContextMenu() {
    // The resource is a menu bar whose first submenu is the popup; the bar is destroyed on every
    // path.
    HMENU bar = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_BROWSE_MENU));
    HMENU menu = bar ? GetSubMenu(bar, 0) : nullptr;
    if (!menu) {
        if (bar) DestroyMenu(bar);
        return;
    }
    // Each item's state comes from MenuEnabled, given whether anything is selected and whether the
    // window is read-only.
    const bool any = !Selected().empty();
    for (int cmd : {ID_BROWSE_OPEN, ID_BROWSE_COPY_OUT, ID_BROWSE_MOVE_OUT, ID_BROWSE_CUT,
                    ID_BROWSE_COPY, ID_BROWSE_PASTE, ID_BROWSE_MOVE_IN, ID_BROWSE_NEW_FOLDER,
                    ID_BROWSE_RENAME, ID_BROWSE_DELETE})
        EnableMenuItem(menu, cmd,
                       MF_BYCOMMAND | (browse::MenuEnabled(static_cast<browse::MenuCommand>(cmd),
                                                           any, readOnly_)
                                           ? MF_ENABLED
                                           : MF_GRAYED));
    POINT pt = {};
    GetCursorPos(&pt);
    // The window is brought to the foreground first, so the popup closes when the user clicks
    // elsewhere.
    SetForegroundWindow(hwnd());
    const UINT cmd = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, pt.x, pt.y, 0, hwnd(), nullptr));
    DestroyMenu(bar);
    // The chosen id goes through OnCommand like a button, so the same readOnly_ and lock checks
    // apply.
    if (cmd) OnCommand(static_cast<int>(cmd), 0, nullptr);
}

void CDlgBrows::OnLock() {
    // Guards against re-entry: the timer's post or a button can ask for the lock while it is
    // already shown.
    if (lockShown_) return;
    const int ids[] = {IDC_BROWS_TREE, IDC_BROWS_LIST, IDC_BROWS_FOLDER_LIST};
    for (int id : ids) EnableWindow(Item(id), FALSE);
    lockShown_ = true;
    // The lock dialog is created once and reused.
    if (!lock_) lock_ = std::make_unique<CDlgLock>(hwnd(), password_);
    (void)lock_->Run();
    // The lock runs modally; the controls are enabled again once it returns.
    lockShown_ = false;
    for (int id : ids) EnableWindow(Item(id), TRUE);
}

// ---- passes

void CDlgBrows::RunDecrypt(engine::DecryptMode mode, const engine::DecryptOptions& options) {
    // While set, ReturnCopies only queues copies and OnClose ignores close requests.
    passRunning_ = true;
    // The values are copied to locals because the lambda captures by reference.
    const std::wstring folder = access_.folder;
    const plat::Secret password = access_.password;
    RunWithProgress(hwnd(), passState_, [&] {
        WinPassUi ui(hwnd());
        (void)engine::DecryptStore(
            engine::PassContext(app::PassHost(), folder, password, ui, passState_), mode, options);
    });
    passRunning_ = false;
}

bool CDlgBrows::RunStorePass(const browse::StorePassPlan& plan) {
    passRunning_ = true;
    const std::wstring folder = access_.folder;
    const plat::Secret password = access_.password;
    const std::wstring mail = access_.mail;
    engine::PassSummary summary;
    RunWithProgress(hwnd(), passState_, [&] {
        WinPassUi ui(hwnd());
        engine::PassContext ctx(app::PassHost(), folder, password, ui, passState_);
        ctx.strength = plan.strength;
        ctx.mail = mail;
        summary = engine::PutIntoStore(ctx, plan.put);
    });
    passRunning_ = false;
    const engine::PassState& st = passState_;
    // Complete only when the pass started, no file failed to move, none was skipped for its
    // strength, no cancel was asked and no sync error occurred. OnClose passes this result into
    // the close outcome.
    return summary.started && st.moveFailed == 0 && st.strengthSkipped == 0 &&
           !st.cancelRequested && st.syncError == 0;
}

void CDlgBrows::ReturnCopies(const std::vector<std::wstring>& rels) {
    if (rels.empty()) return;
    // During a pass or a close, the copies are queued again instead of starting a second pass.
    if (passRunning_ || closing_) {
        for (const auto& r : rels) opened_->AddWaiting(r);
        return;
    }
    const browse::StorePassPlan plan = browse::PlanReturn(access_, rels, platform_);
    // Copies still held by a program go back on the waiting list for a later tick.
    for (const auto& r : plan.stillHeld) opened_->AddWaiting(r);
    if (!plan.valid) return;
    RunStorePass(plan);
    Refresh();
}

// ---- timer, lock, close

void CDlgBrows::OnTimer(UINT_PTR id) {
    // Ticks after closing began are ignored; OnClose also kills the timer.
    if (id != browse::kTimerId || closing_) return;
    const browse::TimerResult r =
        browse::TimerTick(*opened_, platform_, drive_ ? drive_->Name() : DriveOrArea(), lockShown_);
    ReturnCopies(r.toReturn);
    // The lock is posted rather than run here, so OnLock's modal loop does not run inside the
    // timer handler.
    if (r.lock) PostMessageW(hwnd(), browse::kMsgBrowseLock, 0, 0);
    ++ticks_;
    // The tick count is published as a window property under kTickCountProp; OnDestroy removes it.
    SetPropW(hwnd(), browse::kTickCountProp, reinterpret_cast<HANDLE>(ticks_));
}

void CDlgBrows::OnClose() {
    // A close during a pass, or a second close, is ignored.
    if (passRunning_ || closing_) return;
    // With nothing that needs a question, the answer counts as No.
    browse::CloseAnswer answer = browse::CloseAnswer::No;
    if (browse::CloseNeedsQuestion(*opened_)) {
        const int r = MessageBoxApp(hwnd(), bt::kCloseQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
        answer = r == IDYES  ? browse::CloseAnswer::Yes
                 : r == IDNO ? browse::CloseAnswer::No
                             : browse::CloseAnswer::Cancel;
    }
    const browse::ClosePlan plan = browse::PlanClose(*opened_, answer);
    // A cancel, or anything else the plan keeps open, leaves the window as it is.
    if (plan.stay) return;
    // From here the close goes through; closing_ makes the timer, watcher messages and
    // ReturnCopies stand back.
    closing_ = true;
    KillTimer(hwnd(), browse::kTimerId);
    for (Handle w : plan.windowsToClose)
        if (::IsWindow(reinterpret_cast<HWND>(w)))
            SendMessageTimeoutW(reinterpret_cast<HWND>(w), WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000,
                                nullptr);
    // Programs the plan ends exit with code 1.
    for (Handle p : plan.processesToEnd) TerminateProcess(reinterpret_cast<HANDLE>(p), 1);
    // Ended programs let go of their files a moment later.
    for (Handle p : plan.processesToEnd) WaitForSingleObject(reinterpret_cast<HANDLE>(p), 3000);
    // Until no copy to take back is held. The system closes an ended
    // program's files as it tears the process down, well within half a
    // second; a copy still held then is held by a program this window did
    // not end, and stays plain (stillHeld below).
    const std::wstring root = browse::WorkingCopyRoot(access_.dataDir);
    WaitFor(GetTickCount64(), 500, [&] {
        for (const auto& rel : plan.toReturn)
            if (platform_.InUse(plat::WithoutSep(root + rel))) return false;
        return true;
    });
    browse::StorePassPlan back;
    bool passComplete = true;
    if (!plan.toReturn.empty()) {
        // Planned after the wait, so only copies that are free now are taken back; those still
        // held come back in stillHeld.
        back = browse::PlanReturn(access_, plan.toReturn, platform_);
        if (back.valid) passComplete = RunStorePass(back);
    }
    // back is passed even when no return was planned; it is then default-built and passComplete
    // stays true.
    const browse::CloseOutcome outcome = browse::OutcomeOfClose(plan, &back, passComplete);
    std::vector<std::wstring> leftPlain = plan.leftOpen;
    leftPlain.insert(leftPlain.end(), back.stillHeld.begin(), back.stillHeld.end());
    if (!leftPlain.empty())
        MessageBoxApp(hwnd(), browse::StillHeldText(leftPlain), MB_ICONEXCLAMATION);
    // Programs still holding copies go on saving through the drive; the
    // next start releases it and takes the copies back.
    if (drive_ && outcome.KeepDrive()) drive_->Leave();
    // The drive object goes on every path; only the earlier Leave keeps the mapping for programs
    // still writing.
    drive_.reset();
    // Empty folders left behind by returned copies are removed from the working area.
    browse::RemoveEmptyFolders(plat::WithSep(access_.dataDir) + L"working");
    // The log is reread before the removal, so entries other windows wrote since start-up are
    // kept.
    openFolderNames_ = browse::ReadOpenFolderLog(logPath_);
    browse::RemoveOpenFolder(openFolderNames_, app::Globals().ModuleFolder);
    browse::WriteOpenFolderLog(logPath_, openFolderNames_);
    // Exit code zero means nothing was left plain; anything else ends with kLeftPlain, which
    // RunBrowseWindow reports as false.
    EndDialog(outcome.ExitCode() == 0 ? IDOK : kLeftPlain);
}

void CDlgBrows::ScaleColumns(int oldDpi) {
    // There is nothing to scale when the DPI has not changed or the old one is unknown.
    if (oldDpi == dpi_ || oldDpi <= 0) return;
    for (HWND list : {listCtl_, Item(IDC_BROWS_FOLDER_LIST)}) {
        if (!list) continue;
        HWND header = ListView_GetHeader(list);
        const int count = header ? Header_GetItemCount(header) : 0;
        for (int c = 0; c < count; ++c)
            ListView_SetColumnWidth(list, c,
                                    MulDiv(ListView_GetColumnWidth(list, c), dpi_, oldDpi));
    }
}

// Runs whether or not OnClose ran; after a close, resetting drive_ again does nothing.
void CDlgBrows::OnDestroy() {
    KillTimer(hwnd(), browse::kTimerId);
    RemovePropW(hwnd(), browse::kTickCountProp);
    drive_.reset();
}

INT_PTR CDlgBrows::OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
    switch (msg) {
        case WM_SIZE:
            *handled = true;
            Layout();
            return 0;
        case WM_DPICHANGED: {
            // Moved to a monitor of another scale: take the size the system
            // suggests, then the distances and columns of the new DPI.
            *handled = true;
            const int oldDpi = dpi_;
            // The new DPI is in the high word of wParam; zero keeps the old one.
            dpi_ = HIWORD(wp) ? HIWORD(wp) : oldDpi;
            // lParam points to the rectangle the system suggests for the new scale.
            const auto* r = reinterpret_cast<const RECT*>(lp);
            SetWindowPos(hwnd(), nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            ScaleColumns(oldDpi);
            Layout();
            return 0;
        }
        case WM_DRAWITEM: {
            const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            // Each owner-drawn button checks whether the item is its own; the first that draws it
            // ends the search.
            for (auto& b : buttons_)
                if (b.OnDrawItem(di)) {
                    *handled = true;
                    return TRUE;
                }
            return 0;
        }
        case kMsgCopiesWaiting:
            *handled = true;
            // The whole waiting list is taken in one go; a post that finds nothing waiting does
            // nothing, because ReturnCopies returns on an empty list.
            if (!closing_) ReturnCopies(opened_->TakeWaiting());
            return 0;
        case browse::kMsgBrowseLock:
            *handled = true;
            OnLock();
            return 0;
        case browse::kMsgBrowseNotify:
            *handled = true;
            // wParam selects the notification, sent by browse-layer code or by this window itself
            // after a label edit.
            switch (static_cast<int>(wp)) {
                case browse::kNotifyEnterFolder:
                    EnterSelectedFolder();
                    break;
                case browse::kNotifyRefresh:
                    Refresh();
                    break;
                case browse::kNotifyPathChanged:
                    SetItemText(IDC_BROWS_PATH,
                                app::Globals().ModuleFolder + list_->RelativePath());
                    break;
                case browse::kNotifyTotals:
                    ShowTotals();
                    break;
                case browse::kNotifySelection:
                    ShowSelection();
                    break;
                default:
                    break;
            }
            return 0;
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLOREDIT: {
            // White everywhere; text in lists and scroll bars on a light grey.
            *handled = true;
            // Edits get a white text background, while lists and scroll bars get a light grey one;
            // all are filled with the white brush.
            SetBkColor(reinterpret_cast<HDC>(wp),
                       msg == WM_CTLCOLOREDIT ? RGB(255, 255, 255) : RGB(233, 233, 220));
            return reinterpret_cast<INT_PTR>(white_);
        }
        case WM_CTLCOLORSTATIC: {
            INT_PTR r = 0;
            *handled = WhiteBackground(msg, wp, &r);
            (void)refresh_.OnCtlColor(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
            return r;
        }
        default: {
            INT_PTR r = 0;
            *handled = WhiteBackground(msg, wp, &r);
            return r;
        }
    }
}

}  // namespace ui

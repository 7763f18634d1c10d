/*
 * Lists folders to decrypt and hands the chosen one to a new instance of the program. The dialog
 * fills its list view from rowFolders_. The decrypt button, a double click and the decrypt-other
 * button each turn a choice into command-line arguments through the list logic, then call
 * Relaunch. Relaunch calls the owner's letGo before starting the program and takeBack if the start
 * fails; on success it ends this dialog and posts a quit. RunDecryptOtherDialog sets both
 * callbacks before DoModal and reports whether a relaunch happened.
 */
#include "ui/decrypt/dlg_list.h"

#include <shellapi.h>
#include <shlobj.h>

#include "app/globals.h"
#include "engine/engine.h"
#include "resource.h"
#include "ui/decrypt/logic/decrypt_texts.h"
#include "ui/decrypt/logic/list_logic.h"
#include "ui/win_helpers.h"

namespace ui {
namespace {}  // namespace

CDlgList::CDlgList(HWND owner) : Dialog(IDD_LIST, owner) {}

BOOL CDlgList::OnInitDialog() {
    list_ = Item(IDC_LIST_FOLDERS);
    purge_.Attach(Item(IDC_LIST_PURGE));
    ListView_SetExtendedListViewStyle(
        list_, LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    int index = 0;
    // One column is added per logic::ListColumns entry, in that order. iSubItem equals the insert
    // index, so entry 0 is the item text and the others are sub-items.
    for (const logic::ListColumn& c : logic::ListColumns()) {
        LVCOLUMNW col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.pszText = const_cast<wchar_t*>(c.title);
        col.cx = c.width;
        col.iSubItem = index;
        ListView_InsertColumn(list_, index, &col);
        ++index;
    }
    rowFolders_.clear();
    FillList();
    return TRUE;
}

void CDlgList::FillList() {
    // The list is refilled from scratch. Old rows and the invalid-row records are dropped first,
    // so the purge button's visibility is decided on the count this fill leaves.
    ListView_DeleteAllItems(list_);
    invalidNames_.clear();
    invalidRows_.clear();
    for (size_t i = 0; i < rowFolders_.size(); ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = rowFolders_[i].data();
        ListView_InsertItem(list_, &item);
    }
    ShowWindow(purge_.hwnd(), logic::ShowPurgeButton(invalidRows_.size()) ? SW_SHOW : SW_HIDE);
}

bool CDlgList::OnCommand(int id, int code, HWND control) {
    switch (id) {
        case IDC_LIST_DECRYPT:
            OnDecrypt();
            return true;
        case IDC_LIST_DECRYPT_OTHER:
            OnDecryptOther();
            return true;
        case IDC_LIST_PURGE:
            return true;  // only shown for invalid rows, which never exist
        default:
            return Dialog::OnCommand(id, code, control);
    }
}

LRESULT CDlgList::OnNotify(NMHDR* header) {
    if (header->idFrom == IDC_LIST_FOLDERS && header->code == NM_DBLCLK) OnDecrypt();
    return 0;
}

void CDlgList::OnDecrypt() {
    // The -1 starts the search at the first row. When DecryptSelected's step asks for no relaunch,
    // the user is told nothing was selected.
    const int selected = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
    const logic::ListDecryptStep step = logic::DecryptSelected(selected, rowFolders_);
    if (!step.relaunch) {
        MessageBoxApp(hwnd(), texts::kListNoSelection, MB_ICONEXCLAMATION);
        return;
    }
    Relaunch(step.arguments);
}

void CDlgList::OnDecryptOther() {
    const std::wstring arguments =
        logic::RelaunchForChosen(BrowseForFolder(hwnd(), texts::kListChooseTitle));
    // Empty arguments start nothing and show no message.
    if (arguments.empty()) return;
    Relaunch(arguments);
}

void CDlgList::Relaunch(const std::wstring& arguments) {
    const std::wstring& program = app::Globals().ModulePath;
    // The new instance may open this very folder: it must find it free.
    if (letGo) letGo();
    HINSTANCE r =
        ShellExecuteW(nullptr, nullptr, program.c_str(), arguments.c_str(), nullptr, SW_SHOW);
    // ShellExecuteW's HINSTANCE is only a status value: anything above 32 means the program
    // started, so it is read as an integer.
    const INT_PTR code = reinterpret_cast<INT_PTR>(r);
    if (code <= 32) {
        // The shell's small codes below 32 are the system's error numbers.
        DWORD error = GetLastError();
        // The thread's last error is preferred. When that is 0, the shell's own code is shown
        // instead; for example, a return of 2 reports error 2.
        if (error == 0) error = static_cast<DWORD>(code);
        // No new instance holds the folder, so it goes back to the owner before the message.
        if (takeBack) takeBack();
        MessageBoxApp(hwnd(), logic::RelaunchFailedMessage(program, engine::ErrorCodeText(error)),
                      MB_ICONEXCLAMATION);
        return;
    }
    // The new instance takes over: this dialog, its owner and the process end.
    relaunched_ = true;
    EndDialog(IDCANCEL);
    PostQuitMessage(0);
}

INT_PTR CDlgList::OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
    INT_PTR r = 0;
    *handled = WhiteBackground(msg, wp, &r);
    return r;
}

bool RunDecryptOtherDialog(HWND owner, std::function<void()> letGo,
                           std::function<void()> takeBack) {
    // The list-view class must be registered before the dialog template creates its
    // IDC_LIST_FOLDERS control.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    CDlgList dlg(owner);
    dlg.letGo = std::move(letGo);
    dlg.takeBack = std::move(takeBack);
    dlg.DoModal();
    // True only after a successful Relaunch.
    return dlg.relaunched();
}

}  // namespace ui

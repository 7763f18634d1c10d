/*
 * Implements app::Shell with real windows. InitUi prepares common controls, a rich edit library
 * and OLE. The Run methods show the modal encrypt or decrypt window and fold the outcome into the
 * exit code. StartUpdateCheck hands off to the background updater.
 */
#include "ui/win_shell.h"

#include "platform/win32/win.h"
// After windows.h:
#include <commctrl.h>
#include <ole2.h>

#include "app/globals.h"
#include "ui/decrypt/dlg_jiemi.h"
#include "ui/dialog.h"
#include "ui/encrypt/dlg_jiami.h"
#include "update/auto_upgrade.h"

namespace ui {

// OLE is uninitialized only when InitUi started it.
WinShell::~WinShell() {
    if (oleStarted_) OleUninitialize();
}

bool WinShell::InitUi() {
    INITCOMMONCONTROLSEX icc = {};
    icc.dwSize = sizeof(icc);
    icc.dwICC = 0xFF;
    InitCommonControlsEx(&icc);
    // Rich edit for the readme editor; its absence only matters there.
    if (!LoadLibraryW(L"Msftedit.dll")) LoadLibraryW(L"Riched20.dll");
    // OLE for drag and drop and the folder browser.
    oleStarted_ = SUCCEEDED(OleInitialize(nullptr));
    // A failed OLE start makes InitUi fail.
    return oleStarted_;
}

void WinShell::ShowMessage(const std::wstring& text) {
    MessageBoxApp(nullptr, text);
}

void WinShell::RunEncryptWindow(const plat::Secret& launchPassword) {
    CDlgJiaMi dlg(launchPassword);
    if (dlg.DoModal() == CDlgJiaMi::kIncomplete) exitCode_ = 1;
}

void WinShell::RunDecryptWindow(const plat::Secret& launchPassword) {
    INT_PTR result = 0;
    {
        // The decrypt window is destroyed before kEncryptOther opens the encrypt window, which
        // gets the same launch password.
        CDlgJieMi dlg;
        result = dlg.DoModal();
    }
    if (result == CDlgJieMi::kIncomplete) exitCode_ = 1;
    if (result == CDlgJieMi::kEncryptOther) RunEncryptWindow(launchPassword);
}

void WinShell::StartUpdateCheck() {
    update::StartUpdateThread(app::Globals().ModulePath, app::kVersion);
}

}  // namespace ui

/*
 * Runs the screen lock: a modal dialog whose only way out is typing the password it was given.
 * Enter, the unlock button and keys routed by the lock logic all lead to TryUnlock. TryUnlock
 * compares the typed text with the owner's password and ends the dialog with IDOK on a match.
 */
#include "ui/decrypt/dlg_lock.h"

#include "platform/text.h"
#include "resource.h"
#include "ui/decrypt/logic/decrypt_texts.h"
#include "ui/decrypt/logic/lock_logic.h"
#include "ui/win_helpers.h"

namespace ui {

CDlgLock::CDlgLock(HWND owner, const plat::Secret& password)
    : Dialog(IDD_LOCK, owner), password_(password) {}

bool CDlgLock::Run() {
    return DoModal() == IDOK;
}

BOOL CDlgLock::OnInitDialog() {
    unlock_.Attach(Item(IDC_LOCK_UNLOCK));
    SetFocus(Item(IDC_LOCK_PASSWORD));
    // FALSE keeps the dialog manager from moving focus away from the password box just focused.
    return FALSE;
}

bool CDlgLock::OnCommand(int id, int code, HWND control) {
    switch (id) {
        case IDC_LOCK_UNLOCK:
        case IDOK:  // the dialog manager's Enter
            TryUnlock();
            return true;
        default:
            return Dialog::OnCommand(id, code, control);
    }
}

bool CDlgLock::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN) return false;
    // Only keys aimed at this dialog or one of its controls are judged; all others pass through
    // untouched.
    if (msg->hwnd != hwnd() && !IsChild(hwnd(), msg->hwnd)) return false;
    // The lock logic sorts each key: it unlocks, it is swallowed so the dialog never sees it, or
    // it is handled normally.
    switch (logic::LockKeyDown(static_cast<unsigned>(msg->wParam))) {
        case logic::LockKey::TryUnlock:
            TryUnlock();
            return true;
        case logic::LockKey::Swallow:
            return true;
        case logic::LockKey::Normal:
            break;
    }
    return false;
}

void CDlgLock::TryUnlock() {
    // The typed text is read as a Secret, never as a plain string, and checked against the owner's
    // password_.
    const bool ok = logic::UnlockAccepted(SecretItemText(IDC_LOCK_PASSWORD), password_);
    if (ok) {
        EndDialog(IDOK);
        return;
    }
    // The typed text stays, so a slip can be corrected.
    MessageBoxApp(hwnd(), texts::kLockWrongPassword, MB_ICONEXCLAMATION);
    SetFocus(Item(IDC_LOCK_PASSWORD));
}

INT_PTR CDlgLock::OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
    INT_PTR r = 0;
    *handled = WhiteBackground(msg, wp, &r);
    return r;
}

}  // namespace ui

/*
 * Runs the three start-up password dialogs: one checks a typed password, one sets a first
 * password, one changes or clears it. Each OK handler reads its fields as secrets and hands them
 * to a function in ui/encrypt/logic, which returns a DialogStep. ApplyStep then carries out that
 * step on the dialog: it sets focus, shows the message, then reports whether to close. The
 * wrappers at the end run each dialog modally, and only CheckStartupPassword reports a result,
 * read from m_bPassed after DoModal returns.
 */
#include "ui/encrypt/dlg_startup_password.h"

#include "app/globals.h"
#include "platform/text.h"
#include "resource.h"
#include "ui/encrypt/logic/encrypt_texts.h"
#include "ui/win_helpers.h"

namespace ui {

// Focus moves before the message box, so once the box is dismissed the caret sits in the field the
// message is about. A focusId of 0 or an empty message skips that step. The return value only says
// whether to end the dialog; the caller does the ending.
bool ApplyStep(HWND dlg, const logic::DialogStep& step) {
    if (step.focusId) SetFocus(GetDlgItem(dlg, step.focusId));
    if (!step.message.empty()) MessageBoxApp(dlg, step.message, MB_OK | IconFlags(step.icon));
    return step.close;
}

namespace {
// The shared OnMessage body of all three dialogs. WhiteBackground says whether it took the message
// and fills r with the value to return for it.
INT_PTR White(UINT msg, WPARAM wp, bool* handled) {
    INT_PTR r = 0;
    *handled = WhiteBackground(msg, wp, &r);
    return r;
}
}  // namespace

// --- CDlgInputRun

CDlgInputRun::CDlgInputRun(HWND owner) : Dialog(IDD_INPUTRUN, owner) {}

// Returning FALSE tells the dialog manager that focus was already placed, so it does not move
// focus to the first control.
BOOL CDlgInputRun::OnInitDialog() {
    SetFocus(Item(IDC_INRUN_PASSWORD));
    return FALSE;
}

bool CDlgInputRun::OnCommand(int id, int code, HWND control) {
    if (id == IDC_INRUN_OK || id == IDOK) {
        const plat::Secret typed = SecretItemText(IDC_INRUN_PASSWORD);
        bool passed = false;
        const logic::DialogStep step =
            logic::InputRunOk(typed, app::Globals().StartupPasswordLine, &passed);
        // m_bPassed is written only when the step closes the dialog. An empty or wrong entry
        // leaves the dialog open for another try.
        if (ApplyStep(hwnd(), step)) {
            m_bPassed = passed ? 1 : 0;
            EndDialog(IDOK);
        }
        return true;
    }
    if (id == IDC_INRUN_CANCEL || id == IDCANCEL) {
        // Cancel always counts as not passed, so CheckStartupPassword returns false.
        m_bPassed = 0;
        EndDialog(IDCANCEL);
        return true;
    }
    return Dialog::OnCommand(id, code, control);
}

INT_PTR CDlgInputRun::OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
    return White(msg, wp, handled);
}

// --- CDlgSetRun

CDlgSetRun::CDlgSetRun(HWND owner) : Dialog(IDD_SETRUN, owner) {}

BOOL CDlgSetRun::OnInitDialog() {
    SetFocus(Item(IDC_SETRUN_PASSWORD));
    return FALSE;
}

bool CDlgSetRun::OnCommand(int id, int code, HWND control) {
    if (id == IDC_SETRUN_OK || id == IDOK) {
        const plat::Secret pw = SecretItemText(IDC_SETRUN_PASSWORD);
        const plat::Secret repeat = SecretItemText(IDC_SETRUN_REPEAT);
        bool set = false;
        const logic::DialogStep step = logic::SetRunOk(app::Globals(), pw, repeat, &set);
        // m_bSet becomes 1 only when a non-empty password was saved. Other closing steps, such as
        // "already set", a failed save or a cleared password, leave it at its old value.
        if (set) m_bSet = 1;
        if (ApplyStep(hwnd(), step)) EndDialog(IDOK);
        return true;
    }
    if (id == IDC_SETRUN_CANCEL || id == IDCANCEL) {
        EndDialog(IDCANCEL);
        return true;
    }
    return Dialog::OnCommand(id, code, control);
}

INT_PTR CDlgSetRun::OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
    return White(msg, wp, handled);
}

// --- CDlgModiRun

CDlgModiRun::CDlgModiRun(HWND owner) : Dialog(IDD_MODIRUN, owner) {}

BOOL CDlgModiRun::OnInitDialog() {
    SetWindowTextW(hwnd(), texts::kModifyTitle);
    SetItemText(IDC_MODI_OLD_LABEL, texts::kModifyOldLabel);
    SetItemText(IDC_MODI_HINT, texts::kModifyHint);
    SetFocus(Item(IDC_MODI_OLD));
    return FALSE;
}

bool CDlgModiRun::OnCommand(int id, int code, HWND control) {
    if (id == IDC_MODI_OK || id == IDOK) {
        const plat::Secret oldPw = SecretItemText(IDC_MODI_OLD);
        const plat::Secret newPw = SecretItemText(IDC_MODI_NEW);
        const plat::Secret repeat = SecretItemText(IDC_MODI_REPEAT);
        // ModiRunOk compares against the stored line and saves the new one itself. An empty new
        // password clears the start-up password.
        const logic::DialogStep step = logic::ModiRunOk(app::Globals(), oldPw, newPw, repeat);
        if (ApplyStep(hwnd(), step)) EndDialog(IDOK);
        return true;
    }
    if (id == IDC_MODI_CANCEL || id == IDCANCEL) {
        EndDialog(IDCANCEL);
        return true;
    }
    return Dialog::OnCommand(id, code, control);
}

INT_PTR CDlgModiRun::OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
    return White(msg, wp, handled);
}

// Blocks until the dialog ends. Returns true only when OK was pressed with the stored start-up
// password.
bool CheckStartupPassword(HWND parent) {
    CDlgInputRun dlg(parent);
    dlg.DoModal();
    return dlg.m_bPassed != 0;
}

void SetStartupPassword(HWND parent) {
    CDlgSetRun dlg(parent);
    dlg.DoModal();
}

void ModifyStartupPassword(HWND parent) {
    CDlgModiRun dlg(parent);
    dlg.DoModal();
}

}  // namespace ui

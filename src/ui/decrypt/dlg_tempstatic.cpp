/*
 * Drives one small topmost window in two modes that share a poll timer and a tray icon. In watch
 * mode it waits for the user's encrypt-now click, or for Watch().autoEncryptStarted set elsewhere,
 * and then ends. In progress mode it copies counts from the pass state it was given into its
 * caption and bar, until the pass reports done. The window hides on its first two non-client
 * paints, so it is reached through the tray icon, whose left clicks show or hide it.
 */
#include "ui/decrypt/dlg_tempstatic.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>

#include "engine/engine.h"
#include "resource.h"
#include "ui/decrypt/dlg_jiemi.h"
#include "ui/decrypt/logic/decrypt_texts.h"
#include "ui/decrypt/logic/jiemi_logic.h"
#include "ui/win_helpers.h"

namespace ui {
namespace {
constexpr UINT_PTR kPollTimer = 9;
constexpr UINT kPollMs = 68;
}  // namespace

// pass may be null. Progress ticks then change nothing, and the window stays until it is ended
// another way.
CDlgTempStatic::CDlgTempStatic(HWND owner, Mode mode, bool imageUse, const engine::PassState* pass)
    : Dialog(IDD_TEMPSTATIC, owner), mode_(mode), imageUse_(imageUse), pass_(pass) {}

CDlgTempStatic::~CDlgTempStatic() {
    // This only does work if OnDestroy has not already removed the icon, since RemoveTrayIcon
    // needs a live window.
    RemoveTrayIcon();
}

BOOL CDlgTempStatic::OnInitDialog() {
    icon_ = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    encryptNow_.Attach(Item(IDC_TEMP_ENCRYPT_NOW));
    cancelAuto_.Attach(Item(IDC_TEMP_CANCEL_AUTO));
    toTray_.Attach(Item(IDC_TEMP_TO_TRAY));

    // Bottom right of the primary screen, above the task bar.
    RECT r = {};
    GetWindowRect(hwnd(), &r);
    // Example: on a 1920×1080 screen, a 300×120 window goes to x 1620, y 902, with its right edge
    // on the screen's edge.
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(hwnd(), HWND_TOPMOST, GetSystemMetrics(SM_CXSCREEN) - w,
                 GetSystemMetrics(SM_CYSCREEN) - h - 58, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);

    if (mode_ == kProgress) {
        SetItemText(IDC_TEMP_INFO, L"");
        ShowWindow(Item(IDC_TEMP_ENCRYPT_NOW), SW_HIDE);
        ShowWindow(Item(IDC_TEMP_CANCEL_AUTO), SW_HIDE);
        // The bar's 0 to 100 range matches what ReEncryptPercent returns.
        SendDlgItemMessageW(hwnd(), IDC_TEMP_BAR, PBM_SETRANGE32, 0, 100);
    } else {
        ShowWindow(Item(IDC_TEMP_BAR), SW_HIDE);
        SetWindowTextW(hwnd(), texts::kWatchCaption);
        // In image use the cancel link stays visible but greyed.
        if (imageUse_) EnableWindow(Item(IDC_TEMP_CANCEL_AUTO), FALSE);
    }
    // Both modes poll. The tray icon is added before the first paint hides the window, so the
    // program is never left without a way back to it.
    SetTimer(hwnd(), kPollTimer, kPollMs, nullptr);
    AddTrayIcon();
    return TRUE;
}

void CDlgTempStatic::AddTrayIcon() {
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof(nid);
    nid.hWnd = hwnd();
    nid.uID = kTrayId;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayMessage;
    nid.hIcon = icon_;
    // nid is zeroed and at most one character fewer than the buffer holds is copied, so the tip
    // always ends in a zero.
    wcsncpy(nid.szTip, texts::kTrayTip, sizeof(nid.szTip) / sizeof(nid.szTip[0]) - 1);
    // Adding twice fails harmlessly; modify keeps an existing icon current.
    if (Shell_NotifyIconW(NIM_ADD, &nid) || Shell_NotifyIconW(NIM_MODIFY, &nid)) trayAdded_ = true;
}

void CDlgTempStatic::RemoveTrayIcon() {
    // Without a window the icon cannot be named, and without trayAdded_ there is nothing to
    // remove.
    if (!trayAdded_ || !hwnd()) return;
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof(nid);
    nid.hWnd = hwnd();
    nid.uID = kTrayId;
    Shell_NotifyIconW(NIM_DELETE, &nid);
    trayAdded_ = false;
}

void CDlgTempStatic::HideToTray() {
    AddTrayIcon();
    ShowWindow(hwnd(), SW_HIDE);
}

bool CDlgTempStatic::OnCommand(int id, int code, HWND control) {
    switch (id) {
        case IDC_TEMP_ENCRYPT_NOW:
            if (code == STN_CLICKED && mode_ == kWatch) {
                // This runs in watch mode only. The process-wide flag is set before the dialog
                // ends, so code reading Watch() after DoModal sees the choice.
                Watch().encryptNow = true;
                RemoveTrayIcon();
                EndDialog(IDOK);
            }
            return true;
        case IDC_TEMP_TO_TRAY:
            // Hides without setting the flag: the next tray click only sets it.
            if (code == STN_CLICKED) HideToTray();
            return true;
        case IDC_TEMP_CANCEL_AUTO:
            return true;
        default:
            return Dialog::OnCommand(id, code, control);
    }
}

void CDlgTempStatic::OnClose() {
    // The close box never ends the dialog; it only sends it to the tray.
    HideToTray();
}

void CDlgTempStatic::OnCancel() {
    // Escape must not end the watch: the drive would stay decrypted.
}

void CDlgTempStatic::OnTimer(UINT_PTR id) {
    if (id != kPollTimer) return;
    if (mode_ == kWatch) {
        // The watch ends itself once automatic encryption has begun elsewhere.
        if (Watch().autoEncryptStarted) {
            KillTimer(hwnd(), kPollTimer);
            RemoveTrayIcon();
            EndDialog(IDOK);
        }
        return;
    }
    if (!pass_) return;
    const engine::PassState& st = *pass_;
    const std::wstring caption =
        logic::ReEncryptCaption(st.total, st.handled, st.moveFailed, st.strengthSkipped);
    wchar_t now[200] = {};
    GetWindowTextW(hwnd(), now, 200);
    // Only a changed caption is set, so the title is not rewritten on every tick.
    if (caption != now) SetWindowTextW(hwnd(), caption.c_str());
    // For example, 37 of 50 handled sets the bar to 74.
    SendDlgItemMessageW(hwnd(), IDC_TEMP_BAR, PBM_SETPOS,
                        logic::ReEncryptPercent(st.handled, st.total), 0);
    // The final counts are shown before the dialog ends on done.
    if (st.done) {
        KillTimer(hwnd(), kPollTimer);
        EndDialog(IDOK);
    }
}

void CDlgTempStatic::OnDestroy() {
    KillTimer(hwnd(), kPollTimer);
    // The icon is removed here while the window still exists; the destructor's later call then
    // finds trayAdded_ false.
    RemoveTrayIcon();
    // An icon loaded by LoadImageW without LR_SHARED must be destroyed by its loader.
    if (icon_) DestroyIcon(icon_);
    icon_ = nullptr;
}

INT_PTR CDlgTempStatic::OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
    if (msg == WM_NCPAINT && m_nNcPaints < 2) {
        // The window starts out of sight: only the tray icon shows.
        ++m_nNcPaints;
        ShowWindow(hwnd(), SW_HIDE);
        *handled = false;
        return 0;
    }
    if (msg == kTrayMessage) {
        *handled = true;
        // The low word of lp carries the mouse message; only a left-button release toggles the
        // window.
        if (LOWORD(lp) == WM_LBUTTONUP) {
            // m_bHiddenInTray starts true to match the hidden start, so the first click shows the
            // window.
            if (m_bHiddenInTray) {
                ShowWindow(hwnd(), SW_SHOW);
                SetForegroundWindow(hwnd());
                m_bHiddenInTray = false;
            } else {
                ShowWindow(hwnd(), SW_HIDE);
                m_bHiddenInTray = true;
            }
        }
        return 0;
    }
    if (msg == WM_CTLCOLORSTATIC) {
        HDC dc = reinterpret_cast<HDC>(wp);
        HWND ctl = reinterpret_cast<HWND>(lp);
        INT_PTR r = 0;
        *handled = WhiteBackground(msg, wp, &r);
        (void)(encryptNow_.OnCtlColor(dc, ctl) || cancelAuto_.OnCtlColor(dc, ctl) ||
               toTray_.OnCtlColor(dc, ctl));
        return r;
    }
    INT_PTR r = 0;
    *handled = WhiteBackground(msg, wp, &r);
    return r;
}

}  // namespace ui

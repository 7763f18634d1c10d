// Drives the real ulxjm.exe as a person would: starts it in a folder, finds
// its windows by class and title, types into edits, clicks buttons, answers
// message boxes and waits for the process to end. Used by the window tests,
// which run under Wine with an X display (tools/test-ui).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/win32/win.h"

namespace uitest {

inline constexpr const wchar_t* kAppTitle = L"岚栩只读加密";
inline constexpr int kWaitMs = 20000;

// A started program; the handles close with it.
class Program {
  public:
    Program() = default;
    ~Program();
    Program(Program&& other) noexcept;
    Program& operator=(Program&&) = delete;
    Program(const Program&) = delete;

    // Starts `exe` with `args` (the text after the quoted program path) in
    // `workDir`. False when CreateProcessW fails.
    bool Start(const std::wstring& exe, const std::wstring& args, const std::wstring& workDir);
    DWORD pid() const { return pid_; }
    HANDLE handle() const { return process_; }
    // Waits for the end; false on timeout. `code` gets the exit code.
    bool WaitForExit(DWORD timeoutMs, DWORD* code);
    // Ends a program a failed test left running.
    void Kill();

  private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& path() const { return path_; }  // no trailing backslash
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

// A removable drive (a "USB stick") onto a folder, for as long as the object
// lives. Under Wine only: the mount manager defines it. `letter()` is 0
// when no free letter could be had.
class FakeStick {
  public:
    explicit FakeStick(const std::wstring& folder);
    ~FakeStick();
    FakeStick(const FakeStick&) = delete;
    FakeStick& operator=(const FakeStick&) = delete;
    wchar_t letter() const { return letter_; }
    std::wstring root() const { return std::wstring(1, letter_) + L":\\"; }

  private:
    wchar_t letter_ = 0;
};

// Removes a folder tree, clearing read-only/hidden/system marks first.
void RemoveTree(const std::wstring& path);
// The folder of the running test program, with a trailing backslash.
std::wstring OwnFolder();

// Top-level visible window of `pid` with this class and title; polls until
// `timeoutMs` passes. Null when none appeared.
HWND WaitForWindow(DWORD pid, const wchar_t* cls, const std::wstring& title,
                   DWORD timeoutMs = kWaitMs);
// The program's dialog titled "岚栩只读加密".
HWND WaitForMainDialog(DWORD pid, DWORD timeoutMs = kWaitMs);
// A message box (#32770 with the static 65535) of `pid` other than `except`.
HWND WaitForMessageBox(DWORD pid, HWND except = nullptr, DWORD timeoutMs = kWaitMs);
// True when no window of `pid` titled so exists (any more) within the time.
bool WaitForWindowGone(HWND hwnd, DWORD timeoutMs = kWaitMs);
// The process owning `hwnd` (0 once the window is gone).
DWORD ProcessOf(HWND hwnd);
// Waits until process `pid` has ended: it lets go of its files only then,
// and its windows may go first.
bool WaitForProcessGone(DWORD pid, DWORD timeoutMs = kWaitMs);
// A shown top-level window of `pid` of class `cls` whatever its title: an
// open menu ("#32768") or a shown tip ("tooltips_class32").
HWND WaitForPopup(DWORD pid, const wchar_t* cls, DWORD timeoutMs = kWaitMs);

// Polls `pred` until it holds; false when `timeoutMs` passed first.
template <class Pred>
bool WaitUntil(Pred pred, DWORD timeoutMs = kWaitMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!pred()) {
        if (GetTickCount64() >= end) return false;
        Sleep(50);
    }
    return true;
}

std::wstring WindowText(HWND hwnd);
std::wstring ItemText(HWND dlg, int id);
bool HasItem(HWND dlg, int id);
bool IsItemVisible(HWND dlg, int id);
void SetItemText(HWND dlg, int id, const std::wstring& text);
// Posted, not sent: the handler may open a modal box and would block us.
void ClickButton(HWND dlg, int id);
std::wstring MessageBoxText(HWND box);
// Clicks the box's button `id` (IDOK, IDYES, IDNO ...).
void AnswerMessageBox(HWND box, int id);
// Waits for the next message box of `pid` other than `except`, answers it
// with `button` and returns its text ("<no message>" when none came).
std::wstring AnswerNextBox(DWORD pid, HWND except, int button = IDOK);

// True when the runner (tools/test-ui) gave the tests a display (ULX_UI=1).
bool HaveDisplay();

// Asks the runner (tools/test-ui) for a screenshot of the whole screen named
// `name`.png. Does nothing when no runner listens (ULX_SHOT_DIR unset).
void Screenshot(const std::wstring& name);

// Waits until the thread of `hwnd` has handled everything queued before
// this call, painting included: the nearest window up its parent and owner
// chain built on the program's dialog base (src/ui/dialog.h) acknowledges a
// marker posted behind it. A window of another program (Explorer) has its
// sent messages and painting done instead. False when nothing acknowledged
// in time.
[[nodiscard]] bool Settle(HWND hwnd);

// ---- Files and settings as the tests look at them

using Files = std::map<std::wstring, std::string>;
// The whole content of a file; "<missing>" when it cannot be read.
std::string FileBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& bytes);
// Every file below `dir` by its relative path ("a\b.txt").
Files ReadTree(const std::wstring& dir);
// Every object below `dir` (folders too): relative path -> attributes, size.
using Entries = std::map<std::wstring, std::pair<DWORD, ULONGLONG>>;
Entries ListTree(const std::wstring& dir);

// The program's registry profile.
inline constexpr const wchar_t* kProfileKey = L"Software\\ulxjm\\岚栩只读加密";
std::wstring ProfileString(const wchar_t* name);  // "<absent>" when absent
DWORD ProfileInt(const wchar_t* name, DWORD def = 0xFFFFFFFF);

}  // namespace uitest

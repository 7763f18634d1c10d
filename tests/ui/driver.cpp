/*
 * Test-side helpers that drive a program under Wine from outside its process. Program starts and
 * stops it, and the Wait functions poll the window list every 50 ms until a window of that process
 * id matches or the time runs out. The text and click helpers then work on the dialog handle
 * found. Settle waits until a window has handled everything sent before it. Screenshot hands off
 * to the outside runner through request and done files. The file, tree and registry readers give
 * back results to compare, and TempDir and FakeStick each create a folder or drive letter and
 * remove it when destroyed.
 */
#include "ui/driver.h"

#include <winioctl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text.h"
#include "ui/dialog.h"

namespace uitest {
namespace {

// Filters for FindProc. A null title accepts any title, and except is one window to skip, such as
// a message box already answered.
struct FindArgs {
    DWORD pid;
    const wchar_t* cls;
    const std::wstring* title;
    HWND except;
    bool wantMessageBox;
    HWND found;
};

// Class names longer than the 256-character buffer are cut short, so they would not match.
std::wstring ClassName(HWND hwnd) {
    wchar_t buf[256] = {};
    GetClassNameW(hwnd, buf, 256);
    return buf;
}

// Returning FALSE ends EnumWindows at the first window that passes every filter. The class compare
// is exact and case-sensitive, and a dialog counts as a message box only when it has a child with
// id 0xFFFF, the child MessageBoxText reads.
BOOL CALLBACK FindProc(HWND hwnd, LPARAM lp) {
    auto* a = reinterpret_cast<FindArgs*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != a->pid || hwnd == a->except || !IsWindowVisible(hwnd)) return TRUE;
    if (ClassName(hwnd) != a->cls) return TRUE;
    if (a->title && WindowText(hwnd) != *a->title) return TRUE;
    if (a->wantMessageBox && !GetDlgItem(hwnd, 0xFFFF)) return TRUE;
    a->found = hwnd;
    return FALSE;
}

// found is cleared before each pass. The window list is read before the deadline is checked, so a
// timeout of 0 still gets one full pass.
HWND Poll(FindArgs args, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        args.found = nullptr;
        EnumWindows(&FindProc, reinterpret_cast<LPARAM>(&args));
        if (args.found) return args.found;
        if (GetTickCount64() >= end) return nullptr;
        Sleep(50);
    }
}

// Gives an empty string both when the variable is unset and when its value needs 1024 or more
// characters, since GetEnvironmentVariableW then returns the size it needs.
std::wstring EnvVar(const wchar_t* name) {
    wchar_t buf[1024] = {};
    DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

}  // namespace

Program::~Program() {
    if (process_) CloseHandle(process_);
}

// The moved-from object is emptied so that its destructor does not close the handle now held here.
Program::Program(Program&& other) noexcept : process_(other.process_), pid_(other.pid_) {
    other.process_ = nullptr;
    other.pid_ = 0;
}

bool Program::Start(const std::wstring& exe, const std::wstring& args,
                    const std::wstring& workDir) {
    // The executable is quoted so that a path with spaces stays one argument. CreateProcessW may
    // write into the command line, so it gets cmd.data() and not a const string.
    std::wstring cmd = L"\"" + exe + L"\"";
    if (!args.empty()) cmd += L" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // Just after a run of the same file ended, or the file was copied over,
    // Wine may refuse the start for a moment: tried again for up to 5 s.
    for (int attempt = 0;; ++attempt) {
        if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           workDir.empty() ? nullptr : workDir.c_str(), &si, &pi))
            break;
        const DWORD error = GetLastError();
        // Attempts 0 to 49 each sleep 100 ms after failing, so the 51st failure, after about 5 s,
        // reports the last error and gives up.
        if (attempt == 50) {
            std::fprintf(stderr, "cannot start %s: error %lu\n", plat::ToUtf8(exe).c_str(),
                         static_cast<unsigned long>(error));
            return false;
        }
        Sleep(100);
    }
    // Only the process handle is kept; the thread handle is not used.
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    return true;
}

bool Program::WaitForExit(DWORD timeoutMs, DWORD* code) {
    // Returns false both when there is no process and when it is still running at the timeout.
    // code is filled only after a real exit.
    if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
    if (code) GetExitCodeProcess(process_, code);
    return true;
}

void Program::Kill() {
    // Only a process still running is terminated, with exit code 99. The wait of up to 5 s lets it
    // be gone before files it held are touched.
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 5000);
    }
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    wchar_t tmp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, tmp);
    std::wstring base = tmp;
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    // Wine reuses small process ids from one test to the next: the time
    // keeps a later test from making a folder of the same name, which a
    // drive letter an earlier test left behind would still name.
    const std::wstring stamp = std::to_wstring(GetTickCount64());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Gives names such as ulxui-1234-567890-1 in the temp folder. The counter is shared by
        // every TempDir in this process, so two in the same tick still differ.
        path_ = base + L"ulxui-" + std::to_wstring(GetCurrentProcessId()) + L"-" + stamp + L"-" +
                std::to_wstring(++counter);
        if (CreateDirectoryW(path_.c_str(), nullptr)) return;
    }
    // After 100 failed tries the path is cleared, so the destructor removes nothing.
    path_.clear();
}

TempDir::~TempDir() {
    if (!path_.empty()) RemoveTree(path_);
}

// Attributes are reset first so that read-only files and folders can be deleted. Contents are
// removed depth-first before the folder itself, and failures are ignored.
void RemoveTree(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

std::wstring OwnFolder() {
    wchar_t buf[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring p = buf;
    // Keeps the trailing backslash. With no backslash, rfind gives npos, and npos + 1 wraps to 0,
    // so the result is empty.
    return p.substr(0, p.rfind(L'\\') + 1);
}

HWND WaitForWindow(DWORD pid, const wchar_t* cls, const std::wstring& title, DWORD timeoutMs) {
    return Poll(FindArgs{pid, cls, &title, nullptr, false, nullptr}, timeoutMs);
}

HWND WaitForMainDialog(DWORD pid, DWORD timeoutMs) {
    // FindWindowW as a person's tool would, then make sure it is this
    // program's window and not a leftover of another test.
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        for (HWND h = FindWindowExW(nullptr, nullptr, L"#32770", kAppTitle); h;
             h = FindWindowExW(nullptr, h, L"#32770", kAppTitle)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            // The missing 0xFFFF child keeps a message box that has the same title from being
            // taken for the main dialog.
            if (owner == pid && IsWindowVisible(h) && !GetDlgItem(h, 0xFFFF)) return h;
        }
        if (GetTickCount64() >= end) return nullptr;
        Sleep(50);
    }
}

HWND WaitForMessageBox(DWORD pid, HWND except, DWORD timeoutMs) {
    return Poll(FindArgs{pid, L"#32770", nullptr, except, true, nullptr}, timeoutMs);
}

HWND WaitForPopup(DWORD pid, const wchar_t* cls, DWORD timeoutMs) {
    struct Args {
        DWORD pid;
        const wchar_t* cls;
        HWND found;
    } args{pid, cls, nullptr};
    // Unlike Poll, the class compare here ignores case and the title is not checked. The lambda
    // stops enumeration at the first match, and WaitUntil repeats it until found is set.
    WaitUntil(
        [&] {
            EnumWindows(
                [](HWND h, LPARAM lp) -> BOOL {
                    auto* a = reinterpret_cast<Args*>(lp);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(h, &owner);
                    wchar_t c[64] = {};
                    GetClassNameW(h, c, 64);
                    if (owner == a->pid && IsWindowVisible(h) && _wcsicmp(c, a->cls) == 0) {
                        a->found = h;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&args));
            return args.found != nullptr;
        },
        timeoutMs);
    return args.found;
}

bool WaitForWindowGone(HWND hwnd, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (IsWindow(hwnd)) {
        if (GetTickCount64() >= end) return false;
        Sleep(50);
    }
    return true;
}

DWORD ProcessOf(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

bool WaitForProcessGone(DWORD pid, DWORD timeoutMs) {
    // Opening the process by id first means the wait below is tied to that exact process.
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;  // already gone
    const bool gone = WaitForSingleObject(h, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(h);
    return gone;
}

std::wstring WindowText(HWND hwnd) {
    // WM_GETTEXT reaches into the other process; GetWindowTextW would not
    // for its controls.
    LRESULT n = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
    // One extra character for the terminator WM_GETTEXT writes. The string is then cut to the
    // count actually copied, which is empty if the message failed.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(n));
    return text;
}

std::wstring ItemText(HWND dlg, int id) {
    HWND item = GetDlgItem(dlg, id);
    return item ? WindowText(item) : std::wstring();
}

bool HasItem(HWND dlg, int id) {
    return GetDlgItem(dlg, id) != nullptr;
}

bool IsItemVisible(HWND dlg, int id) {
    HWND item = GetDlgItem(dlg, id);
    return item && IsWindowVisible(item);
}

void SetItemText(HWND dlg, int id, const std::wstring& text) {
    HWND item = GetDlgItem(dlg, id);
    if (item) SendMessageW(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void ClickButton(HWND dlg, int id) {
    HWND item = GetDlgItem(dlg, id);
    // Posted rather than sent, so the test does not block while a click handler runs a modal box
    // of its own.
    if (item) PostMessageW(item, BM_CLICK, 0, 0);
}

std::wstring MessageBoxText(HWND box) {
    return ItemText(box, 0xFFFF);
}

void AnswerMessageBox(HWND box, int id) {
    ClickButton(box, id);
}

bool Settle(HWND hwnd) {
    HWND acknowledges = hwnd;
    // Walks up through parents and owners until it reaches a window carrying the barrier property,
    // which marks it as one that answers BarrierMessage.
    while (acknowledges && !GetPropW(acknowledges, ui::kBarrierProp))
        acknowledges = GetParent(acknowledges);  // the owner, for a top-level window
    if (!acknowledges) {
        // A sent message returns once the window's thread has got that far.
        DWORD_PTR ignored = 0;
        // With no such window, a WM_NULL sent with a timeout and a forced repaint of the window
        // and all its children are the best available sign that the window is idle.
        return SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kWaitMs, &ignored) &&
               RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    // 1 only says the window acknowledges: tokens start above it.
    static std::atomic<uintptr_t> lastToken{1};
    // Tokens come from a counter shared by every call, so each wait looks for a value no earlier
    // barrier set; the first is 2. The wait ends when the window's property reads back this exact
    // token.
    const uintptr_t token = ++lastToken;
    if (!PostMessageW(acknowledges, ui::BarrierMessage(), token, 0)) return false;
    return WaitUntil([&] {
        return reinterpret_cast<uintptr_t>(GetPropW(acknowledges, ui::kBarrierProp)) == token;
    });
}

void Screenshot(const std::wstring& name) {
    std::wstring dir = EnvVar(L"ULX_SHOT_DIR");
    if (dir.empty()) return;
    // The runner passes a Unix path; Wine shows the Unix root as Z:.
    if (dir[0] == L'/') {
        for (auto& c : dir)
            if (c == L'/') c = L'\\';
        // For example, /tmp/shots becomes Z:\tmp\shots.
        dir = L"Z:" + dir;
    }
    const std::wstring req = dir + L"\\" + name + L".req";
    const std::wstring done = dir + L"\\" + name + L".done";
    // A .done left over from an earlier shot is deleted first, so it cannot end this wait at once.
    // The empty .req asks the runner for the shot, and the loop waits up to 15 s for .done to
    // appear.
    DeleteFileW(done.c_str());
    HANDLE h = CreateFileW(req.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    CloseHandle(h);
    const ULONGLONG end = GetTickCount64() + 15000;
    while (GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < end)
        Sleep(50);
    DeleteFileW(done.c_str());
}

std::string FileBytes(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    // The marker lets a missing file show up in a compare as a value rather than as empty content.
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) bytes.append(buf, got);
    CloseHandle(h);
    return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates an existing file. The result is true only if every byte was written.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const bool ok =
        WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == bytes.size();
    CloseHandle(h);
    return ok;
}

namespace {
void ListInto(const std::wstring& dir, const std::wstring& rel, Entries* out) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring r = rel.empty() ? name : rel + L"\\" + name;
        (*out)[r] = {fd.dwFileAttributes, (ULONGLONG(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow};
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ListInto(dir + L"\\" + name, r, out);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}
}  // namespace

Entries ListTree(const std::wstring& dir) {
    Entries e;
    ListInto(dir, L"", &e);
    return e;
}

Files ReadTree(const std::wstring& dir) {
    Files f;
    for (const auto& [rel, info] : ListTree(dir))
        if (!(info.first & FILE_ATTRIBUTE_DIRECTORY)) f[rel] = FileBytes(dir + L"\\" + rel);
    return f;
}

std::wstring ProfileString(const wchar_t* name) {
    wchar_t buf[1024] = {};
    // The size is in bytes, with one character held back for the terminator.
    DWORD size = sizeof buf - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, kProfileKey, name, RRF_RT_REG_SZ, nullptr, buf, &size) !=
        ERROR_SUCCESS)
        return L"<absent>";
    return buf;
}

DWORD ProfileInt(const wchar_t* name, DWORD def) {
    DWORD v = 0, size = sizeof v;
    if (RegGetValueW(HKEY_CURRENT_USER, kProfileKey, name, RRF_RT_REG_DWORD, nullptr, &v, &size) !=
        ERROR_SUCCESS)
        return def;
    return v;
}

std::wstring AnswerNextBox(DWORD pid, HWND except, int button) {
    HWND box = WaitForMessageBox(pid, except);
    if (!box) return L"<no message>";
    const std::wstring text = MessageBoxText(box);
    AnswerMessageBox(box, button);
    // The text is still returned, with a marker when the box did not close.
    if (!WaitForWindowGone(box)) return text + L" <stayed>";
    return text;
}

bool HaveDisplay() {
    wchar_t flag[8] = {};
    // Only a value starting with 1 counts. A value too long for the 8-character buffer leaves it
    // empty and counts as off.
    return GetEnvironmentVariableW(L"ULX_UI", flag, 8) != 0 && flag[0] == L'1';
}

namespace {

// The mount manager's request to define a drive onto a Unix folder.
struct UnixDrive {
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDev;
    WCHAR letter;
    USHORT mountPointOffset;
    USHORT deviceOffset;
    USHORT labelOffset;
};

bool DefineStick(wchar_t letter, UINT type, const std::string& unixPath) {
    // The request is the header followed by the Unix path and its terminating zero. With an empty
    // path, mountPointOffset stays 0.
    std::string buf(sizeof(UnixDrive) + unixPath.size() + 1, '\0');
    UnixDrive head = {};
    head.size = static_cast<ULONG>(buf.size());
    head.type = type;
    head.letter = letter;
    if (!unixPath.empty()) {
        head.mountPointOffset = sizeof(UnixDrive);
        buf.replace(sizeof(UnixDrive), unixPath.size(), unixPath);
    }
    memcpy(&buf[0], &head, sizeof head);
    HANDLE mm = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (mm == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const DWORD code = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
    const BOOL ok = DeviceIoControl(mm, code, &buf[0], DWORD(buf.size()), nullptr, 0, &done, nullptr);
    CloseHandle(mm);
    return ok != FALSE;
}

}  // namespace

FakeStick::FakeStick(const std::wstring& folder) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return;
    // The name is looked up at run time, so outside Wine the lookup fails and no letter is
    // defined. The returned string is on the process heap and is freed there.
    char* name = unixName(folder.c_str());
    if (!name) return;
    const std::string path = name;
    HeapFree(GetProcessHeap(), 0, name);
    const DWORD used = GetLogicalDrives();
    // From the top, away from the letters the program maps.
    for (wchar_t l = L'S'; l >= L'K'; --l) {
        if (used & (1u << (l - L'A'))) continue;
        if (DefineStick(l, DRIVE_REMOVABLE, path)) letter_ = l;
        break;
    }
}

FakeStick::~FakeStick() {
    // Sends the same request for the letter with DRIVE_NO_ROOT_DIR and no path, only when a letter
    // was assigned.
    if (letter_) (void)DefineStick(letter_, DRIVE_NO_ROOT_DIR, "");
}

}  // namespace uitest

/*
 * Windows helpers shared by the encrypt-side windows. They cover colouring handlers, message boxes
 * for the start prompts and for worker passes, and a web page opener with a registry fallback.
 * There are also a folder browser, the Windows folder, rich edit text and a search for files
 * another program holds open. Most are free functions over the Win32 API; WinPassUi depends on its
 * owner window answering BoxRequestMessage.
 */
#include "ui/win_helpers.h"

#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "app/globals.h"
#include "ui/dialog.h"

namespace ui {

// Each handled message gets the stock white brush, which the system owns, so nothing needs
// deleting. SetBkColor makes the text cells drawn on that DC white as well.
bool WhiteBackground(UINT msg, WPARAM wp, INT_PTR* result) {
    switch (msg) {
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            HDC dc = reinterpret_cast<HDC>(wp);
            SetBkColor(dc, RGB(255, 255, 255));
            *result = reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
            return true;
        }
        default:
            return false;
    }
}

// Icon::None and any unlisted value map to 0, a box with no icon.
UINT IconFlags(logic::Icon icon) {
    switch (icon) {
        case logic::Icon::Exclamation:
            return MB_ICONEXCLAMATION;
        case logic::Icon::Question:
            return MB_ICONQUESTION;
        case logic::Icon::Info:
            return MB_ICONINFORMATION;
        case logic::Icon::None:
            break;
    }
    return 0;
}

void WindowPrompts::Message(const std::wstring& text, logic::Icon icon) {
    MessageBoxApp(owner_, text, MB_OK | IconFlags(icon));
}

bool WindowPrompts::AskYesNo(const std::wstring& text) {
    return MessageBoxApp(owner_, text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void WindowPrompts::FocusPassword() {
    SetFocus(GetDlgItem(owner_, passwordId_));
}

void WinPassUi::ShowMessage(const std::wstring& text, engine::MessageIcon icon) {
    UINT flags = MB_OK | MB_SETFOREGROUND;
    if (icon == engine::MessageIcon::Exclamation) flags |= MB_ICONEXCLAMATION;
    if (icon == engine::MessageIcon::Error) flags |= MB_ICONERROR;
    // A destroyed owner cannot answer the request message, so the box is shown unowned and
    // top-most instead.
    if (!IsWindow(owner_)) {
        // No window left to stand over: the word is still said.
        MessageBoxW(nullptr, text.c_str(), app::kAppTitle, flags | MB_TOPMOST);
        return;
    }
    // A request on this stack frame is enough, because SendMessageW returns only after the owner
    // has handled it.
    BoxRequest request = {&text, flags};
    // On the owner's thread this is a plain call; from a worker it waits
    // until the user has read the box.
    SendMessageW(owner_, BoxRequestMessage(), 0, reinterpret_cast<LPARAM>(&request));
}

namespace {

// Reads a key's default value. The size is in bytes and leaves room for one terminating character.
// Any failure, including a value longer than the buffer, gives an empty string.
std::wstring RegDefault(HKEY root, const std::wstring& sub) {
    wchar_t buf[MAX_PATH + 1] = {};
    DWORD size = sizeof(buf) - sizeof(wchar_t);
    if (RegGetValueW(root, sub.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) !=
        ERROR_SUCCESS)
        return {};
    return buf;
}

}  // namespace

bool OpenWebPage(const std::wstring& url) {
    HINSTANCE r = ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32.
    if (reinterpret_cast<INT_PTR>(r) > 32) return true;
    const std::wstring progId = RegDefault(HKEY_CLASSES_ROOT, L".htm");
    if (progId.empty()) return false;
    std::wstring command = RegDefault(HKEY_CLASSES_ROOT, progId + L"\\shell\\open\\command");
    if (command.empty()) return false;
    // The file placeholder and everything after it are cut, trying the quoted form first. Example:
    // the command "C:\b\browser.exe" -x "%1" becomes "C:\b\browser.exe" -x, and then a space and
    // the address are appended.
    size_t cut = command.find(L"\"%1\"");
    if (cut == std::wstring::npos) cut = command.find(L"%1");
    if (cut != std::wstring::npos) command.resize(cut);
    command += L" " + url;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets a writable copy with a
    // terminator.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return false;
    // Both handles are closed at once; the started browser is not waited on.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

std::wstring WindowsDir() {
    wchar_t buf[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    std::wstring dir(buf, n);
    while (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
    return dir;
}

std::wstring RichEditText(HWND edit) {
    // Codepage 1200 asks for UTF-16, and GTL_USECRLF counts each line end as two characters. The
    // length therefore matches what EM_GETTEXTEX returns with GT_USECRLF.
    GETTEXTLENGTHEX len = {GTL_USECRLF | GTL_NUMCHARS, 1200};
    const LRESULT n = SendMessageW(edit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&len), 0);
    if (n <= 0) return {};
    // The extra character holds the terminator the control writes; the string is then cut to the
    // count returned.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    GETTEXTEX get = {};
    get.cb = static_cast<DWORD>((text.size()) * sizeof(wchar_t));
    get.flags = GT_USECRLF;
    get.codepage = 1200;
    const LRESULT got = SendMessageW(edit, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                                     reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

bool FileHeld(const std::wstring& path) {
    // Share mode 0 asks for exclusive access, which fails while another handle is open without
    // sharing.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    // Only sharing and lock violations count as held, so a missing file or denied access gives
    // false.
    return GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_LOCK_VIOLATION;
}

namespace {

void CollectHeld(const std::wstring& dir, const std::wstring& rel, size_t limit,
                 std::vector<std::wstring>* held) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    // The limit is checked after each entry, so a recursive call that reaches it also ends every
    // level above it.
    do {
        const std::wstring name = fd.cFileName;
        // A continue in this do-while still runs the loop condition, so the limit check and the
        // next entry follow.
        if (name == L"." || name == L"..") continue;
        const std::wstring path = dir + L"\\" + name;
        const std::wstring sub = rel.empty() ? name : rel + L"\\" + name;
        // Reparse points are skipped, so junctions and links are not followed out of the tree or
        // round in loops.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        // Directories are searched depth first, with paths relative to `dir` built up, as in
        // sub\file.txt.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CollectHeld(path, sub, limit, held);
        else if (FileHeld(path))
            held->push_back(sub);
    } while (held->size() < limit && FindNextFileW(h, &fd));
    FindClose(h);
}

}  // namespace

std::vector<std::wstring> HeldFilesBelow(const std::wstring& dir, size_t limit) {
    std::vector<std::wstring> held;
    CollectHeld(dir, L"", limit, &held);
    return held;
}

// A cancelled dialog, or a pick with no file-system path, gives an empty string. A returned item
// list is freed in either case.
std::wstring BrowseForFolder(HWND owner, const wchar_t* title) {
    BROWSEINFOW bi = {};
    bi.hwndOwner = owner;
    bi.lpszTitle = title;
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
    if (!pidl) return {};
    wchar_t path[MAX_PATH] = {};
    const bool ok = SHGetPathFromIDListW(pidl, path);
    CoTaskMemFree(pidl);
    return ok ? std::wstring(path) : std::wstring();
}

}  // namespace ui

// Process, folder, drive, time and shell services of Windows.
#include "platform/env.h"
#include "platform/win32/win.h"
// After windows.h:
#include <shellapi.h>
#include <shlobj.h>

namespace plat {
namespace {

// Appends a backslash unless the path is empty or already ends with one, so an empty result from a
// failed call stays empty; "C:\Temp" becomes "C:\Temp\".
std::wstring WithBackslash(std::wstring path) {
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
}

// Calls `get(buffer, size)` with a growing buffer, as the Win32 calls that
// return the needed size do.
template <typename Get>
std::wstring GrowingCall(Get get) {
    // These calls return the characters written, without the terminating null, when the buffer
    // fits, and the needed size, with the null, when it does not. So a result below the buffer
    // size is a finished path.
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = get(buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        // For example, a 300-character temp path first returns 301, so the buffer grows to 302 and
        // the second call fits.
        buf.resize(n + 1);
    }
}

}  // namespace

std::wstring ModulePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        // A buffer that is too small makes GetModuleFileNameW truncate the path and return the
        // buffer size, not the needed size. Hence the size doubles: 260, 520, 1040 and so on,
        // until the result comes in below it.
        buf.resize(buf.size() * 2);
    }
}

std::wstring CommandLine() {
    return GetCommandLineW();
}

std::wstring CurrentDir() {
    // GetCurrentDirectoryW takes the length first, so the lambda swaps the arguments into
    // GrowingCall's order.
    return GrowingCall([](wchar_t* b, DWORD n) { return GetCurrentDirectoryW(n, b); });
}

bool SetCurrentDir(const std::wstring& dir) {
    return SetCurrentDirectoryW(dir.c_str()) != FALSE;
}

std::wstring TempDir() {
    return WithBackslash(GrowingCall([](wchar_t* b, DWORD n) { return GetTempPathW(n, b); }));
}

std::wstring SystemDir() {
    return WithBackslash(GrowingCall(
        [](wchar_t* b, DWORD n) { return static_cast<DWORD>(GetSystemDirectoryW(b, n)); }));
}

std::wstring UserAppDataDir() {
    wchar_t buf[MAX_PATH] = {};
    // The buffer must hold MAX_PATH characters. FALSE asks for the folder not to be created when
    // it is missing.
    if (!SHGetSpecialFolderPathW(nullptr, buf, CSIDL_APPDATA, FALSE)) return {};
    std::wstring dir = buf;
    while (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
    return dir;
}

std::vector<std::wstring> UserStartFolders() {
    std::vector<std::wstring> out;
    auto add = [&out](std::wstring dir) {
        while (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
        if (!dir.empty()) out.push_back(dir);
    };
    // A folder the shell cannot give is skipped rather than added as an empty entry.
    for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROFILE}) {
        wchar_t buf[MAX_PATH] = {};
        if (SHGetSpecialFolderPathW(nullptr, buf, csidl, FALSE)) add(buf);
    }
    PWSTR downloads = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &downloads))) add(downloads);
    // The string is freed whether or not the call succeeded; CoTaskMemFree accepts null.
    CoTaskMemFree(downloads);
    return out;
}

std::vector<DriveInfo> LogicalDrives() {
    std::vector<DriveInfo> drives;
    // With a zero buffer the call returns the size needed, with the terminating nulls. The answer
    // is a list such as "C:\", "D:\", each ended by a null, with one more null at the end, where
    // the loop stops.
    DWORD n = GetLogicalDriveStringsW(0, nullptr);
    if (n == 0) return drives;
    std::wstring buf(n + 1, L'\0');
    n = GetLogicalDriveStringsW(static_cast<DWORD>(buf.size()), buf.data());
    for (const wchar_t* p = buf.c_str(); *p; p += wcslen(p) + 1) {
        DriveInfo d;
        d.root = p;
        // The Win32 drive type code is cast as it stands.
        d.type = static_cast<DriveType>(GetDriveTypeW(p));
        if (d.type == DriveType::Removable) {
            // An empty slot fails here; no "insert a disk" box may appear.
            const UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
            d.hasMedia = GetVolumeInformationW(p, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                               0) != FALSE;
            // The error mode is process-wide, so the earlier mode is restored at once.
            SetErrorMode(old);
        }
        drives.push_back(std::move(d));
    }
    return drives;
}

DriveType GetDriveType(const std::wstring& root) {
    return static_cast<DriveType>(GetDriveTypeW(root.c_str()));
}

std::wstring DriveRootOf(const std::wstring& path) {
    wchar_t buf[MAX_PATH + 1] = {};
    if (GetVolumePathNameW(path.c_str(), buf, MAX_PATH)) return WithBackslash(buf);
    // This fallback handles a path the volume lookup refuses: "D:\a\b" still gives "D:\". Anything
    // without a drive letter gives an empty string.
    if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2) + L"\\";
    return {};
}

OsVersion GetOsVersion() {
    OsVersion v;
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // On failure the result keeps ok false.
    if (!GetVersionExW(&info)) return v;
#pragma GCC diagnostic pop
    v.ok = true;
    v.platformId = info.dwPlatformId;
    v.major = info.dwMajorVersion;
    v.minor = info.dwMinorVersion;
    v.servicePack = info.szCSDVersion;
    return v;
}

bool FileTimeToLocal(FileTime t, LocalTime* out) {
    FILETIME ft;
    // FILETIME holds the 64-bit count of 100-nanosecond ticks as two 32-bit halves.
    ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&ft, &utc)) return false;
    // The time zone rules of that date, not of today.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
    out->year = local.wYear;
    out->month = local.wMonth;
    out->day = local.wDay;
    out->hour = local.wHour;
    out->minute = local.wMinute;
    out->second = local.wSecond;
    return true;
}

FileTime NowFileTime() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<FileTime>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

uint64_t TickMs() {
    // Milliseconds since the system started, in 64 bits, so the count does not wrap the way the
    // 32-bit tick count does.
    return GetTickCount64();
}

bool ShellOpen(const std::wstring& path) {
    HINSTANCE r = ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a value above 32 on success and an error code of 32 or less on
    // failure.
    return reinterpret_cast<INT_PTR>(r) > 32;
}

namespace {
LONG WINAPI EndWithoutReport(EXCEPTION_POINTERS*) {
    // Exit code 3, with no crash report or dialog.
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}
}  // namespace

void KeepSecretsOutOfDumps() {
    // These modes apply to the whole process and stay set after this call.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // wer.dll is not on every system (nor every Wine): asked for at run time.
    if (HMODULE wer = LoadLibraryW(L"wer.dll")) {
        using Exclude = HRESULT(WINAPI*)(PCWSTR, BOOL);
        auto exclude = reinterpret_cast<Exclude>(
            reinterpret_cast<void*>(GetProcAddress(wer, "WerAddExcludedApplication")));
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        // A result equal to MAX_PATH means the path was cut short, so it is not passed on. FALSE
        // excludes the application for this user only.
        if (exclude && n > 0 && n < MAX_PATH) (void)exclude(path, FALSE);
    }
    SetUnhandledExceptionFilter(EndWithoutReport);
}

}  // namespace plat

// The Windows file system: each call is the Win32 call the interface names.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/fs.h"
#include "platform/win32/win.h"

#include <winioctl.h>

namespace plat {
namespace {

FileTime FromFt(const FILETIME& ft) {
    return (static_cast<FileTime>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME ToFt(FileTime t) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    return ft;
}

class Win32File final : public File {
  public:
    explicit Win32File(HANDLE h) : h_(h) {}
    ~Win32File() override { CloseHandle(h_); }
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    bool Read(void* buf, uint32_t len, uint32_t* done) override {
        DWORD n = 0;
        BOOL ok = ReadFile(h_, buf, len, &n, nullptr);
        if (done) *done = n;
        return ok != FALSE;
    }
    bool ReadAt(uint64_t offset, void* buf, uint32_t len, uint32_t* done) override {
        // A synchronous handle moves its position on a read with an offset:
        // put it back, so ReadAt leaves Read's position as it was.
        LARGE_INTEGER zero{}, here{};
        if (!SetFilePointerEx(h_, zero, &here, FILE_CURRENT)) return false;
        OVERLAPPED o{};
        o.Offset = DWORD(offset);
        o.OffsetHigh = DWORD(offset >> 32);
        DWORD n = 0;
        BOOL ok = ReadFile(h_, buf, len, &n, &o);
        const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
        if (done) *done = n;
        (void)SetFilePointerEx(h_, here, nullptr, FILE_BEGIN);
        if (err == ERROR_HANDLE_EOF) return true;
        ::SetLastError(err);
        return ok != FALSE;
    }
    bool Write(const void* buf, uint32_t len, uint32_t* done) override {
        DWORD n = 0;
        BOOL ok = WriteFile(h_, buf, len, &n, nullptr);
        if (done) *done = n;
        return ok != FALSE;
    }
    bool Seek(int64_t offset, int whence, uint64_t* newPos) override {
        DWORD method = whence == 1 ? FILE_CURRENT : whence == 2 ? FILE_END : FILE_BEGIN;
        LARGE_INTEGER dist, pos;
        dist.QuadPart = offset;
        if (!SetFilePointerEx(h_, dist, &pos, method)) return false;
        if (newPos) *newPos = static_cast<uint64_t>(pos.QuadPart);
        return true;
    }
    bool Size(uint64_t* size) override {
        LARGE_INTEGER s;
        if (!GetFileSizeEx(h_, &s)) return false;
        *size = static_cast<uint64_t>(s.QuadPart);
        return true;
    }
    bool Truncate() override { return SetEndOfFile(h_) != FALSE; }
    bool GetTimes(FileTimes* times) override {
        FILETIME c, a, w;
        if (!GetFileTime(h_, &c, &a, &w)) return false;
        times->creation = FromFt(c);
        times->lastAccess = FromFt(a);
        times->lastWrite = FromFt(w);
        return true;
    }
    bool SetTimes(const FileTimes& times) override {
        // A zero time leaves that time unchanged, as a null pointer does.
        FILETIME c = ToFt(times.creation), a = ToFt(times.lastAccess), w = ToFt(times.lastWrite);
        return SetFileTime(h_, times.creation ? &c : nullptr, times.lastAccess ? &a : nullptr,
                           times.lastWrite ? &w : nullptr) != FALSE;
    }
    bool Flush() override { return FlushFileBuffers(h_) != FALSE; }

  private:
    HANDLE h_;
};

// Windows refuses to write over a READONLY file. Wine leaves that to the
// Unix permission bits, which do not stop root; checking first keeps the
// Windows behaviour in both places.
bool IsReadOnlyFile(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) ||
        !(a & FILE_ATTRIBUTE_READONLY))
        return false;
    ::SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

// A reparse point (symbolic link, junction, mount point) where a file was
// expected: never opened nor written through.
bool IsReparsePoint(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool FailLink() {
    ::SetLastError(kErrCantAccessFile);
    return false;
}

// Folders held below pinned folders.
//
// Windows has no openat: every path is looked up again from its drive. What
// it has instead are sharing modes: a folder held open without
// FILE_SHARE_DELETE cannot be renamed, removed or replaced by anybody while
// the handle lives. So below a pinned folder every folder on the way to a
// path this layer touches is opened in turn, checked to be a real folder (no
// reparse point: link, junction or mount point), and kept open. From then on
// the path leads where it led when it was checked; a folder swapped for a
// link before that is found by the check and refused (kErrCantAccessFile).
//
// Our own removal or rename of a held folder lets go of it and everything
// held below it first: the pass itself must be able to move its folders.

std::wstring Fold(std::wstring s) {
    if (!s.empty()) CharUpperBuffW(s.data(), DWORD(s.size()));
    for (wchar_t& c : s)
        if (c == L'/') c = L'\\';
    return s;
}

struct WinPinEntry {
    std::wstring root;        // the pinned folder as given, without a trailing separator
    std::wstring foldedRoot;  // Fold(WithSep(root))
    HANDLE rootHandle;
    const void* owner;
    // Folders below it held now, by Fold(path): each one's folders up to the
    // pinned one are held too, which is what makes the hold worth anything.
    std::map<std::wstring, HANDLE> held;
    // The ones held before the count was last reached: still held, for a
    // call that reached its folder through them a moment ago (on another
    // thread, or the source of a move whose target filled the count), and
    // let go when the count is reached again.
    std::map<std::wstring, HANDLE> retired;
};
// A pass works in a few folders at a time; a tree wider than this is held
// again from the top when the count is reached.
constexpr size_t kHeldFoldersPerPin = 256;
std::mutex g_pinLock;
std::vector<WinPinEntry> g_pins;
std::atomic<int> g_pinCount{0};

HANDLE HoldFolder(const std::wstring& path) {
    // FILE_LIST_DIRECTORY makes the open count in the sharing checks: an
    // open that reads no data would leave the folder free to be moved.
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsRealFolder(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void CloseHeld(WinPinEntry& e) {
    for (auto* folders : {&e.held, &e.retired}) {
        for (auto& [key, h] : *folders) CloseHandle(h);
        folders->clear();
    }
}

// The count is reached: what was held is retired, and what was retired
// before goes.
void RetireHeld(WinPinEntry& e) {
    for (auto& [key, h] : e.retired) CloseHandle(h);
    e.retired.clear();
    e.retired.swap(e.held);
}

// The pin whose folder holds `folded` (a folded path) below it, the
// deepest when pins nest. Called with g_pinLock held.
WinPinEntry* PinOver(const std::wstring& folded) {
    WinPinEntry* best = nullptr;
    for (WinPinEntry& e : g_pins)
        if (folded.size() > e.foldedRoot.size() &&
            folded.compare(0, e.foldedRoot.size(), e.foldedRoot) == 0 &&
            (!best || e.foldedRoot.size() > best->foldedRoot.size()))
            best = &e;
    return best;
}

// Holds every folder from the pin over `path` down to the folder holding
// it, and `path` itself too when `withLeaf`. True when all are held as real
// folders, or when no pin covers `path`; otherwise false with the error a
// lookup through the way would give (kErrCantAccessFile for a reparse point).
bool HoldWay(const std::wstring& path, bool withLeaf) {
    if (g_pinCount.load() == 0) return true;
    std::lock_guard<std::mutex> lock(g_pinLock);
    WinPinEntry* pin = PinOver(Fold(path));
    if (!pin) return true;
    std::vector<std::wstring> parts;
    const std::wstring rest = path.substr(pin->foldedRoot.size());
    for (size_t at = 0; at <= rest.size();) {
        size_t end = rest.find_first_of(L"\\/", at);
        if (end == std::wstring::npos) end = rest.size();
        std::wstring part = rest.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == L".") continue;
        if (part == L"..") {
            // Never back out of the pinned folder.
            ::SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        parts.push_back(std::move(part));
    }
    const size_t count = withLeaf ? parts.size() : (parts.empty() ? 0 : parts.size() - 1);
    if (pin->held.size() + count > kHeldFoldersPerPin) RetireHeld(*pin);
    std::wstring cur = pin->root;
    for (size_t k = 0; k < count; ++k) {
        cur = JoinPath(cur, parts[k]);
        std::wstring key = Fold(cur);
        if (pin->held.count(key)) continue;
        auto retired = pin->retired.find(key);
        if (retired != pin->retired.end()) {
            pin->held.emplace(std::move(key), retired->second);
            pin->retired.erase(retired);
            continue;
        }
        HANDLE h = HoldFolder(cur);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            ::SetLastError(err == ERROR_FILE_NOT_FOUND ? DWORD(ERROR_PATH_NOT_FOUND) : err);
            return false;
        }
        if (!IsRealFolder(h)) {
            BY_HANDLE_FILE_INFORMATION info;
            const bool link = GetFileInformationByHandle(h, &info) &&
                              (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
            CloseHandle(h);
            ::SetLastError(link ? DWORD(kErrCantAccessFile) : DWORD(ERROR_PATH_NOT_FOUND));
            return false;
        }
        pin->held.emplace(std::move(key), h);
    }
    return true;
}

// Lets go of `path` and every folder held below it, before this process
// removes or renames it.
void LetGo(const std::wstring& path) {
    if (g_pinCount.load() == 0) return;
    std::lock_guard<std::mutex> lock(g_pinLock);
    const std::wstring key = Fold(WithoutSep(path));
    const std::wstring below = key + L"\\";
    for (WinPinEntry& e : g_pins) {
        for (auto* folders : {&e.held, &e.retired}) {
            for (auto it = folders->lower_bound(key); it != folders->end();) {
                if (it->first != key && it->first.compare(0, below.size(), below) != 0) break;
                CloseHandle(it->second);
                it = folders->erase(it);
            }
        }
    }
}

class WinPin final : public FolderPin {
  public:
    explicit WinPin(const std::wstring& folder) {
        const std::wstring root = WithoutSep(folder);
        HANDLE h = HoldFolder(root);
        if (h == INVALID_HANDLE_VALUE) return;
        if (!IsRealFolder(h)) {
            CloseHandle(h);
            return;
        }
        std::lock_guard<std::mutex> lock(g_pinLock);
        g_pins.push_back(WinPinEntry{root, Fold(WithSep(root)), h, this, {}, {}});
        g_pinCount.fetch_add(1);
    }
    ~WinPin() override {
        std::lock_guard<std::mutex> lock(g_pinLock);
        for (auto it = g_pins.begin(); it != g_pins.end(); ++it) {
            if (it->owner != this) continue;
            CloseHeld(*it);
            CloseHandle(it->rootHandle);
            g_pins.erase(it);
            g_pinCount.fetch_sub(1);
            break;
        }
    }
};

class Win32FileSystem final : public FileSystem {
    // What was written or changed since the last sync point, for volumes
    // that cannot be flushed whole (a standard user cannot open a volume for
    // writing): those files and folders are flushed one by one instead.
    std::mutex touchedLock_;
    std::set<std::wstring> touched_;

    void Touch(const std::wstring& path, bool withParent = true) {
        std::lock_guard<std::mutex> lock(touchedLock_);
        touched_.insert(path);
        if (withParent) {
            const std::wstring parent = WithoutSep(ParentWithSep(path));
            if (!parent.empty()) touched_.insert(parent);
        }
    }
    void TouchParent(const std::wstring& path) {
        const std::wstring parent = WithoutSep(ParentWithSep(path));
        if (parent.empty()) return;
        std::lock_guard<std::mutex> lock(touchedLock_);
        touched_.insert(parent);
    }
    // FlushFileBuffers on each file and folder touched: their data and
    // their directory entries. Missing ones (moved or removed since) are
    // covered by their folders.
    bool FlushTouched() {
        std::set<std::wstring> paths;
        {
            std::lock_guard<std::mutex> lock(touchedLock_);
            paths.swap(touched_);
        }
        bool ok = true;
        DWORD firstError = ERROR_SUCCESS;
        for (const std::wstring& p : paths) {
            const DWORD a = GetFileAttributesW(p.c_str());
            if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
            const bool dir = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
            HANDLE h = CreateFileW(
                p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING,
                (dir ? FILE_FLAG_BACKUP_SEMANTICS : 0) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                // A read-only file or a folder we may not open for writing:
                // its folder's flush still carries its entry.
                continue;
            }
            if (!FlushFileBuffers(h)) {
                const DWORD err = GetLastError();
                // Folders on some file systems take no flush of their own.
                if (!(dir && (err == ERROR_ACCESS_DENIED || err == ERROR_INVALID_FUNCTION ||
                              err == ERROR_NOT_SUPPORTED))) {
                    if (ok) firstError = err;
                    ok = false;
                }
            }
            CloseHandle(h);
        }
        ::SetLastError(firstError);
        return ok;
    }

  public:
    bool ListDir(const std::wstring& dir, std::vector<DirEntry>* out) override {
        out->clear();
        if (!HoldWay(dir, true)) return false;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(JoinPath(dir, L"*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) {
            // A drive root has no "." entry: an empty root lists nothing.
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_NOT_FOUND && IsDirectory(dir)) {
                ::SetLastError(ERROR_SUCCESS);
                return true;
            }
            ::SetLastError(err);
            return false;
        }
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            DirEntry e;
            e.name = std::move(name);
            e.attributes = fd.dwFileAttributes;
            e.size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
            e.times.creation = FromFt(fd.ftCreationTime);
            e.times.lastAccess = FromFt(fd.ftLastAccessTime);
            e.times.lastWrite = FromFt(fd.ftLastWriteTime);
            out->push_back(std::move(e));
        } while (FindNextFileW(h, &fd));
        DWORD err = GetLastError();
        FindClose(h);
        if (err != ERROR_NO_MORE_FILES) {
            ::SetLastError(err);
            return false;
        }
        ::SetLastError(ERROR_SUCCESS);
        return true;
    }

    uint32_t GetAttributes(const std::wstring& path) override {
        if (!HoldWay(path, false)) return kInvalidAttributes;
        return GetFileAttributesW(path.c_str());
    }

    bool SetAttributes(const std::wstring& path, uint32_t attrs) override {
        attrs &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_DIRECTORY);
        if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
        if (!HoldWay(path, false)) return false;
        Touch(path);
        return SetFileAttributesW(path.c_str(), attrs) != FALSE;
    }

    bool CreateDir(const std::wstring& path) override {
        if (!HoldWay(path, false)) return false;
        Touch(path);
        return CreateDirectoryW(path.c_str(), nullptr) != FALSE;
    }
    bool RemoveDir(const std::wstring& path) override {
        LetGo(path);
        if (!HoldWay(path, false)) return false;
        TouchParent(path);
        return RemoveDirectoryW(path.c_str()) != FALSE;
    }
    bool Move(const std::wstring& from, const std::wstring& to) override {
        LetGo(from);
        if (!HoldWay(from, false) || !HoldWay(to, false)) return false;
        TouchParent(from);
        Touch(to);
        return MoveFileW(from.c_str(), to.c_str()) != FALSE;
    }
    bool Copy(const std::wstring& from, const std::wstring& to, bool failIfExists) override {
        // CopyFileW would copy what a source link leads to and write into
        // what a target link leads to.
        if (!HoldWay(from, false) || !HoldWay(to, false)) return false;
        if (IsReparsePoint(from)) return FailLink();
        if (IsReparsePoint(to)) {
            if (failIfExists) {
                ::SetLastError(ERROR_FILE_EXISTS);
                return false;
            }
            return FailLink();
        }
        if (!failIfExists && IsReadOnlyFile(to)) return false;
        Touch(to);
        return CopyFileW(from.c_str(), to.c_str(), failIfExists ? TRUE : FALSE) != FALSE;
    }
    bool DeleteFile(const std::wstring& path) override {
        if (!HoldWay(path, false)) return false;
        TouchParent(path);
        return DeleteFileW(path.c_str()) != FALSE;
    }

    std::unique_ptr<File> Open(const std::wstring& path, Access access,
                               Disposition disposition) override {
        DWORD want = access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
        DWORD how = OPEN_EXISTING;
        switch (disposition) {
            case Disposition::OpenExisting:
                how = OPEN_EXISTING;
                break;
            case Disposition::CreateAlways:
                how = CREATE_ALWAYS;
                break;
            case Disposition::CreateNew:
                how = CREATE_NEW;
                break;
            case Disposition::OpenAlways:
                how = OPEN_ALWAYS;
                break;
        }
        if (!HoldWay(path, false)) return nullptr;
        // A link is refused before anything is created or truncated; the
        // handle is opened on the reparse point itself and checked again,
        // in case one appeared meanwhile.
        if (IsReparsePoint(path)) {
            ::SetLastError(how == CREATE_NEW ? DWORD(ERROR_FILE_EXISTS)
                                             : DWORD(kErrCantAccessFile));
            return nullptr;
        }
        if (access != Access::Read && IsReadOnlyFile(path)) return nullptr;
        if (access != Access::Read) Touch(path);
        HANDLE h = CreateFileW(path.c_str(), want,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, how,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        const DWORD created = GetLastError();  // ERROR_ALREADY_EXISTS or not, as CreateFileW says
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(h, &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            CloseHandle(h);
            FailLink();
            return nullptr;
        }
        ::SetLastError(created);
        return std::make_unique<Win32File>(h);
    }

    // ACLs come from the folder a file is created in; there are no
    // permission bits to carry over or to narrow.
    bool CopyAccess(const std::wstring&, const std::wstring&) override { return true; }
    bool RestrictToOwner(const std::wstring&) override { return true; }

    bool Concurrent() const override { return true; }

    bool QueryVolume(const std::wstring& path, VolumeState* out) override {
        wchar_t root[MAX_PATH + 1];
        if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH)) return false;
        DWORD flags = 0;
        wchar_t format[MAX_PATH + 1] = {};
        if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, format, MAX_PATH))
            return false;
        ULARGE_INTEGER avail = {};
        if (!GetDiskFreeSpaceExW(root, &avail, nullptr, nullptr)) return false;
        out->readOnly = (flags & FILE_READ_ONLY_VOLUME) != 0;
        out->freeBytes = avail.QuadPart;
        const std::wstring name = format;
        if (name == L"FAT" || name == L"FAT12" || name == L"FAT16" || name == L"FAT32" ||
            name == L"exFAT")
            out->format = Format::FatFamily;
        else if (name == L"NTFS" || name == L"ReFS")
            out->format = Format::Other;
        return true;
    }

    bool StorageStart(const std::wstring& path, uint64_t* start) override {
        HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        STARTING_VCN_INPUT_BUFFER in = {};
        union {
            RETRIEVAL_POINTERS_BUFFER map;
            char room[sizeof(RETRIEVAL_POINTERS_BUFFER) + 16];
        } out = {};
        DWORD got = 0;
        // One extent is enough: more gives ERROR_MORE_DATA with the first filled in.
        const BOOL ok = DeviceIoControl(h, FSCTL_GET_RETRIEVAL_POINTERS, &in, sizeof(in), &out,
                                        sizeof(out), &got, nullptr);
        const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
        CloseHandle(h);
        // Cluster 0 of the data area holds the root folder on FAT32 and the
        // allocation bitmap on exFAT, never a file; Wine answers 0 for
        // every file. A sparse run has no cluster (-1).
        if (!(ok || err == ERROR_MORE_DATA) || out.map.ExtentCount < 1 ||
            out.map.Extents[0].Lcn.QuadPart <= 0)
            return false;
        // In clusters; every path compared lies on one volume.
        *start = uint64_t(out.map.Extents[0].Lcn.QuadPart);
        return true;
    }

    bool SyncVolume(const std::wstring& path) override {
        wchar_t root[MAX_PATH + 1];
        if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH)) return false;
        // Only a drive letter names a volume device; on a network share
        // the files themselves are flushed to the server.
        if (!(root[0] && root[1] == L':')) return FlushTouched();
        const std::wstring device = std::wstring(L"\\\\.\\") + root[0] + L":";
        // Opening a volume for writing needs administrator rights, and some
        // volumes (Wine's among them) cannot be flushed as a whole. Then
        // every file and folder touched since the last sync is flushed by
        // itself: the most a standard user can do.
        auto cannotFlushHere = [](DWORD err) {
            return err == ERROR_ACCESS_DENIED || err == ERROR_INVALID_FUNCTION ||
                   err == ERROR_NOT_SUPPORTED;
        };
        HANDLE h =
            CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (cannotFlushHere(err)) return FlushTouched();
            ::SetLastError(err);
            return false;
        }
        BOOL ok = FlushFileBuffers(h);
        DWORD err = GetLastError();
        CloseHandle(h);
        if (!ok) {
            if (cannotFlushHere(err)) return FlushTouched();
            ::SetLastError(err);
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(touchedLock_);
            touched_.clear();
        }
        ::SetLastError(ERROR_SUCCESS);
        return true;
    }

    std::wstring LongPathName(const std::wstring& path) override {
        if (!HoldWay(path, false)) return {};
        DWORD n = GetLongPathNameW(path.c_str(), nullptr, 0);
        if (n == 0) return {};
        std::wstring out(n, L'\0');
        n = GetLongPathNameW(path.c_str(), out.data(), n);
        if (n == 0 || n >= out.size()) return {};
        out.resize(n);
        return out;
    }
};

}  // namespace

void KeepAccessTimes() {}

FileSystem& OsFileSystem() {
    static Win32FileSystem fs;
    return fs;
}

std::wstring FollowLink(const std::wstring& path) {
    if (!IsReparsePoint(path)) return path;
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    std::wstring out(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), VOLUME_NAME_DOS);
    if (n >= out.size()) {
        out.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), VOLUME_NAME_DOS);
    }
    CloseHandle(h);
    if (n == 0 || n >= out.size()) return path;
    out.resize(n);
    // "\\?\C:\x" and "\\?\UNC\server\share" back to their usual forms.
    if (out.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + out.substr(8);
    if (out.compare(0, 4, L"\\\\?\\") == 0) return out.substr(4);
    return out;
}

std::unique_ptr<FolderPin> PinFolder(const std::wstring& folder) {
    return std::make_unique<WinPin>(folder);
}

InnerFolder CheckInnerFolder(const std::wstring& within, const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? InnerFolder::Missing
                                                                      : InnerFolder::Other;
    }
    // Links, junctions and volumes mounted in a folder are all reparse
    // points. Volume serials are not compared: Wine names a folder by the
    // drive letter mapped onto it (image use), which is not another volume.
    (void)within;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
        return InnerFolder::Other;
    return InnerFolder::Real;
}

uint32_t LastError() {
    return GetLastError();
}

void SetLastError(uint32_t code) {
    ::SetLastError(code);
}

std::wstring ErrorText(uint32_t code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text;
    if (n && buf) text.assign(buf, n);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return text;
}

}  // namespace plat

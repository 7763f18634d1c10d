/*
 * Checks for a newer version of the program in the background and installs it. StartUpdateThread
 * starts a detached thread that runs RunUpdateCheck. That first deletes temporary files left by
 * dead processes, then has CAutoUpgrade fetch the description, and downloads the listed files only
 * when the described version is higher. CheckVersion fills SourceUrls, SourceLengths and
 * DllVersion, which DownloadAndReplace reads, so CheckVersion must run first. Each download lands
 * in a newly created temporary file whose name carries the process id.
 */
#include "update/auto_upgrade.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "store/layout.h"
#include "update/update_rules.h"

namespace update {
namespace {

constexpr int kAttempts = 3;

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Creates a new, empty file of ours in `folder` that nothing else had;
// its path, or empty.
std::wstring ReserveTemporary(const std::wstring& folder) {
    // The counter is shared by all threads, and the process id in each name lets RemoveLeftovers
    // tell whose file it is. CreateNew fails on a name that already exists, so a taken name moves
    // on to the next number, for up to 100 tries; any other error ends the search at once.
    static std::atomic<uint32_t> next{0};
    const uint32_t pid = plat::CurrentProcessId();
    for (int tries = 0; tries < 100; ++tries) {
        const std::wstring path = plat::JoinPath(folder, store::UpdateTemporaryName(pid, next++));
        if (plat::Fs().Open(path, plat::Access::ReadWrite, plat::Disposition::CreateNew))
            return path;
        if (plat::LastError() != plat::kErrFileExists &&
            plat::LastError() != plat::kErrAlreadyExists)
            return {};
    }
    return {};
}

// Reads at most kExecutableHeadSize bytes from the start and reports the whole size. An empty file
// succeeds with an empty head.
bool ReadHead(const std::wstring& path, std::string* head, uint64_t* size) {
    auto f = plat::Fs().Open(path, plat::Access::Read, plat::Disposition::OpenExisting);
    if (!f || !f->Size(size)) return false;
    head->resize(static_cast<size_t>(std::min<uint64_t>(*size, kExecutableHeadSize)));
    return head->empty() || f->ReadExact(head->data(), static_cast<uint32_t>(head->size()));
}

}  // namespace

CAutoUpgrade::CAutoUpgrade(plat::Downloader& web, std::wstring modulePath, std::wstring tempDir,
                           std::wstring base, int version)
    : web_(web),
      modulePath_(std::move(modulePath)),
      moduleFolder_(plat::ParentWithSep(modulePath_)),
      tempDir_(std::move(tempDir)),
      base_(std::move(base)),
      version_(version) {}

int CAutoUpgrade::CheckVersion() {
    const std::wstring url = DescriptionUrl(base_, version_);
    // The lists are cleared first, so a failed check leaves DownloadAndReplace nothing to fetch.
    SourceUrls.clear();
    SourceLengths.clear();
    const std::wstring local = ReserveTemporary(tempDir_);
    // On failure, -1 loses RunUpdateCheck's comparison against any version of 0 or more.
    if (local.empty()) return -1;
    web_.RemoveCacheEntry(url);
    const bool fetched = web_.DownloadToFile(url, local);
    std::string bytes;
    if (fetched) {
        Pause(18);
        // A failed read leaves the bytes empty, and they are still parsed.
        if (!plat::ReadSmallFile(local, kMaxDescriptionSize, &bytes)) bytes.clear();
    }
    (void)plat::Fs().DeleteFile(local);
    if (!fetched) return -1;
    const Description d = ParseDescription(bytes);
    DllVersion = d.dllVersion;
    SourceUrls = d.urls;
    SourceLengths = d.lengths;
    return d.version;
}

std::wstring CAutoUpgrade::Fetch(const std::wstring& url, const std::wstring& folder) {
    // Makes up to kAttempts tries, each with a new temporary file in `folder`. 100 ms pass between
    // tries but not after the last one.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::wstring path = ReserveTemporary(folder);
        if (!path.empty()) {
            web_.RemoveCacheEntry(url);
            if (web_.DownloadToFile(url, path)) return path;
            (void)plat::Fs().DeleteFile(path);
        }
        if (attempt + 1 < kAttempts) Pause(100);
    }
    return {};
}

bool CAutoUpgrade::PassesChecks(const std::wstring& path, uint32_t minimum, bool isProgram) {
    // Nothing is read when there is no minimum size and the file is not the program.
    if (minimum == 0 && !isProgram) return true;
    std::string head;
    uint64_t size = 0;
    if (!ReadHead(path, &head, &size)) return false;
    if (size < minimum) return false;
    // The program must also pass IsGuiX64Executable on its head alone.
    return !isProgram ||
           IsGuiX64Executable(reinterpret_cast<const uint8_t*>(head.data()), head.size());
}

bool CAutoUpgrade::InstallProgram(const std::wstring& temporary) {
    // Example: C:\p\app.exe is moved to C:\p\app.exe.old after any earlier app.exe.old is deleted,
    // and the download then takes the freed name.
    const std::wstring old = modulePath_ + L".old";
    (void)plat::Fs().DeleteFile(old);
    if (!plat::Fs().Move(modulePath_, old)) return false;
    if (plat::Fs().Move(temporary, modulePath_)) return true;
    // Never leave the folder without its program: the running one goes
    // back, or at least a copy of it.
    if (!plat::Fs().Move(old, modulePath_)) (void)plat::Fs().Copy(old, modulePath_, true);
    return false;
}

void CAutoUpgrade::PlaceOtherFile(const std::wstring& temporary, const std::wstring& name) {
    const std::wstring target = moduleFolder_ + name;
    if (plat::Fs().Move(temporary, target)) return;
    // An existing file stays; the new copy goes beside it under a name that
    // was free, or nowhere.
    for (int i = 0; i < 10; ++i) {
        // Example for the name x.dll: after x.dll is refused, x.dll.new and then x.dll.new1 up to
        // x.dll.new9 are tried. The download is deleted when all of them are refused.
        const std::wstring aside = target + L".new" + (i ? std::to_wstring(i) : L"");
        if (plat::Fs().Move(temporary, aside)) return;
    }
    (void)plat::Fs().DeleteFile(temporary);
}

int CAutoUpgrade::DownloadAndReplace() {
    // Stays 1 unless the program, entry 0, fails. Later files are still processed after such a
    // failure, and their own failures do not change the result.
    int result = 1;
    const std::wstring programName = plat::LeafName(modulePath_);
    for (size_t i = 0; i < SourceUrls.size(); ++i) {
        const bool isProgram = i == 0;
        const std::wstring& url = SourceUrls[i];
        // A missing length means no minimum size.
        const uint32_t minimum = i < SourceLengths.size() ? SourceLengths[i] : 0;
        const std::wstring name = LocalNameOf(url);
        std::wstring temporary;
        // A URL outside the base, or one with an unacceptable local name, is not downloaded and
        // counts as failed.
        if (IsUnderBase(url, base_) && IsAcceptableName(name, isProgram, programName))
            temporary = Fetch(url, moduleFolder_);
        if (!temporary.empty() && !PassesChecks(temporary, minimum, isProgram)) {
            (void)plat::Fs().DeleteFile(temporary);
            temporary.clear();
        }
        if (temporary.empty()) {
            if (isProgram) result = 0;
            continue;
        }
        Pause(100);
        if (isProgram) {
            if (!InstallProgram(temporary)) {
                result = 0;
                (void)plat::Fs().DeleteFile(temporary);
            }
        } else {
            PlaceOtherFile(temporary, name);
        }
    }
    return result;
}

// Deletes only plain files whose names parse as update temporaries of another process that has
// stopped. Files of this process or of a running one stay.
void RemoveLeftovers(const std::wstring& folder) {
    std::vector<plat::DirEntry> entries;
    if (folder.empty() || !plat::Fs().ListDir(folder, &entries)) return;
    const uint32_t self = plat::CurrentProcessId();
    for (const plat::DirEntry& e : entries) {
        uint32_t pid = 0;
        if (e.attributes & (plat::kAttrDirectory | plat::kAttrReparsePoint)) continue;
        if (!store::IsUpdateTemporaryName(e.name, &pid) || pid == self ||
            plat::IsProcessRunning(pid))
            continue;
        (void)plat::Fs().DeleteFile(plat::JoinPath(folder, e.name));
    }
}

int RunUpdateCheck(plat::Downloader& web, const std::wstring& modulePath,
                   const std::wstring& tempDir, const std::wstring& base, int version) {
    // Both folders that hold temporaries are cleaned: the description goes to tempDir and the
    // downloads to the program's folder.
    RemoveLeftovers(plat::ParentWithSep(modulePath));
    RemoveLeftovers(tempDir);
    CAutoUpgrade upgrade(web, modulePath, tempDir, base, version);
    if (upgrade.CheckVersion() > version) (void)upgrade.DownloadAndReplace();
    // The result is always 1.
    return 1;
}

// Nothing starts without a downloader or a module path. The detached thread gets its own copies of
// the strings, since it may outlive the caller's.
void StartUpdateThread(const std::wstring& modulePath, int version) {
    plat::Downloader* web = plat::OsDownloader();
    if (!web || modulePath.empty()) return;
    // The base comes from the environment variable as filtered by AcceptedBase.
    const std::wstring base = AcceptedBase(plat::EnvironmentValue(kBaseVariable));
    // The process may end while the thread works; what it leaves behind is
    // removed by the next start.
    std::thread([web, modulePath, base, version] {
        (void)RunUpdateCheck(*web, modulePath, plat::TempDir(), base, version);
    }).detach();
}

}  // namespace update

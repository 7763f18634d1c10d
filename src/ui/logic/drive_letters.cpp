#include "ui/logic/drive_letters.h"

#include <chrono>
#include <thread>

#include "app/settings_keys.h"
#include "platform/drive_map.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"
#include "store/layout.h"

namespace ui::logic {

namespace {

class PlatformDriveTable final : public DriveTable {
  public:
    std::wstring LettersInUse() override { return plat::DriveLettersInUse(); }
    bool Reserve(const std::wstring& drive) override { return plat::ReserveDrive(drive); }
    bool Map(const std::wstring& drive, const std::wstring& folder) override {
        return plat::MapDrive(drive, folder);
    }
    void Release(const std::wstring& drive) override { plat::ReleaseDrive(drive); }
    std::wstring Root(const std::wstring& drive) override { return plat::DriveRootPath(drive); }
    std::wstring MappedFolder(const std::wstring& drive) override {
        return plat::MappedFolderOf(drive);
    }
};

// What tests set (ULXJM_TEST_DRIVE_FAULT) to meet the two ways a system can
// fail image use, which a healthy one never shows on demand:
// "refuse"  the system refuses the mapping;
// "late"    the mapping is taken but the drive is not there yet: the letter
//           is reserved and recorded, and whoever plays the system (the
//           test) maps it when it chooses.
class FaultyDriveTable final : public DriveTable {
  public:
    FaultyDriveTable(DriveTable& real, bool late) : real_(real), late_(late) {}
    std::wstring LettersInUse() override { return real_.LettersInUse(); }
    bool Reserve(const std::wstring& drive) override { return real_.Reserve(drive); }
    bool Map(const std::wstring&, const std::wstring&) override { return late_; }
    void Release(const std::wstring& drive) override { real_.Release(drive); }
    std::wstring Root(const std::wstring& drive) override { return real_.Root(drive); }
    std::wstring MappedFolder(const std::wstring& drive) override {
        return real_.MappedFolder(drive);
    }

  private:
    DriveTable& real_;
    bool late_;
};

bool WriteMapDriver(const std::wstring& text) {
    return app::Settings::Profile().WriteProfileString(L"", app::ProfileKeys::MapDriver, text);
}

}  // namespace

DriveTable& OsDriveTable() {
    static PlatformDriveTable table;
    static FaultyDriveTable refusing(table, false), late(table, true);
    const std::wstring fault = plat::EnvironmentValue(L"ULXJM_TEST_DRIVE_FAULT");
    if (fault == L"refuse") return refusing;
    if (fault == L"late") return late;
    return table;
}

std::wstring FreeDriveName(const std::wstring& inUse) {
    for (wchar_t c = L'Z'; c >= L'A'; --c)
        if (inUse.find(c) == std::wstring::npos) return std::wstring(1, c) + L":";
    return {};
}

std::wstring MapDriverWith(const std::wstring& text, const std::wstring& drive) {
    return drive + text;
}

std::wstring MapDriverWithout(const std::wstring& text, const std::wstring& drive) {
    if (drive.empty()) return text;
    std::wstring out = text;
    for (size_t at = out.find(drive); at != std::wstring::npos; at = out.find(drive, at))
        out.erase(at, drive.size());
    return out;
}

bool ImageDrive::Reserve() {
    Release();
    const std::wstring name = FreeDriveName(table_.LettersInUse());
    if (name.empty() || !table_.Reserve(name)) return false;
    name_ = name;
    (void)WriteMapDriver(MapDriverWith(app::Settings::MapDriver(), name_));
    return true;
}

bool ImageDrive::Map(const std::wstring& folder) {
    return !name_.empty() && table_.Map(name_, folder);
}

void ImageDrive::Release() {
    if (name_.empty()) return;
    // A drive in use a moment longer (a window still closing on it) is
    // tried again; one that stays is left in "MapDriver" for the next start.
    bool gone = false;
    for (int attempt = 0; attempt < 5 && !gone; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        table_.Release(name_);
        gone = table_.LettersInUse().find(name_[0]) == std::wstring::npos;
    }
    if (gone) (void)WriteMapDriver(MapDriverWithout(app::Settings::MapDriver(), name_));
    name_.clear();
}

std::wstring ImageDrive::Root() const {
    return name_.empty() ? std::wstring() : table_.Root(name_);
}

bool ImageDrive::Reachable() const {
    return !name_.empty() && plat::Fs().IsDirectory(table_.Root(name_));
}

namespace {

// The protected folder whose store's data folder or working folder
// `target` is, under any root name a store has had; empty when none.
std::wstring StoreFolderShownBy(const std::wstring& target) {
    for (const store::RootName& r : store::AllRootNames()) {
        const std::wstring data = std::wstring(r.name) + plat::kSep + store::kDataFolderName;
        const std::wstring working = data + plat::kSep + store::kWorkingFolderName;
        const std::wstring tail = plat::EndsWithNoCase(target, working) ? working : data;
        if (target.size() > tail.size() + 1 && plat::EndsWithNoCase(target, tail) &&
            target[target.size() - tail.size() - 1] == plat::kSep)
            return target.substr(0, target.size() - tail.size() - 1);
    }
    return {};
}

// One sweep of ReleaseStaleDrives over the letters of `text`.
int ReleaseStaleDrivesOnce(DriveTable& table, bool (*folderIsFree)(const std::wstring& folder),
                           const std::wstring& text, std::wstring& kept) {
    const std::wstring inUse = table.LettersInUse();
    int released = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i + 1] != L':' || text[i] < L'A' || text[i] > L'Z') continue;
        const std::wstring drive = text.substr(i, 2);
        if (inUse.find(text[i]) == std::wstring::npos) {
            kept = MapDriverWithout(kept, drive);  // gone with the session that made it
            continue;
        }
        // Ours only when it shows a store's data folder (<folder>\ulxjm\ffffff,
        // or under an earlier version's root), or when our record names it
        // and its folder is gone.
        const std::wstring target = plat::WithoutSep(table.MappedFolder(drive));
        if (target.empty() && !plat::Fs().IsDirectory(table.Root(drive))) {
            table.Release(drive);
            if (table.LettersInUse().find(text[i]) == std::wstring::npos) {
                kept = MapDriverWithout(kept, drive);
                ++released;
            }
            continue;
        }
        // The data folder (image use) or its working folder (browse window).
        const std::wstring folder = StoreFolderShownBy(target);
        if (folder.empty()) continue;
        if (!folderIsFree(folder)) continue;  // a running image use holds it
        table.Release(drive);
        kept = MapDriverWithout(kept, drive);
        ++released;
    }
    return released;
}

}  // namespace

int ReleaseStaleDrives(DriveTable& table, bool (*folderIsFree)(const std::wstring& folder)) {
    const std::wstring text = app::Settings::MapDriver();
    std::wstring kept = text;
    int released = 0;
    // A folder can be named through another of our letters (a working
    // folder through the letter on its data folder, as Wine names it):
    // once that letter is gone, the next sweep knows the folder again.
    for (int sweep = 0; sweep < 26; ++sweep) {
        const std::wstring before = kept;
        const int now = ReleaseStaleDrivesOnce(table, folderIsFree, before, kept);
        released += now;
        if (now == 0) break;
    }
    if (kept != text) (void)WriteMapDriver(kept);
    return released;
}

}  // namespace ui::logic

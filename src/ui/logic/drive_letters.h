// The drive letters the windows map onto a store: image use puts one on
// the data folder, the browse window one on its working folder. One owner
// for both (`ImageDrive`), the "MapDriver" record of the letters in use, and
// the sweep at start that releases what a killed run left. Plain C++ over
// the platform's drive table, tested natively with a stand-in table.
#pragma once

#include <string>

namespace ui::logic {

// The drive table of the machine, so tests can stand in for it.
class DriveTable {
  public:
    virtual ~DriveTable() = default;
    virtual std::wstring LettersInUse() = 0;  // upper-case letters, "CDZ"
    virtual bool Reserve(const std::wstring& drive) = 0;
    virtual bool Map(const std::wstring& drive, const std::wstring& folder) = 0;
    virtual void Release(const std::wstring& drive) = 0;
    // Where files on the drive are reached ("Y:\").
    virtual std::wstring Root(const std::wstring& drive) = 0;
    // The folder the drive is mapped onto, empty when unknown.
    virtual std::wstring MappedFolder(const std::wstring& drive) = 0;
};
// The machine's own table (the platform layer).
DriveTable& OsDriveTable();

// "Z:" down to "A:", the first letter not in `inUse`; empty when none.
std::wstring FreeDriveName(const std::wstring& inUse);
// "MapDriver" with `drive` put in front / with every `drive` struck.
std::wstring MapDriverWith(const std::wstring& text, const std::wstring& drive);
std::wstring MapDriverWithout(const std::wstring& text, const std::wstring& drive);

// The drive image use holds: reserved, mapped, released. Released when it
// goes, whatever happened before.
class ImageDrive {
  public:
    explicit ImageDrive(DriveTable& table) : table_(table) {}
    ~ImageDrive() { Release(); }
    ImageDrive(const ImageDrive&) = delete;
    ImageDrive& operator=(const ImageDrive&) = delete;

    // Picks a free letter, reserves it and records it in "MapDriver".
    // False when every letter is in use or the system refused it.
    bool Reserve();
    // Maps the reserved letter onto `folder`.
    bool Map(const std::wstring& folder);
    // Removes both definitions and strikes the letter from "MapDriver".
    void Release();
    // Lets the drive outlive this object, still recorded in "MapDriver":
    // programs go on saving through it, and the next start releases it.
    void Leave() { name_.clear(); }

    const std::wstring& Name() const { return name_; }  // "Y:", empty when none
    std::wstring Root() const;                          // "Y:\", empty when none
    bool Reachable() const;                             // the root exists now

  private:
    DriveTable& table_;
    std::wstring name_;
};

// Releases the letters of "MapDriver" that a killed or finished run left
// mapped onto a store no run holds any more: its data folder (image use) or
// its working folder (browse window). `folderIsFree` takes the protected
// folder. Strikes from "MapDriver" the letters no longer defined at all.
// Returns how many were released.
int ReleaseStaleDrives(DriveTable& table, bool (*folderIsFree)(const std::wstring& folder));

}  // namespace ui::logic

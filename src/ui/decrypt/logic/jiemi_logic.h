// What the decrypt window decides, without the window: the mode to start
// in, the keyboard rules, the password check by store kind, the working
// copies an earlier browse window left, the drive letter of image use and
// the watch that encrypts the store again once the drive's window closes.
// The window reads its controls, calls these and shows what they return.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/records.h"
#include "platform/secret.h"
#include "ui/logic/drive_letters.h"

namespace ui::logic {

// Decrypt modes, as the profile value "jiemitype" and the operation code.
enum DecryptMode : int { kModeImage = 0, kModeBrowse = 2, kModeFull = 3 };

// Image use for stores marked "type=0" (any case, also "fftype=0"), browse
// otherwise.
int DefaultDecryptMode(const std::wstring& kindLine);

// The mode of this run from the profile: the first run on a machine uses
// image mode once and leaves browse mode for the next run; otherwise the
// remembered mode, anything but 0, 2 and 3 read as browse. Writes "u2088"
// and "jiemitype" on the first run.
int StartDecryptMode(const std::wstring& kindLine);

// Writes "jiemitype"; false when the profile could not be written.
bool RememberDecryptMode(int mode);

// Ctrl+Right: browse -> image -> full -> browse.
int NextDecryptMode(int mode);

enum class JieMiKey { None, Decrypt, CycleMode };
// A key pressed anywhere in the window: Enter decrypts, Ctrl+Right cycles.
JieMiKey DecryptWindowKey(unsigned virtualKey, bool ctrlDown);

// A folder reached over the network by a UNC path (two backslashes in a
// row anywhere) opens in image mode only.
bool IsNetworkFolder(const std::wstring& folder);

// The password check of the decrypt window.
enum class Verdict {
    Accepted,  // the folder's password: go on with `password`
    OpenOnly,  // a normal store's secondary password: restricted browse window, locked by it
    Wrong,     // refused; show `message`
};
struct Verification {
    Verdict verdict = Verdict::Wrong;
    store::Strength kind = store::Strength::Highest;
    bool legacyHash = false;
    // What goes on: the record's for a normal store, the typed secondary
    // password for the open-only window, the typed one for a strength store.
    plat::Secret password;
    std::wstring message;
};
// Opens the store of `folder` (engine::OpenStore) with `typed`: normal
// stores take the folder's password (a typed reset password becomes it)
// or the secondary one; strength stores their sealed record.
Verification VerifyPassword(const std::wstring& folder, const plat::Secret& typed);

// Moves what the browse window's working area ("working\NotDelete\") still
// holds back into the data folder: a folder the store has too is merged
// into it (the copy of "相册\p.jpg" goes back into "相册"), other taken
// names are numbered ("a[1].txt", "folder[1]"); then removes the emptied
// working folders. Entries that do not move stay for the next start.
// Returns how many files and folders moved.
int RecoverWorkingCopies(const std::wstring& dataDir);
// The first free name for `name` in `dir`: the name itself, else
// "%s[%d]" for folders and names without a dot, "%s[%d].%s" otherwise.
std::wstring FreeNameIn(const std::wstring& dir, const std::wstring& name, bool folder);

// What image use says when programs still hold files on its `drive` ("Y:")
// as it should end: up to five of them by their path in the store.
std::wstring ImageFilesStillOpenText(const std::wstring& drive,
                                     const std::vector<std::wstring>& rels);

// ---- the watch after image use

// Titles the drive's Explorer window may carry: the shell's display name
// of the root, the drive name with "\", and "本地磁盘 (Y:)".
struct WatchTitles {
    std::wstring a, b, c;
};
WatchTitles MakeWatchTitles(const std::wstring& shellDisplayName, const std::wstring& drive);

// An Explorer window on the drive under another title: "Label (Y:)" or
// "Y:\" (a labelled drive, or full paths in the title bar).
bool TitleNamesDrive(const std::wstring& title, const std::wstring& drive);

// Set on the decrypt window once timer 6 found the drive's window, whose
// closing then counts within a tick: window tests wait for it.
inline constexpr const wchar_t* kWatchFoundProp = L"ulxjm.watchfound";

// Timer 8: waits up to six ticks for the window to be found, then until it
// closes or the user asks to encrypt now.
class CloseWatch {
  public:
    enum class Step { Wait, ReEncrypt };
    Step Tick(bool windowFound, bool windowAlive, bool encryptNow);
    int waited() const { return waited_; }

  private:
    int waited_ = 0;
};

// True when the folder holds nothing but the program `modulePath` (hidden
// entries count); such a folder is not encrypted again.
bool FolderHoldsOnlyProgram(const std::wstring& folder, const std::wstring& modulePath);

// The watch window's caption and bar in progress mode.
std::wstring ReEncryptCaption(int total, int handled, int failed, int skipped);
int ReEncryptPercent(int handled, int total);

// The waiting window's text after `quarterSeconds` ticks of 250 ms.
std::wstring WaitingText(int quarterSeconds);

}  // namespace ui::logic

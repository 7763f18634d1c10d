/*
 * Holds the encrypt window's decisions without the window: the folder it opens on, whether a
 * dropped or picked folder becomes the target, the key-to-action rules, cycling through the
 * two-entry strength table, and the bookkeeping after a pass. The target rules rest on the
 * caller's drive list and ClassifyFolder. Folder comparisons add a trailing separator and ignore
 * case. Only TakeFirstRun writes a setting; everything else is computed from its arguments, the
 * store and fixed texts.
 */
#include "ui/encrypt/logic/jiami_logic.h"

#include "app/globals.h"
#include "app/settings_keys.h"
#include "crypto/content_cipher.h"
#include "engine/engine.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"
#include "ui/encrypt/logic/encrypt_texts.h"

namespace ui::logic {
namespace {

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return plat::EqualsNoCase(plat::WithSep(a), plat::WithSep(b));
}

// The dialog id of the encrypt window's password field. Return pressed there gives FocusConfirm
// instead of starting the pass.
constexpr int kPasswordId = 1003;

const StrengthEntry kStrengths[kStrengthCount] = {
    {texts::kStrengthNormal, texts::kStrengthNormalTip, store::Strength::Normal},
    {texts::kStrengthHighest, texts::kStrengthHighestTip, store::Strength::Highest},
};

}  // namespace

// An out-of-range index falls back to entry 0, so -1 or 2 yields the normal-strength entry instead
// of reading past the table.
const StrengthEntry& StrengthAt(int index) {
    if (index < 0 || index >= kStrengthCount) index = 0;
    return kStrengths[index];
}

// Return in the password field gives FocusConfirm, and Return anywhere else gives Start.
// Ctrl+Right gives NextStrength. Every other key, including Right without Ctrl, gives None.
KeyAction KeyDown(unsigned key, bool ctrlDown, int focusId) {
    if (key == kKeyReturn)
        return focusId == kPasswordId ? KeyAction::FocusConfirm : KeyAction::Start;
    if (key == kKeyRight && ctrlDown) return KeyAction::NextStrength;
    return KeyAction::None;
}

// Wraps to 0. With count 2, current 0 gives 1, current 1 gives 0, and current 5 gives 0. A count
// of zero or less also gives 0.
int NextStrengthIndex(int current, int count) {
    if (count <= 0) return 0;
    const int next = current + 1;
    return next >= count || next < 0 ? 0 : next;
}

bool CanBeTarget(const std::wstring& folder, const std::vector<plat::DriveInfo>& drives,
                 const SystemPlaces& places) {
    // An empty folder, or one ClassifyFolder does not call Eligible, is refused first. A folder
    // that is a drive root is then decided by drive type alone and never reaches the start-folder
    // test.
    if (folder.empty() || ClassifyFolder(folder, places) != FolderClass::Eligible) return false;
    for (const auto& d : drives) {
        // A stick's or a share's root is a fine target; a hard disk's is not.
        if (SameFolder(folder, d.root))
            return d.type == plat::DriveType::Removable || d.type == plat::DriveType::Remote;
    }
    for (const auto& start : places.startFolders)
        if (!start.empty() && SameFolder(folder, start)) return false;
    return true;
}

std::wstring InitialTarget(const std::vector<plat::DriveInfo>& drives,
                           const std::wstring& targetFolder, bool launchedWithArguments,
                           const SystemPlaces& places) {
    // With launch arguments, targetFolder is kept without any check. Otherwise the first removable
    // drive holding a medium, or any network drive, wins in the order of `drives`. If there is
    // none, targetFolder is returned even though it failed CanBeTarget.
    if (launchedWithArguments || CanBeTarget(targetFolder, drives, places)) return targetFolder;
    for (const auto& d : drives) {
        // An empty card-reader slot is no place to encrypt.
        if ((d.type == plat::DriveType::Removable && d.hasMedia) ||
            d.type == plat::DriveType::Remote)
            return d.root;
    }
    return targetFolder;
}

// Only the first path counts. With more than one, the count message is added, but the first path
// can still be accepted. An empty list gives a refused choice with no messages.
TargetChoice ChooseDropped(const std::vector<std::wstring>& paths) {
    TargetChoice c;
    if (paths.empty()) return c;
    if (paths.size() > 1) c.messages.push_back(texts::kDropCount);
    std::wstring first = paths.front();
    // A path longer than 512 characters is cut to 512 before the encrypted-folder test, and it
    // stays cut as the target.
    if (first.size() > 512) first.resize(512);
    if (store::IsEncryptedFolder(first)) {
        c.messages.push_back(texts::kAlreadyEncrypted);
        return c;
    }
    c.accepted = true;
    c.target = first;
    return c;
}

TargetChoice ChooseFolder(const std::wstring& path) {
    TargetChoice c;
    // An empty path is refused without a message. An already encrypted folder is refused with one.
    if (path.empty()) return c;
    if (store::IsEncryptedFolder(path)) {
        c.messages.push_back(texts::kAlreadyEncrypted);
        return c;
    }
    c.accepted = true;
    c.target = path;
    return c;
}

// The folder comes after a comma: D:\Photos gives ",D:\Photos".
std::wstring RelaunchArguments(const std::wstring& folder) {
    return L"," + folder;
}

std::wstring PassResultLine(engine::PassState& state) {
    // Only a pass with trouble writes a log, and its window named it.
    return engine::ProgressModel(state, {}).ResultLine(false);
}

// ok() alone decides; any other summary gives 1.
int PassExitCode(const engine::PassSummary& summary) {
    return summary.ok() ? 0 : 1;
}

bool TakeFirstRun(int firstRunFlag, bool passClean, bool* saved) {
    *saved = true;
    // When the flag is 0 or the pass was not clean, nothing is written and *saved stays true.
    // Otherwise the result is true even if the write failed, so the notice still shows and *saved
    // lets the caller add kFirstRunNotSaved.
    if (firstRunFlag == 0 || !passClean) return false;
    *saved = app::Settings::SetFirst(0);
    return true;
}

std::wstring FirstRunNotice(const std::wstring& modulePath) {
    return texts::WithName(texts::kFirstRunNoticeFormat, store::PlacedProgramName(modulePath));
}

std::wstring FirstRunPageUrl() {
    return std::wstring(L"http://") + store::kWebHost + L"/rlxjm/first.php?ver=" +
           std::to_wstring(app::kVersion);
}

std::wstring DisclaimerUrl() {
    return std::wstring(L"http://") + store::kWebHost + L"/rlxjm/disclaimer.htm";
}

}  // namespace ui::logic

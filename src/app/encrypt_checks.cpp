/*
 * Runs the checks that come before an encryption pass and reports every outcome through
 * StartPrompts. CheckFolder tests the target in a fixed order, CheckPasswords tests the two
 * password entries, and RunStartChecks chains them with a medium check and an optional
 * confirmation. In each chain the first failing check shows its message and returns false.
 * SystemPlaces::Current collects the paths the folder is compared with from the platform,
 * Globals() and the settings. The hidden mark is cleared only at the very end.
 */
#include "app/encrypt_checks.h"

#include "app/globals.h"
#include "app/settings_keys.h"
#include "app/shared_texts.h"
#include "crypto/content_cipher.h"
#include "engine/engine.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"

namespace app {
namespace {

// Both sides get a trailing separator before the case-insensitive compare, so "C:\Data" and
// "c:\data\" are the same folder.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return plat::EqualsNoCase(plat::WithSep(a), plat::WithSep(b));
}

// A substring search on the separator-ended forms: the folder may appear anywhere in the target,
// and a target equal to the folder also counts.
bool Inside(const std::wstring& target, const std::wstring& folder) {
    return plat::FindNoCase(plat::WithSep(target), plat::WithSep(folder)) != std::wstring::npos;
}

// The root of the drive holding the Windows folder ("C:\").
std::wstring SystemDriveRoot(const std::wstring& windowsDir) {
    // "C:\Windows" gives "C:\" from its first three characters; any path without a drive letter
    // and colon falls back to DriveRootOf.
    if (windowsDir.size() >= 3 && windowsDir[1] == L':') return windowsDir.substr(0, 3);
    return plat::DriveRootOf(windowsDir);
}

// A failure the user must see with the system's own words.
std::wstring FailureText(const std::wstring& path, uint32_t error) {
    // A blank line separates the path from the platform's text for the error code.
    return path + L"\r\n\r\n" + engine::ErrorCodeText(error);
}

}  // namespace

// Reads the settings and module path anew on each call, so the result reflects the moment it was
// taken.
SystemPlaces SystemPlaces::Current(const std::wstring& windowsDir) {
    SystemPlaces p;
    p.windowsDir = windowsDir;
    p.systemDir = plat::SystemDir();
    p.modulePath = Globals().ModulePath;
    p.mapDriver = Settings::MapDriver();
    p.siblingExePath = Settings::SiblingExePath();
    p.startFolders = plat::UserStartFolders();
    return p;
}

Emptiness CheckEmpty(const std::wstring& target, const std::wstring& modulePath, uint32_t* error) {
    *error = 0;
    // An empty target never reaches the file system.
    const uint32_t attrs =
        target.empty() ? plat::kInvalidAttributes : plat::Fs().GetAttributes(target);
    if (attrs == plat::kInvalidAttributes) {
        *error = target.empty() ? plat::kErrPathNotFound : plat::LastError();
        // An Unreadable result always carries a non-zero error, even when the platform reported
        // none.
        if (*error == 0) *error = plat::kErrPathNotFound;
        return Emptiness::Unreadable;
    }
    // A dropped file is no folder to protect.
    if (!(attrs & plat::kAttrDirectory)) return Emptiness::Empty;
    std::vector<plat::DirEntry> entries;
    if (!plat::Fs().ListNames(target, &entries)) {
        *error = plat::LastError();
        return Emptiness::Unreadable;
    }
    // A single entry that an encryption would move is enough; a folder holding only the program
    // and reserved names is Empty.
    for (const auto& e : entries) {
        if (!store::IsNeverMoved(target, e.name, modulePath)) return Emptiness::HasContent;
    }
    return Emptiness::Empty;
}

TargetContent SurveyTarget(const std::wstring& target, const std::wstring& modulePath) {
    TargetContent c;
    std::vector<plat::DirEntry> entries;
    // A folder that cannot be listed yields zero counts and no kept-out entries, the same as an
    // empty one.
    if (!plat::Fs().ListNames(target, &entries)) return c;
    for (const auto& e : entries) {
        const std::wstring path = plat::JoinPath(target, e.name);
        // Unlike CheckEmpty, the folder's own decorations are skipped here as well, so they are
        // never counted as content.
        if (store::IsNeverMoved(target, e.name, modulePath) ||
            store::IsOurDecoration(target, e.name))
            continue;
        // Only a folder can hold a store or the running program.
        const engine::KeptOut why =
            e.IsDirectory() ? engine::KeptOutOfStore(path, modulePath) : engine::KeptOut::No;
        // Kept-out folders go only into keptOut, so files plus folders counts just what the pass
        // will move.
        if (why != engine::KeptOut::No)
            c.keptOut.emplace_back(path, why);
        else if (e.IsDirectory())
            ++c.folders;
        else
            ++c.files;
    }
    return c;
}

namespace {

// "path（why）" lines, at most five, then how many more.
std::wstring KeptOutLines(const TargetContent& c) {
    // With seven kept-out entries, five lines are shown, followed by one "more" line naming 2.
    constexpr size_t kShown = 5;
    std::wstring out;
    for (size_t i = 0; i < c.keptOut.size() && i < kShown; ++i) {
        const auto& [path, why] = c.keptOut[i];
        // Each line starts with CRLF, so the result can be appended directly after a heading.
        out +=
            L"\r\n" + path +
            (why == engine::KeptOut::OwnStore ? texts::kKeptOwnStore : texts::kKeptRunningProgram);
    }
    if (c.keptOut.size() > kShown)
        out += L"\r\n" + texts::WithName(texts::kConfirmMoreFormat,
                                         std::to_wstring(c.keptOut.size() - kShown));
    return out;
}

}  // namespace

std::wstring ConfirmText(const std::wstring& target, const TargetContent& c) {
    std::wstring text = texts::WithName(texts::kConfirmTargetFormat, target) + L"\r\n" +
                        texts::ConfirmCounts(c.files, c.folders);
    if (!c.keptOut.empty())
        text += std::wstring(L"\r\n\r\n") + texts::kConfirmKeptOut + KeptOutLines(c);
    return text + L"\r\n\r\n" + texts::kConfirmQuestion;
}

bool IsMappedImageDrive(const std::wstring& target, const std::wstring& mapDriver) {
    if (target.size() < 2 || mapDriver.empty()) return false;
    // The target's first two characters, such as "E:", are searched case-insensitively anywhere in
    // the MapDriver text.
    return plat::FindNoCase(mapDriver, target.substr(0, 2)) != std::wstring::npos;
}

FolderClass ClassifyFolder(const std::wstring& target, const SystemPlaces& places) {
    const std::wstring& win = places.windowsDir;
    const std::wstring& sys = places.systemDir;
    // The places themselves first: the system folder lies inside the Windows
    // folder, and must be refused, not asked about.
    if (!win.empty() && (SameFolder(target, SystemDriveRoot(win)) || SameFolder(target, win)))
        return FolderClass::System;
    if (!sys.empty() && SameFolder(target, sys)) return FolderClass::System;
    // Once the exact matches are excluded, anything inside the Windows or system folder is only
    // asked about, not refused.
    if ((!win.empty() && Inside(target, win)) || (!sys.empty() && Inside(target, sys)))
        return FolderClass::HoldsSystemFiles;
    // Only the sibling's exact folder is refused; its subfolders stay Eligible.
    if (!places.siblingExePath.empty()) {
        const std::wstring siblingFolder = plat::ParentWithSep(places.siblingExePath);
        if (!siblingFolder.empty() && SameFolder(target, siblingFolder))
            return FolderClass::SiblingProduct;
    }
    return FolderClass::Eligible;
}

bool CheckFolder(const std::wstring& target, const SystemPlaces& places, StartPrompts& prompts,
                 bool* unhide) {
    *unhide = false;
    uint32_t error = 0;
    switch (CheckEmpty(target, places.modulePath, &error)) {
        case Emptiness::Empty:
            prompts.Message(texts::kEmptyFolder, Icon::None);
            return false;
        case Emptiness::Unreadable:
            prompts.Message(FailureText(target, error), Icon::Exclamation);
            return false;
        case Emptiness::HasContent:
            break;
    }
    // A second encryption would overwrite the store's records with the new
    // password and leave content the old one protects.
    if (store::IsEncryptedFolder(target)) {
        prompts.Message(texts::kAlreadyEncrypted, Icon::None);
        return false;
    }
    // Protected folders and the program's own folder stay where they are;
    // a folder of nothing else has nothing to encrypt.
    const TargetContent content = SurveyTarget(target, places.modulePath);
    // This fires only when everything at the top level stays out; a mix of kept-out and movable
    // entries goes on.
    if (content.files + content.folders == 0 && !content.keptOut.empty()) {
        prompts.Message(texts::kNothingToEncrypt + KeptOutLines(content), Icon::None);
        return false;
    }
    if (IsMappedImageDrive(target, places.mapDriver)) {
        prompts.Message(texts::kMappedDrive, Icon::None);
        return false;
    }
    switch (ClassifyFolder(target, places)) {
        case FolderClass::System:
            prompts.Message(texts::kSystemFolder, Icon::None);
            return false;
        case FolderClass::HoldsSystemFiles:
            if (!prompts.AskYesNo(texts::kMayHoldSystemFiles)) return false;
            break;
        case FolderClass::SiblingProduct:
            prompts.Message(texts::kSiblingFolder, Icon::None);
            return false;
        case FolderClass::Eligible:
            break;
    }
    // Drive roots never ask.
    if (target.size() > 3 && plat::WithSep(target) != plat::DriveRootOf(target)) {
        // Attributes that cannot be read are treated as not hidden, so no question is asked.
        const uint32_t attrs = plat::Fs().GetAttributes(target);
        if (attrs != plat::kInvalidAttributes && (attrs & plat::kAttrHidden)) {
            // A Yes only records the wish; the attribute is changed later by Unhide, called from
            // RunStartChecks.
            if (!prompts.AskYesNo(texts::kHiddenFolder)) return false;
            *unhide = true;
        }
    }
    return true;
}

bool CheckPasswords(const plat::Secret& password, const plat::Secret& confirm, bool contentPass,
                    StartPrompts& prompts) {
    // For an empty, non-ANSI or too-long password the focus moves before the message; a mismatch
    // leaves the focus where it is.
    if (password.empty()) {
        prompts.FocusPassword();
        prompts.Message(texts::kEmptyPassword, Icon::Exclamation);
        return false;
    }
    if (password.Text() != confirm.Text()) {
        prompts.Message(texts::kPasswordsDiffer, Icon::Exclamation);
        return false;
    }
    if (!plat::FitsAnsi(password.Text())) {
        prompts.FocusPassword();
        prompts.Message(texts::kPasswordNotAnsi, Icon::Exclamation);
        return false;
    }
    // The trailer limit applies only when the chosen strength runs a content pass.
    if (contentPass && !crypto::PasswordFitsTrailer(password.Text())) {
        prompts.FocusPassword();
        prompts.Message(texts::kPasswordTooLongForStrength, Icon::Exclamation);
        return false;
    }
    return true;
}

bool Unhide(const std::wstring& target, StartPrompts& prompts) {
    const uint32_t attrs = plat::Fs().GetAttributes(target);
    // A missing target or one that is not hidden counts as success.
    if (attrs == plat::kInvalidAttributes || !(attrs & plat::kAttrHidden)) return true;
    // HIDDEN|DIRECTORY|READONLY leaves READONLY; HIDDEN|DIRECTORY leaves nothing, so kAttrNormal
    // is passed in place of zero.
    const uint32_t keep = attrs & ~(plat::kAttrHidden | plat::kAttrDirectory);
    if (!plat::Fs().SetAttributes(target, keep ? keep : plat::kAttrNormal)) {
        prompts.Message(FailureText(target, plat::LastError()), Icon::Exclamation);
        return false;
    }
    return true;
}

bool RunStartChecks(const std::wstring& target, const plat::Secret& password,
                    const plat::Secret& confirm, const SystemPlaces& places, StartPrompts& prompts,
                    bool contentPass, bool askToConfirm) {
    bool unhide = false;
    if (!CheckFolder(target, places, prompts, &unhide)) return false;
    // A write-protected or full medium is told now, in its own words, not
    // by a pass that fails file by file.
    const std::wstring medium =
        engine::MediumRefusal(target, engine::EncryptionNeed(target, contentPass));
    if (!medium.empty()) {
        prompts.Message(medium, Icon::Exclamation);
        return false;
    }
    if (!CheckPasswords(password, confirm, contentPass, prompts)) return false;
    // The folder is surveyed afresh here, so the question reflects its content at the moment it is
    // asked.
    if (askToConfirm &&
        !prompts.AskYesNo(ConfirmText(target, SurveyTarget(target, places.modulePath))))
        return false;
    // Unhiding comes last, so a start that is refused or declined leaves the attributes untouched.
    return !unhide || Unhide(target, prompts);
}

}  // namespace app

// The checks before an encryption, shared by the encrypt window and the
// command: is the folder one that may be encrypted, do the passwords hold,
// what does the folder hold and what stays out. They ask and tell through
// StartPrompts, so a window shows message boxes and the command prints.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "platform/secret.h"

namespace app {

enum class Icon { None, Exclamation, Question, Info };

// The window side of the start sequence: message boxes and focus.
class StartPrompts {
  public:
    virtual ~StartPrompts() = default;
    virtual void Message(const std::wstring& text, Icon icon) = 0;
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::wstring& text) = 0;
    // Puts the focus into the first password box.
    virtual void FocusPassword() = 0;
};

// What the checks compare the target with.
struct SystemPlaces {
    std::wstring windowsDir;      // the Windows folder
    std::wstring systemDir;       // the system folder
    std::wstring modulePath;      // the running program, never counted as content
    std::wstring mapDriver;       // profile "MapDriver": drives image decryption mapped
    std::wstring siblingExePath;  // win.ini "岚栩加密" / "exepath"
    // Where a program is only downloaded to or started from (the desktop...).
    std::vector<std::wstring> startFolders;

    // The places of this computer and the current settings.
    static SystemPlaces Current(const std::wstring& windowsDir);
};

// ClassifyFolder results.
enum class FolderClass : int {
    System = 0,            // the system drive root, the Windows or the system folder
    Eligible = 1,          //
    HoldsSystemFiles = 2,  // inside the Windows or the system folder
    SiblingProduct = 3,    // the sibling product's own folder
};

enum class Emptiness { HasContent, Empty, Unreadable };

// Lists `target`; what an encryption never moves (reserved names, the
// running program, its start-up password file) is no content. A file (not
// a folder) counts as empty; a missing or unreadable folder gives
// Unreadable with the platform error in *error.
Emptiness CheckEmpty(const std::wstring& target, const std::wstring& modulePath, uint32_t* error);
bool IsMappedImageDrive(const std::wstring& target, const std::wstring& mapDriver);
FolderClass ClassifyFolder(const std::wstring& target, const SystemPlaces& places);

// What an encryption of `target` takes in, counted at its top level as the
// pass will meet it, and what it leaves where it is, and why.
struct TargetContent {
    int files = 0;
    int folders = 0;
    std::vector<std::pair<std::wstring, engine::KeptOut>> keptOut;
};
TargetContent SurveyTarget(const std::wstring& target, const std::wstring& modulePath);
// The one question before anything moves: the target, what it holds, what
// stays out.
std::wstring ConfirmText(const std::wstring& target, const TargetContent& content);

// The checks of the folder, in order: empty, already encrypted, nothing but
// what stays out (protected folders, the program's own folder), mapped
// image drive, system folder (refused or asked), the sibling product's
// folder, hidden (asked; *unhide set when the answer was Yes). Shows the
// first failing check's message; true when the folder may be encrypted.
// Changes nothing on disk.
[[nodiscard]] bool CheckFolder(const std::wstring& target, const SystemPlaces& places,
                               StartPrompts& prompts, bool* unhide);
// The checks of the password: not empty, confirmed, held by the ANSI code
// page the records use and, for a strength with a content pass, by the
// file trailer.
[[nodiscard]] bool CheckPasswords(const plat::Secret& password, const plat::Secret& confirm,
                                  bool contentPass, StartPrompts& prompts);
// Clears the HIDDEN mark of a target the user agreed to unhide.
[[nodiscard]] bool Unhide(const std::wstring& target, StartPrompts& prompts);

// The start sequence: CheckFolder, the medium (write-protected, or without
// room for the pass), CheckPasswords, the question naming the
// target and its content (when `askToConfirm`: a person is there to
// answer), then the unhiding; true when the pass may start. A hidden target
// is only unhidden once every check has passed, so a refused start changes
// nothing.
[[nodiscard]] bool RunStartChecks(const std::wstring& target, const plat::Secret& password,
                                  const plat::Secret& confirm, const SystemPlaces& places,
                                  StartPrompts& prompts, bool contentPass = false,
                                  bool askToConfirm = false);

}  // namespace app

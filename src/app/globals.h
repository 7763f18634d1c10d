// Process-wide paths and flags filled at start-up.
#pragma once

#include <string>

#include "engine/engine.h"
#include "platform/fixed_text.h"
#include "platform/secret.h"
#include "store/locate.h"

namespace app {

inline constexpr int kVersion = 3069;
inline constexpr const wchar_t* kAppTitle = plat::kProductName;
inline constexpr const wchar_t* kRegistryKey = L"ulxjm";

struct AppGlobals {
    std::wstring LaunchField3 = L"0";
    std::wstring ModulePath;
    std::wstring ModuleFolder;  // with trailing separator
    std::wstring TargetFolder;
    std::wstring LogFilePath;
    std::wstring SystemDir;
    bool LaunchedWithArguments = false;
    // The user chose TargetFolder (another folder opened from a list, or
    // "加密其他"): the encrypt window offers it, whatever drives there are.
    bool TargetChosen = false;
    std::wstring MailAddress;
    bool IsVistaOrLater = false;
    std::wstring AppDataDir;
    std::wstring EncryptedSuffix = L".zpwenc0";
    // The store of the folder the program opens (store::Locate): found
    // when its data folder exists, under whichever root name.
    store::Location Store;
    plat::Secret StartupPasswordLine;  // the start-up password ("mima.dat"), empty when none
};

// The one record of the process. Start-up fills it on the main thread before
// any pass starts; the windows and the command read it and hand passes what
// they need (PassHost): the engine never reads it.
AppGlobals& Globals();

// What a pass of this program runs with (engine::Host): the running
// program, the log, the OS generation and the user's decorations, read from
// `g` and the settings as they are now.
engine::Host PassHost(const AppGlobals& g = Globals());

// The log this program's passes write (PassHost().LogPath()).
std::wstring LogPath();

}  // namespace app

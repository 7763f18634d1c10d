// What the encrypt window decides, without the window: the starting target,
// the start sequence with its checks in order, the keyboard rules, dropped
// and chosen folders, the strength list and the first-run bookkeeping. The
// window reads its controls, calls these and shows what they return.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/encrypt_checks.h"
#include "engine/engine.h"
#include "platform/env.h"
#include "store/strength.h"

namespace ui::logic {

// The checks before an encryption are shared with the command
// (app/encrypt_checks.h).
using app::CheckEmpty;
using app::CheckFolder;
using app::CheckPasswords;
using app::ClassifyFolder;
using app::ConfirmText;
using app::Emptiness;
using app::FolderClass;
using app::Icon;
using app::IsMappedImageDrive;
using app::RunStartChecks;
using app::StartPrompts;
using app::SurveyTarget;
using app::SystemPlaces;
using app::TargetContent;
using app::Unhide;

// The strength entries of the list, in list order.
struct StrengthEntry {
    const wchar_t* name;
    const wchar_t* tip;
    store::Strength strength;
};
inline constexpr int kStrengthCount = 2;
const StrengthEntry& StrengthAt(int index);

// Keyboard rules of the window (key-down messages only).
enum class KeyAction { None, FocusConfirm, Start, NextStrength };
inline constexpr unsigned kKeyReturn = 0x0D;  // VK_RETURN
inline constexpr unsigned kKeyRight = 0x27;   // VK_RIGHT
KeyAction KeyDown(unsigned key, bool ctrlDown, int focusId);
int NextStrengthIndex(int current, int count = kStrengthCount);

// Whether the program's folder can be what the window offers to encrypt:
// not a system place, not a fixed drive's root, not a folder programs are
// only downloaded to or started from.
bool CanBeTarget(const std::wstring& folder, const std::vector<plat::DriveInfo>& drives,
                 const SystemPlaces& places);
// The folder the window opens on: the folder the program runs in
// (`targetFolder`); only when that cannot be the target, the first
// removable (with a medium in it) or network drive's root, if any. A folder
// named by the launch arguments is kept whatever drives are present.
std::wstring InitialTarget(const std::vector<plat::DriveInfo>& drives,
                           const std::wstring& targetFolder, bool launchedWithArguments,
                           const SystemPlaces& places);

// A folder the user dropped or picked: the new target, or the messages that
// explain why the target stays.
struct TargetChoice {
    bool accepted = false;
    std::wstring target;
    std::vector<std::wstring> messages;
};
TargetChoice ChooseDropped(const std::vector<std::wstring>& paths);
TargetChoice ChooseFolder(const std::wstring& path);

// The argument text that relaunches the program on another folder.
std::wstring RelaunchArguments(const std::wstring& folder);

// The one-line result of the pass that just ended ("加密完成：共 12 个…").
std::wstring PassResultLine(engine::PassState& state);
// The program's exit code after its pass: 0 only for one that succeeded
// (PassSummary::ok, the rule the command's exit code follows too).
int PassExitCode(const engine::PassSummary& summary);
// First run: true (and "First" written as "0") when this start is the first
// and its pass ended clean; *saved tells whether "0" could be written.
bool TakeFirstRun(int firstRunFlag, bool passClean, bool* saved);
// The first-run notice, naming the program placed in the folder.
std::wstring FirstRunNotice(const std::wstring& modulePath);
std::wstring FirstRunPageUrl();
std::wstring DisclaimerUrl();

}  // namespace ui::logic

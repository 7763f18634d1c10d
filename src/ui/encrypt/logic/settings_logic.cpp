/*
 * Holds the logic of the settings page and the start-up password dialogs, apart from their
 * windows. PropSet1Logic loads the page's view from app::Settings and writes each changed control
 * straight to the profile, discarding the write results. The start-up password is kept in two
 * places: g.StartupPasswordLine in memory and a text file in the current directory.
 * SaveStartupPassword updates both. InputRunOk, SetRunOk and ModiRunOk check their input in a
 * fixed order and return a DialogStep (message, icon, field to focus, close) for the dialog to
 * apply; they never touch controls. The readme helpers fall back to a default text that names the
 * placed program.
 */
#include "ui/encrypt/logic/settings_logic.h"

#include "app/settings_keys.h"
#include "app/startup.h"
#include "engine/engine.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"
#include "ui/encrypt/logic/encrypt_texts.h"

namespace ui::logic {
namespace {

using app::ProfileKeys;

plat::Settings& Profile() {
    return app::Settings::Profile();
}

// The dialogs' ids of the fields a message points at.
constexpr int kOldPasswordId = 1003;
// Ids of the new-password and repeat fields in the modify dialog. ModiRunOk sets them as focusId
// so the user lands in the field that needs correcting.
constexpr int kNewPasswordId = 1004;
constexpr int kRepeatId = 1005;

// Puts the system's text for `error` after a blank line. Callers pass the LastError value that
// SaveStartupPassword preserved.
std::wstring WithSystemReason(const std::wstring& text, uint32_t error) {
    return text + L"\r\n\r\n" + engine::ErrorCodeText(error);
}

}  // namespace

// jiamiFlag and filter are true only for a stored 1. The button label comes from OffersSet on the
// stored line: it offers either "set" or "modify/cancel".
SettingsView PropSet1Logic::Load(const plat::Secret& startupPasswordLine) {
    SettingsView v;
    v.jiamiFlag = app::Settings::JiamiFlag() == 1;
    v.autoHide = app::Settings::AutoHide();
    v.readMe = app::Settings::ReadMeFlag();
    v.filter = app::Settings::Filter() == 1;
    v.tips = app::Settings::Tips();
    v.filterText = app::Settings::FilterText();
    v.passwordButton =
        OffersSet(startupPasswordLine) ? texts::kSetStartupPassword : texts::kModifyStartupPassword;
    return v;
}

// The write result is dropped. The return value is just `checked`, not proof that it was stored.
bool PropSet1Logic::SetJiamiFlag(bool checked) {
    (void)Profile().WriteProfileInt(L"", ProfileKeys::JiamiFlag, checked ? 1 : 0);
    return checked;
}

void PropSet1Logic::SetTips(const std::wstring& text) {
    (void)Profile().WriteProfileString(L"", ProfileKeys::Tips, text);
}

void PropSet1Logic::SetReadMe(int checkState) {
    (void)Profile().WriteProfileInt(L"", ProfileKeys::ReadMeFlag, checkState);
}

void PropSet1Logic::SetAutoHide(int checkState) {
    (void)Profile().WriteProfileInt(L"", ProfileKeys::AutoHide, checkState);
    (void)app::ApplyHiddenFilesSetting(checkState);
}

bool PropSet1Logic::SetFilter(bool checked) {
    (void)Profile().WriteProfileInt(L"", ProfileKeys::Filter, checked ? 1 : 0);
    return checked;
}

void PropSet1Logic::SetFilterText(const std::wstring& text) {
    (void)Profile().WriteProfileString(L"", ProfileKeys::FilterText, text);
}

// The path is built from the current directory at each call, so a change of directory changes
// which file is read and written.
std::wstring StartupPasswordPath() {
    return plat::JoinPath(plat::CurrentDir(), store::kStartupPasswordFile);
}

// Memory is updated before the file. If the write fails, StartupPasswordLine is cleared, not
// restored to its old value. The error code is saved around Clear and restored, so callers'
// LastError still describes the failed write.
bool SaveStartupPassword(app::AppGlobals& g, const plat::Secret& password) {
    g.StartupPasswordLine = password;
    if (store::WriteTextFile(StartupPasswordPath(), password.Text())) return true;
    const uint32_t error = plat::LastError();
    g.StartupPasswordLine.Clear();
    plat::SetLastError(error);
    return false;
}

DialogStep InputRunOk(const plat::Secret& typed, const plat::Secret& startupPasswordLine,
                      bool* passed) {
    *passed = false;
    DialogStep s;
    // Emptiness is tested before the compare, so an empty entry always gets the "enter password"
    // message, even when the stored line is empty. Only an exact text match closes the dialog and
    // sets *passed.
    if (typed.empty()) {
        s.message = texts::kEnterStartupPassword;
    } else if (typed.Text() != startupPasswordLine.Text()) {
        s.message = texts::kWrongStartupPassword;
    } else {
        *passed = true;
        s.close = true;
    }
    return s;
}

DialogStep SetRunOk(app::AppGlobals& g, const plat::Secret& password, const plat::Secret& repeat,
                    bool* set) {
    *set = false;
    DialogStep s;
    // With a password already stored, the dialog closes with a message and nothing is saved. A
    // repeat mismatch or a non-ANSI password keeps the dialog open.
    if (!g.StartupPasswordLine.empty()) {
        s.message = texts::kAlreadySet;
        s.close = true;
        return s;
    }
    if (password.Text() != repeat.Text()) {
        s.message = texts::kRepeatDiffers;
        s.icon = Icon::Exclamation;
        return s;
    }
    // "mima.dat" is ANSI text: a lost character would lock the user out.
    if (!plat::FitsAnsi(password.Text())) {
        s.message = texts::kStartupPasswordNotAnsi;
        s.icon = Icon::Exclamation;
        return s;
    }
    // From here the dialog closes whatever the save outcome. Saving an empty password reports
    // kCancelled and leaves *set false.
    s.close = true;
    if (!SaveStartupPassword(g, password)) {
        s.message = WithSystemReason(texts::kSetFailed, plat::LastError());
        s.icon = Icon::Exclamation;
    } else if (!password.empty()) {
        *set = true;
        s.message = texts::kSetSaved;
    } else {
        s.message = texts::kCancelled;
    }
    return s;
}

DialogStep ModiRunOk(app::AppGlobals& g, const plat::Secret& oldPassword,
                     const plat::Secret& newPassword, const plat::Secret& repeat) {
    DialogStep s;
    // An empty old password is refused before the compare. So while no password is stored, any
    // non-empty entry is wrong, and this dialog can only change or clear an existing password.
    if (oldPassword.empty()) {
        s.message = texts::kEnterOldPassword;
        s.icon = Icon::Exclamation;
        s.focusId = kOldPasswordId;
        return s;
    }
    if (oldPassword.Text() != g.StartupPasswordLine.Text()) {
        s.message = texts::kWrongOldPassword;
        // A wrong old password keeps the dialog open, with the default icon and no focus change.
        return s;
    }
    if (newPassword.Text() != repeat.Text()) {
        s.message = texts::kRepeatDiffers;
        s.icon = Icon::Exclamation;
        s.focusId = kRepeatId;
        return s;
    }
    if (!plat::FitsAnsi(newPassword.Text())) {
        s.message = texts::kStartupPasswordNotAnsi;
        s.icon = Icon::Exclamation;
        s.focusId = kNewPasswordId;
        return s;
    }
    s.close = true;
    if (!SaveStartupPassword(g, newPassword)) {
        s.message = WithSystemReason(texts::kModifyFailed, plat::LastError());
        s.icon = Icon::Exclamation;
    } else {
        s.message = newPassword.empty() ? texts::kCancelled : texts::kModifySaved;
    }
    return s;
}

std::wstring EditorDefaultReadme(const std::wstring& modulePath) {
    return texts::WithName(texts::kEditorDefaultReadmeFormat, store::PlacedProgramName(modulePath));
}

// Stored text is used only when HasReadmeText is true. Otherwise the default is built from the
// module path in the globals.
std::wstring LoadReadmeText() {
    return app::Settings::HasReadmeText() ? app::Settings::ReadmeText(L"")
                                          : EditorDefaultReadme(app::Globals().ModulePath);
}

void StoreReadmeText(const std::wstring& text) {
    (void)Profile().WriteProfileString(L"", ProfileKeys::ReadmeText, text);
}

}  // namespace ui::logic

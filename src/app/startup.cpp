/*
 * Runs start-up against one process-wide AppGlobals record, which each step reads and fills in
 * turn. InitInstance fills in the module, log and system paths, parses the launch command line and
 * notes the OS version. It then locates the store beside the program, tidies up after an upgrade,
 * settles an interrupted pass under the folder's lock, applies the hidden-files and mapped-drive
 * settings, and reads the start-up password file. SelectRole then hands control to the shell's
 * decrypt or encrypt window. Everything the user sees goes through Shell, so the same code runs
 * with real windows or without them.
 */
#include "app/startup.h"

#include <utility>

#include "app/settings_keys.h"
#include "engine/engine.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/text.h"
#include "store/layout.h"

namespace app {

// Built on first use; InitInstance fills it and every later step works on this same record.
AppGlobals& Globals() {
    static AppGlobals g;
    return g;
}

engine::Host PassHost(const AppGlobals& g) {
    engine::Host host;
    host.programPath = g.ModulePath;
    host.logPath = g.LogFilePath;
    host.vistaOrLater = g.IsVistaOrLater;
    // Read through a lambda, so each call sees the current setting, not the one when the host was
    // built.
    host.decorations = [] { return Settings::Decorations(); };
    return host;
}

std::wstring LogPath() {
    return PassHost().LogPath();
}

namespace {

// Replaces only the first "%d"; a format without one comes back unchanged.
std::wstring FormatInt(const wchar_t* format, int value) {
    std::wstring out(format);
    size_t at = out.find(L"%d");
    if (at != std::wstring::npos) out.replace(at, 2, std::to_wstring(value));
    return out;
}

// Splits at the last comma: `tail` gets what follows it, `text` keeps what
// precedes it. False when there is no comma.
bool SplitLastComma(std::wstring& text, std::wstring& tail) {
    // rfind: "a,b,c" gives tail "c" and leaves "a,b", so repeated calls peel fields off from the
    // right.
    size_t at = text.rfind(L',');
    if (at == std::wstring::npos) return false;
    tail = text.substr(at + 1);
    text.resize(at);
    return true;
}

}  // namespace

int ParseLaunchArguments(AppGlobals& g, const std::wstring& commandLine, plat::Secret* password) {
    if (g.ModulePath.empty()) return kNoArguments;
    size_t at = commandLine.find(g.ModulePath);
    if (at == std::wstring::npos) return kNoArguments;
    // The +1 steps over the character after the module path, the closing quote of a quoted path; a
    // line that ends there carries no fields.
    size_t start = at + g.ModulePath.size() + 1;  // and the closing quote
    if (start >= commandLine.size()) return kNoArguments;
    std::wstring rest = commandLine.substr(start);

    std::wstring field;
    // Fields come off from the right. "x,C:\dir" puts "C:\dir" in MailAddress and leaves no comma,
    // which is the one-field form. "a,b,c" leaves "a" after two splits and is refused.
    // "dir,pw,f3,mail" leaves "dir" as the folder.
    if (!SplitLastComma(rest, field)) return kNoArguments;
    g.MailAddress = field;
    if (rest.find(L',') == std::wstring::npos) return kOpenFolder;
    SplitLastComma(rest, field);
    g.LaunchField3 = field;
    if (rest.find(L',') == std::wstring::npos) return kTooOldCaller;
    SplitLastComma(rest, field);
    *password = std::move(field);

    // Trimmed and expanded to its long form. A result of kMaxPath characters or more leaves
    // TargetFolder empty, which SettleInterruptedPass treats as nothing to settle.
    std::wstring folder = plat::Trim(rest);
    std::wstring longForm = plat::Fs().LongPathName(folder);
    if (longForm.size() >= plat::kMaxPath) longForm.clear();
    g.TargetFolder = longForm;
    g.LaunchedWithArguments = true;
    return kEncryptAtOnce;
}

int GetOsVersionText(AppGlobals& g, const plat::OsVersion& v, std::wstring* text) {
    text->clear();
    if (!v.ok) return -1;
    // The second service-pack character picks the sub-release ('C' gives OSR2, 'A' gives SE); text
    // shorter than two characters gives '\0' and the plain name.
    const wchar_t sp1 = v.servicePack.size() > 1 ? v.servicePack[1] : L'\0';
    switch (v.platformId) {
        case 0:
            *text = L"Microsoft Win32s";
            break;
        case 1:
            if (v.major == 4 && v.minor == 0)
                *text = sp1 == L'C' ? L"Microsoft Windows 95 OSR2" : L"Microsoft Windows 95";
            else if (v.major == 4 && v.minor == 10)
                *text = sp1 == L'A' ? L"Microsoft Windows 98 SE" : L"Microsoft Windows 98";
            else if (v.major == 4 && v.minor == 90)
                *text = L"Microsoft Windows ME";
            else
                *text = L"Microsoft Windows 9X(Other)";
            break;
        case 2:
            // Major 4 or below is NT; major 5 indexes kFive by minor (5.1 gives XP); anything
            // higher sets IsVistaOrLater, which PassHost passes on.
            if (v.major <= 4) {
                *text = L"Microsoft Windows NT";
            } else if (v.major == 5) {
                static const wchar_t* const kFive[] = {
                    L"Microsoft Windows 2000", L"Microsoft Windows XP", L"Microsoft Windows 2003"};
                *text = v.minor <= 2 ? kFive[v.minor] : L"Microsoft Windows NT(other)";
            } else {
                *text = L"Microsoft Visat SP1";
                g.IsVistaOrLater = true;
            }
            break;
        default:
            break;
    }
    return v.platformId == 2 ? 1 : 0;
}

void ResolveStorePaths(AppGlobals& g, const std::wstring& folder) {
    g.Store = store::Locate(folder);
}

void CleanUpAfterUpgrade(AppGlobals& g, Shell& shell) {
    const std::wstring old = g.ModulePath + L".old";
    // Only an existing ".old" leads to the upgrade message, which is shown whether the file was
    // deleted or renamed to ".del".
    if (!plat::Fs().Exists(old)) return;
    if (!plat::Fs().DeleteFile(old)) {
        // Still in use: put aside. A ".del" an earlier start left would stop the move.
        const std::wstring del = g.ModulePath + L".del";
        (void)plat::Fs().DeleteFile(del);
        (void)plat::Fs().Move(old, del);
    }
    shell.ShowMessage(FormatInt(kUpgradedFormat, kVersion));
}

bool ApplyHiddenFilesSetting(int autoHide) {
    // Non-zero autoHide writes (1, 0) and zero writes (0, 1); the result is whether the write
    // succeeded.
    return autoHide ? plat::UserSettings().WriteExplorerHiddenPrefs(1, 0)
                    : plat::UserSettings().WriteExplorerHiddenPrefs(0, 1);
}

void ReadStartupPassword(AppGlobals& g) {
    g.StartupPasswordLine =
        store::ReadFirstLine(plat::JoinPath(plat::CurrentDir(), store::kStartupPasswordFile));
}

std::wstring KeepDefinedDrives(const std::wstring& mapDriver,
                               const std::vector<plat::DriveInfo>& drives) {
    std::wstring kept;
    // A pair is a character followed by ':'; a match also skips the colon. "F:G:" with only F:
    // defined keeps "F:". Matching is a case-insensitive prefix of the drive root.
    for (size_t i = 0; i + 1 < mapDriver.size(); ++i) {
        if (mapDriver[i + 1] != L':') continue;
        const std::wstring name = mapDriver.substr(i, 2);
        for (const auto& d : drives) {
            if (plat::StartsWithNoCase(d.root, name)) {
                kept += name;
                break;
            }
        }
        ++i;
    }
    return kept;
}

bool DropUndefinedMappedDrives(const std::vector<plat::DriveInfo>& drives) {
    const std::wstring text = Settings::MapDriver();
    const std::wstring kept = KeepDefinedDrives(text, drives);
    // The profile is written only when something was dropped.
    if (kept == text) return true;
    return Settings::Profile().WriteProfileString(L"", ProfileKeys::MapDriver, kept);
}

std::wstring ResolveAppDataDir() {
    std::wstring base = plat::UserAppDataDir();
    if (!base.empty()) {
        std::wstring dir = plat::WithSep(base) + L"tuotuoyan" + plat::kSep;
        // Without a per-user folder, or when "tuotuoyan" cannot be made, this falls back to "c:\"
        // on Windows and the temporary folder elsewhere.
        if (plat::Fs().IsDirectory(dir) || plat::Fs().CreateDir(dir)) return dir;
    }
#ifdef _WIN32
    return L"c:\\";
#else
    return plat::TempDir();
#endif
}

void SelectRole(AppGlobals& g, Shell& shell, const plat::Secret& launchPassword) {
    // A mail field without a password marks the one-field form. That folder, given a trailing
    // separator, replaces the module folder, and its store is located again.
    if (!g.MailAddress.empty() && launchPassword.empty()) {
        // One-field form: open as if the program were in that folder.
        g.MailAddress = plat::WithSep(g.MailAddress);
        g.ModuleFolder = g.MailAddress;
        ResolveStorePaths(g, g.ModuleFolder);
    }
    if (g.Store.found) {
        shell.RunDecryptWindow(launchPassword);
        return;
    }
    if (!g.MailAddress.empty() && launchPassword.empty()) {
        // A folder without a store chosen to be opened: the encrypt window
        // offers that folder, never the program's own.
        g.TargetFolder = g.ModuleFolder;
        g.TargetChosen = true;
    }
    shell.RunEncryptWindow(launchPassword);
}

namespace {
// Messages of a recovery, shown through the start-up shell.
class ShellPassUi : public engine::PassUi {
  public:
    explicit ShellPassUi(Shell& shell) : shell_(shell) {}
    // The icon is dropped, since Shell::ShowMessage takes text only.
    void ShowMessage(const std::wstring& text, engine::MessageIcon) override {
        shell_.ShowMessage(text);
    }

  private:
    Shell& shell_;
};
}  // namespace

bool SettleInterruptedPass(AppGlobals& g, Shell& shell) {
    const std::wstring folder = plat::WithoutSep(g.TargetFolder);
    if (folder.empty()) return true;
    // Checked before any lock or read, so an unsafe store folder stops start-up instead of being
    // recovered.
    const std::wstring unsafe = engine::UnsafeStoreFolder(folder);
    if (!unsafe.empty()) {
        shell.ShowMessage(engine::UnsafeStoreText(folder, unsafe));
        return false;
    }
    // Only a folder with a store (or what is left of one) has anything to settle.
    if (!plat::Fs().IsDirectory(store::Locate(folder).paramDir)) return true;
    uint32_t error = 0;
    std::unique_ptr<plat::FolderLock> lock = plat::TryLockFolder(folder, &error);
    // Only a sharing violation counts as busy; any other lock failure carries on unlocked. The
    // lock lives until return, covering Recover.
    if (!lock && error == plat::kErrSharingViolation) {
        shell.ShowMessage(kFolderBusyText);
        return false;
    }
    ShellPassUi ui(shell);
    engine::PassState state;
    engine::PassContext ctx(PassHost(g), folder, ui, state);
    const engine::RecoveryReport r = engine::Recover(ctx);
    // A failed recovery is reported, but start-up goes on (true), unlike the busy and unsafe
    // cases.
    if (!r.ok()) shell.ShowMessage(kRecoveryFailedText);
    return true;
}

int InitInstance(Shell& shell) {
    // UI comes first so the OLE failure can be shown at all; 1 is the only non-zero code
    // InitInstance returns by itself.
    if (!shell.InitUi()) {
        shell.ShowMessage(kOleFailedText);
        return 1;
    }
    AppGlobals& g = Globals();
    // Defaults set before parsing: the target stays the module folder unless the four-field form
    // names another.
    g.LaunchField3 = L"0";
    g.ModulePath = plat::ModulePath();
    g.ModuleFolder = plat::ParentWithSep(g.ModulePath);
    g.TargetFolder = g.ModuleFolder;
    // In a folder only this user can write (on Windows the temporary folder).
    g.LogFilePath = engine::DefaultLogPath();
    // Deleting the old log leaves only this run's entries in it.
    if (!g.LogFilePath.empty()) (void)plat::Fs().DeleteFile(g.LogFilePath);
    g.SystemDir = plat::WithSep(plat::SystemDir());

    shell.StartUpdateCheck();

    plat::Secret launchPassword;
    const int form = ParseLaunchArguments(g, plat::CommandLine(), &launchPassword);
    // Returns 0 before anything on disk is touched.
    if (form == kTooOldCaller) {
        shell.ShowMessage(kNotLatestText);
        return 0;
    }
    std::wstring osText;
    (void)GetOsVersionText(g, plat::GetOsVersion(), &osText);
    g.AppDataDir = ResolveAppDataDir();

    ResolveStorePaths(g, g.ModuleFolder);
    g.EncryptedSuffix = L".zpwenc0";

    CleanUpAfterUpgrade(g, shell);
    // Runs on the folder chosen above, after the upgrade cleanup and before any settings or
    // windows.
    if (!SettleInterruptedPass(g, shell)) return 0;
    (void)ApplyHiddenFilesSetting(Settings::AutoHide());
    // A run killed while a drive was mapped left its letter behind; that
    // drive would be refused for encryption for good.
    (void)DropUndefinedMappedDrives(plat::LogicalDrives());
    ReadStartupPassword(g);

    SelectRole(g, shell, launchPassword);
    return shell.ExitCode();
}

}  // namespace app

// The store inside a protected folder: every name, place and attribute, the
// decoration files, and the rule that makes a folder count as encrypted.
//
// Folder arguments are full paths of the protected folder; a trailing
// separator is optional everywhere.
#pragma once

#include <cstdint>
#include <string>

#include "store/locate.h"
#include "store/strength.h"

namespace store {

// Store root and its two sub-folders.
inline constexpr const wchar_t* kStoreRoot = L"ulxjm";
inline constexpr const wchar_t* kDataFolderName = L"ffffff";
inline constexpr const wchar_t* kParamFolderName = L"paramff";
// Short-name alias through which stores of earlier versions are reached; their
// real root names end in dots.
inline constexpr const wchar_t* kLegacyAlias = L"岚栩目~1";
inline constexpr const wchar_t* kLegacyRootVista = L"岚栩目录,勿删除..";
inline constexpr const wchar_t* kLegacyRootXp = L"岚栩目录,勿删除...";
// Working area of the browse window, below the data folder.
inline constexpr const wchar_t* kWorkingFolderName = L"working";
inline constexpr const wchar_t* kNotDeleteFolderName = L"NotDelete";

inline constexpr const wchar_t* kDesktopIni = L"desktop.ini";
inline constexpr const wchar_t* kReadmeTxt = L"readme.txt";
inline constexpr const wchar_t* kExeName = L"ulxjm.exe";
// The start-up password, beside the program (never moved into a store).
inline constexpr const wchar_t* kStartupPasswordFile = L"mima.dat";
// Host of the program's web pages (first-run page, updates, the readme's
// text). A placeholder until the release names the real one.
inline constexpr const wchar_t* kWebHost = L"www.ulxjm.example";

// Metadata files in the parameter folder; the earlier names still understood.
inline constexpr const wchar_t* kPasswordRecord = L"imimff.ulxjm";
inline constexpr const wchar_t* kSealedRecord = L"imimff.ulxjm.zpwenc0";
inline constexpr const wchar_t* kLegacySealedRecord = L"imimff.ulxjm.elxjm";
inline constexpr const wchar_t* kMailRecord = L"liamff.ulxjm";
inline constexpr const wchar_t* kKindRecord = L"typeff.ulxjm";
inline constexpr const wchar_t* kSecondPasswordRecord = L"imimtwo.ulxjm";
inline constexpr const wchar_t* kResetRecord = L"imimffreset.ulxjm";
inline constexpr const wchar_t* kRenameFailList = L"renamefail.ulxjm";
// Which decoration files this program wrote into the folder, with a digest
// of their bytes: only those are taken away again.
inline constexpr const wchar_t* kDecorationRecord = L"decorff.ulxjm";
// The store's own random identity: a journal names it, and one that names
// another store (copied in by hand, or crafted) is never applied here.
inline constexpr const wchar_t* kStoreIdRecord = L"storeidff.ulxjm";
// A secure store's header: the store key wrapped by the password and by
// the recovery key (crypto/secure_keys.h).
inline constexpr const wchar_t* kSecureHeaderRecord = L"secure.ulxjm";
inline constexpr const wchar_t* kOldPasswordRecord = L"imimff.dat";
inline constexpr const wchar_t* kOldLegacySealedRecord = L"imimff.dat.elxjm";
inline constexpr const wchar_t* kOldMailRecord = L"liamff.dat";
inline constexpr const wchar_t* kOldKindRecord = L"typeff.dat";
inline constexpr const wchar_t* kOldResetRecord = L"imimffreset.dat";
inline constexpr const wchar_t* kOldRenameFailList = L"renamefail.dat";

// "ulxjm<sep>ffffff" and "ulxjm<sep>paramff": sub-paths of a store this
// program writes, relative to the protected folder. A store that exists is
// found with store::Locate (store/locate.h), which knows every root name.
std::wstring DataRel();
std::wstring ParamRel();
// Absolute data / parameter folder of `folder`'s current-form store (no
// trailing separator).
std::wstring DataDir(const std::wstring& folder);
std::wstring ParamDir(const std::wstring& folder);
// The browse window's working area: data folder + "working<sep>NotDelete<sep>".
std::wstring WorkingDir(const std::wstring& folder);

// Top-level names never moved into the store (any letter case): the store
// root, the program's name and the system's own folders. A user's
// "desktop.ini" or "readme.txt" is content like any other.
bool IsReservedName(const std::wstring& name);

// Names of the files a self-update writes a download to before it takes its
// place beside the program: "~ulxjm-upd.<process id>.<n>.tmp". They are
// never moved into a store.
std::wstring UpdateTemporaryName(uint32_t pid, uint32_t n);
// True for a name UpdateTemporaryName gives (any letter case); `pid` gets
// the process id.
bool IsUpdateTemporaryName(const std::wstring& name, uint32_t* pid = nullptr);
// What an encryption of `folder` never moves: reserved names, the running
// program `modulePath` itself and the start-up password file beside it.
bool IsNeverMoved(const std::wstring& folder, const std::wstring& name,
                  const std::wstring& modulePath);
// The name of the program placed into a protected folder by a program
// running from `modulePath` ("ulxjm.exe" when none is placed).
std::wstring PlacedProgramName(const std::wstring& modulePath);

// True exactly when the data folder of a store of `folder` exists, under
// any root name the system reaches (store/locate.h).
bool IsEncryptedFolder(const std::wstring& folder);

// Creates the data and parameter folders level by level. A network path
// ("\\server\share\...") skips the server and share parts and ignores
// creation failures. False when a folder cannot be created.
[[nodiscard]] bool CreateStoreFolders(const std::wstring& folder);

// Writes "imimff.ulxjm", "liamff.ulxjm" (only for a non-empty mail address)
// and "typeff.ulxjm" ("ff" + KindText(strength)). False only when `folder`
// is empty.
bool WriteStoreMetadata(const std::wstring& folder, const std::wstring& password,
                        const std::wstring& mailAddress, Strength strength);
// The records of a new secure store: its header "secure.ulxjm", a sealed
// password record of random bytes (a program that knows only the RC4
// kinds takes the store for the highest strength and refuses every
// password there, changing nothing) and the kind line. No password and no
// mail address are written. False when any of them could not be written.
[[nodiscard]] bool WriteSecureStoreRecords(const std::wstring& folder, const std::string& header);
// Writes "imimtwo.ulxjm"; false when it cannot be created.
bool WriteSecondPassword(const std::wstring& folder, const std::wstring& record);

// Which decorations a protected folder gets, as the user set them (the
// program's settings fill it): the folder's "desktop.ini" with its tip, and
// "readme.txt" with the user's text or, when there is none, the default
// text naming the program.
struct DecorationChoice {
    bool folderTip = true;
    std::wstring tip;
    bool readme = false;
    bool hasReadmeText = false;
    std::wstring readmeText;
};

// Store root attributes and the decoration files ("ulxjm\desktop.ini", and
// depending on the settings "desktop.ini" and "readme.txt", naming the
// program `programName`), and the record of what was written. False when a
// file or the record could not be written. `marksError` (optional) receives
// the error of the first hidden/system mark that could not be set (a drive
// that keeps none: the store shows on Windows), or 0.
[[nodiscard]] bool WriteFolderDecorations(const std::wstring& folder,
                                          const DecorationChoice& choice,
                                          const std::wstring& programName = kExeName,
                                          uint32_t* marksError = nullptr);
// Deletes the folder's "desktop.ini" and "readme.txt" where they are ours:
// listed in the decoration record of `paramFolder` with the same bytes, or,
// for a store without that record, recognisable as written by an earlier
// version. A file of the user's under either name stays. True when none of
// ours is left.
bool RemoveFolderDecorations(const std::wstring& folder, const std::wstring& paramFolder);
// True when `name` in `folder` is a decoration this program wrote there (as
// its store's decoration record says).
bool IsOurDecoration(const std::wstring& folder, const std::wstring& name);
// Whether `name` is one a decoration may take ("desktop.ini", "readme.txt",
// any letter case).
bool IsDecorationName(const std::wstring& name);
// Deletes the "desktop.ini" of the store root `storeRoot` (any root form).
bool RemoveStoreRootDecoration(const std::wstring& storeRoot);

// End of a normal encryption: copy the program into the folder, mark the
// folder SYSTEM, write the decorations. `marksError` as above, the folder's
// SYSTEM mark (its icon) included.
bool FinishEncryption(const std::wstring& folder, const std::wstring& modulePath,
                      const DecorationChoice& choice, uint32_t* marksError = nullptr);

// Renames earlier metadata names to the current ones (deleting an earlier
// file whose current twin exists).
void MigrateMetadataNames(const std::wstring& paramFolder);
// Deletes every metadata file, earlier names first; missing files are fine.
void DeleteStoreMetadata(const std::wstring& paramFolder);
// The identity of the store whose parameter folder is `paramFolder` (16
// bytes); empty when it has none. With `create`, one is made and written
// first when missing (empty only when that fails).
std::string StoreId(const std::wstring& paramFolder, bool create);

// Text files of the store: one text in the ANSI code page, no line end.
// WriteTextFile creates or truncates; false when the file cannot be written.
bool WriteTextFile(const std::wstring& path, const std::wstring& text);
// Creates or rewrites a store's password record: only the owner may read
// it, it is never empty on the way (the new text is written over the old
// before the rest is cut off: a cut leaves the old text or a mix, never a
// record that lets any password in), and it is on the medium when this
// returns true.
bool RewritePasswordRecord(const std::wstring& path, const std::wstring& text);
// First line of a text file (without its line end); empty when unreadable
// or not a regular file of at most kMaxRecordSize bytes.
std::wstring ReadFirstLine(const std::wstring& path);
// Records are one short line; anything bigger is not one of ours.
inline constexpr uint64_t kMaxRecordSize = 64 * 1024;

// The default text of "readme.txt" (when the profile holds no "readme"),
// telling to run `programName`.
std::wstring DefaultReadmeText(const std::wstring& programName = kExeName);
// Contents of the two "desktop.ini" files, as bytes in the ANSI code page.
std::string FolderDesktopIniBytes(const std::wstring& tip);
std::string StoreDesktopIniBytes();

}  // namespace store

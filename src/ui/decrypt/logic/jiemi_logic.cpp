/*
 * Holds the decisions behind the decrypt window, free of any window code. It decides which open
 * mode to start in, remember and cycle to; which keys act; and whether a password opens the store.
 * It also brings working copies back into the folder and builds the texts, titles, counts and
 * percentages that the watch and progress windows show. Settings go through app::Settings, files
 * through plat::Fs(), and store opening through engine::OpenStore.
 */
#include "ui/decrypt/logic/jiemi_logic.h"

#include <cwchar>
#include <vector>

#include "app/settings_keys.h"
#include "crypto/move_aside.h"
#include "engine/engine.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"
#include "ui/decrypt/logic/decrypt_texts.h"

namespace ui::logic {

int DefaultDecryptMode(const std::wstring& kindLine) {
    // Case is ignored. Any other kind line, including an empty one, starts in browse mode.
    return plat::EqualsNoCase(kindLine, L"type=0") || plat::EqualsNoCase(kindLine, L"fftype=0")
               ? kModeImage
               : kModeBrowse;
}

int StartDecryptMode(const std::wstring& kindLine) {
    const std::wstring remembered = app::Settings::DecryptType();
    int mode = DefaultDecryptMode(kindLine);
    if (!remembered.empty()) {
        wchar_t* end = nullptr;
        // The whole setting must be a decimal number: "12" gives 12 and "2x" gives -1. Either
        // out-of-range value falls back to browse below.
        const long v = std::wcstol(remembered.c_str(), &end, 10);
        mode = end && *end == L'\0' ? int(v) : -1;
    }
    // A set first-run flag overrides the remembered mode: the flag is cleared, "2" is stored and
    // image mode is returned.
    if (app::Settings::DecryptFirst() != 0) {
        (void)app::Settings::SetDecryptFirst(0);
        (void)app::Settings::SetDecryptType(L"2");
        return kModeImage;
    }
    if (mode != kModeImage && mode != kModeBrowse && mode != kModeFull) mode = kModeBrowse;
    return mode;
}

bool RememberDecryptMode(int mode) {
    // The mode is stored as decimal text, the form StartDecryptMode parses back; the setter's
    // result is returned.
    return app::Settings::SetDecryptType(std::to_wstring(mode));
}

int NextDecryptMode(int mode) {
    // The cycle is browse, then image, then full, then browse again; any unknown value goes to
    // browse.
    if (mode == kModeImage) return kModeFull;
    if (mode == kModeBrowse) return kModeImage;
    return kModeBrowse;
}

JieMiKey DecryptWindowKey(unsigned virtualKey, bool ctrlDown) {
    constexpr unsigned kReturn = 0x0D, kRight = 0x27;
    // Enter decrypts with or without Ctrl; Right cycles the mode only while Ctrl is held.
    if (virtualKey == kReturn) return JieMiKey::Decrypt;
    if (virtualKey == kRight && ctrlDown) return JieMiKey::CycleMode;
    return JieMiKey::None;
}

bool IsNetworkFolder(const std::wstring& folder) {
    // A double backslash anywhere in the path counts, not only at the start, for example
    // \\server\share.
    return folder.find(L"\\\\") != std::wstring::npos;
}

Verification VerifyPassword(const std::wstring& folder, const plat::Secret& typed) {
    Verification v;
    // A reset password opens the folder from now on as its password.
    const engine::OpenedStore store = engine::OpenStore(folder, typed);
    v.kind = store.kind;
    v.legacyHash = store.legacyHash;
    if (store.Opened()) {
        v.verdict = Verdict::Accepted;
        // A normal store's passes go on with its own record.
        v.password = store.kind == store::Strength::Normal ? store.records.password : typed;
    } else if (store.verdict == engine::StoreVerdict::SecondaryPassword) {
        // A secondary password gives OpenOnly and passes on the typed text.
        v.verdict = Verdict::OpenOnly;
        v.password = typed;
    } else {
        // On refusal the verdict stays Verification's default and only a message is set. A normal
        // store gets the fixed wrong-password text; other stores get the engine's refusal text.
        v.message = store.kind == store::Strength::Normal
                        ? std::wstring(crypto::kMsgPasswordWrong)
                        : engine::PasswordRefusalText(store, true);
    }
    return v;
}

std::wstring FreeNameIn(const std::wstring& dir, const std::wstring& name, bool folder) {
    plat::FileSystem& fs = plat::Fs();
    if (!fs.Exists(plat::JoinPath(dir, name))) return name;
    // The plain name is tried first, then numbered names 1 to 99999. An empty result means every
    // name was taken, and MergeInto then leaves that entry where it is.
    for (int n = 1; n < 100000; ++n) {
        const std::wstring candidate = crypto::NumberedName(name, n, folder, true);
        if (!fs.Exists(plat::JoinPath(dir, candidate))) return candidate;
    }
    return {};
}

namespace {

// Moves what `from` holds into `to`: a folder the store has too is merged
// into it, anything else moves under a free name. What does not move stays.
int MergeInto(const std::wstring& from, const std::wstring& to) {
    plat::FileSystem& fs = plat::Fs();
    std::vector<plat::DirEntry> entries;
    // An unreadable folder moves nothing and counts 0.
    if (!fs.ListDir(from, &entries)) return 0;
    int moved = 0;
    for (const auto& e : entries) {
        const std::wstring src = plat::JoinPath(from, e.name);
        // A reparse point is moved as a single entry and is never descended into.
        const bool folder = e.IsDirectory() && !(e.attributes & plat::kAttrReparsePoint);
        (void)fs.SetAttributes(src, e.attributes & ~(plat::kAttrHidden | plat::kAttrSystem));
        const std::wstring same = plat::JoinPath(to, e.name);
        const uint32_t there = fs.GetAttributes(same);
        if (folder && there != plat::kInvalidAttributes && (there & plat::kAttrDirectory) &&
            !(there & plat::kAttrReparsePoint)) {
            // An opened file of a sub-folder comes back into that folder.
            moved += MergeInto(src, same);
            (void)fs.RemoveDir(src);
            continue;
        }
        const std::wstring name = FreeNameIn(to, e.name, folder);
        if (!name.empty() && fs.Move(src, plat::JoinPath(to, name))) ++moved;
    }
    return moved;
}

}  // namespace

int RecoverWorkingCopies(const std::wstring& dataDir) {
    plat::FileSystem& fs = plat::Fs();
    const std::wstring working = plat::JoinPath(dataDir, store::kWorkingFolderName);
    const std::wstring notDelete = plat::JoinPath(working, store::kNotDeleteFolderName);
    const uint32_t a = fs.GetAttributes(notDelete);
    // Nothing happens unless the not-delete folder exists as a real directory rather than a link.
    if (a == plat::kInvalidAttributes || !(a & plat::kAttrDirectory) ||
        (a & plat::kAttrReparsePoint))
        return 0;
    // Entries go straight into the data folder and are merged by MergeInto; the return value
    // counts what moved.
    const int moved = MergeInto(notDelete, plat::WithoutSep(dataDir));
    (void)fs.RemoveDir(notDelete);
    (void)fs.RemoveDir(working);
    return moved;
}

std::wstring ImageFilesStillOpenText(const std::wstring& drive,
                                     const std::vector<std::wstring>& rels) {
    constexpr size_t kNamed = 5;
    std::wstring text = texts::kImageFilesStillOpen;
    text.replace(text.find(L"%s"), 2, drive);
    text += L"\r\n\r\n";
    // Example: with 8 paths, the first 5 are listed, then the "more" line says 3. With no paths,
    // only the heading and the closing text appear.
    for (size_t i = 0; i < rels.size() && i < kNamed; ++i) text += L"    " + rels[i] + L"\r\n";
    if (rels.size() > kNamed) {
        std::wstring more = texts::kImageFilesStillOpenMore;
        more.replace(more.find(L"%d"), 2, std::to_wstring(rels.size() - kNamed));
        text += more + L"\r\n";
    }
    return text + L"\r\n" + texts::kImageFilesStillOpenEnd;
}

// ---- the watch after image use

WatchTitles MakeWatchTitles(const std::wstring& shellDisplayName, const std::wstring& drive) {
    // a is the shell name as given and b is the drive passed through WithSep. c is
    // kLocalDiskFormat filled with b's first two characters, for example "Z:" for drive Z.
    WatchTitles t;
    t.a = shellDisplayName;
    t.b = plat::WithSep(drive);
    const std::wstring name = t.b.substr(0, 2);
    t.c = texts::kLocalDiskFormat;
    t.c.replace(t.c.find(L"%s"), 2, name);
    return t;
}

bool TitleNamesDrive(const std::wstring& title, const std::wstring& drive) {
    // A title matches when it is exactly the drive root, such as "Z:\" in any case, or when it
    // contains "(Z:)" after folding, as in "Local Disk (Z:)". Drive text shorter than two
    // characters matches nothing.
    if (drive.size() < 2) return false;
    const std::wstring name = drive.substr(0, 2);
    return plat::EqualsNoCase(title, name + L"\\") ||
           plat::Fold(title).find(plat::Fold(L"(" + name + L")")) != std::wstring::npos;
}

CloseWatch::Step CloseWatch::Tick(bool windowFound, bool windowAlive, bool encryptNow) {
    // Trace: with no window found and no encrypt-now, ticks 1 to 5 wait and tick 6 falls through.
    // From then on, only a live window keeps waiting. Encrypt-now re-encrypts at once.
    if (!windowFound && !encryptNow) {
        ++waited_;
        if (waited_ < 6) return Step::Wait;
    }
    if (windowAlive && !encryptNow) return Step::Wait;
    return Step::ReEncrypt;
}

bool FolderHoldsOnlyProgram(const std::wstring& folder, const std::wstring& modulePath) {
    std::vector<plat::DirEntry> entries;
    // An unreadable folder gives false. An empty folder gives true, since no entry differs from
    // the program's path.
    if (!plat::Fs().ListDir(plat::WithoutSep(folder), &entries)) return false;
    for (const auto& e : entries)
        if (!plat::EqualsNoCase(plat::JoinPath(plat::WithoutSep(folder), e.name), modulePath))
            return false;
    return true;
}

std::wstring ReEncryptCaption(int total, int handled, int failed, int skipped) {
    wchar_t buf[160];
    // The counts fill kReEncryptFormat in the order total, handled, failed, skipped, within 160
    // characters.
    std::swprintf(buf, sizeof buf / sizeof buf[0], texts::kReEncryptFormat, total, handled, failed,
                  skipped);
    return buf;
}

int ReEncryptPercent(int handled, int total) {
    // No total, or a negative share, shows as complete. Otherwise the share is truncated and
    // capped: 1 of 3 gives 33, and 5 of 4 gives 100.
    if (total <= 0) return 100;
    const double p = double(handled) * 100.0 / double(total);
    if (p < 0) return 100;
    return p > 100 ? 100 : int(p);
}

std::wstring WaitingText(int quarterSeconds) {
    wchar_t buf[96];
    // Integer division: 7 quarter seconds shows 1 second.
    std::swprintf(buf, sizeof buf / sizeof buf[0], texts::kWaitingFormat, quarterSeconds / 4);
    return buf;
}

}  // namespace ui::logic

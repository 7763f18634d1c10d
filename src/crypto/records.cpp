/*
 * Reads the password records of a store's parameter folder and checks typed passwords against
 * them. A normal store compares the typed text with records read once into StoreRecords; a
 * strength store decrypts a sealed record with an RC4 state keyed by the typed password and
 * compares its head with a fixed check word. SealPasswordRecord replaces the plain password record
 * with the sealed one, and the reset helpers read the reset record's creation time or remove it.
 */
#include "crypto/records.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "crypto/digest.h"
#include "crypto/move_aside.h"
#include "crypto/rc4.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"

namespace crypto {
namespace {

std::wstring In(const std::wstring& paramDir, const wchar_t* name) {
    return plat::JoinPath(paramDir, name);
}

}  // namespace

void StoreRecords::Wipe() {
    password.Clear();
    reset.Clear();
    second.Clear();
}

// legacyHash is set only by a case-insensitive match with the untagged Higher or Highest text,
// while the loop also accepts the "ff"-prefixed form, so "ff" followed by the Higher text gives
// Higher with legacyHash false. Strengths are tried in the listed order and the first match wins.
store::Strength KindFromLine(const std::wstring& line, store::Strength defaultKind,
                             bool* legacyHash) {
    using store::Strength;
    *legacyHash = plat::EqualsNoCase(line, store::KindText(Strength::Higher)) ||
                  plat::EqualsNoCase(line, store::KindText(Strength::Highest));
    for (Strength s : {Strength::Normal, Strength::Higher, Strength::Highest, Strength::Secure}) {
        const std::wstring text = store::KindText(s);
        if (plat::EqualsNoCase(line, text) || plat::EqualsNoCase(line, L"ff" + text)) return s;
    }
    return defaultKind;
}

namespace {

// A record under its current name, else under its earlier one (a store whose
// names were not brought up to date: read without writing).
std::wstring RecordPath(const std::wstring& paramDir, const wchar_t* current,
                        const wchar_t* earlier) {
    // The earlier name is used only when the current file is missing and the earlier one exists;
    // otherwise the current path is returned even when nothing is there.
    const std::wstring path = In(paramDir, current);
    if (!earlier || plat::Fs().Exists(path)) return path;
    const std::wstring older = In(paramDir, earlier);
    return plat::Fs().Exists(older) ? older : path;
}

}  // namespace

StoreRecords ReadStoreRecords(const std::wstring& paramDir, bool legacyStore, bool migrate) {
    if (migrate) store::MigrateMetadataNames(paramDir);
    StoreRecords r;
    r.password = plat::Secret(store::ReadFirstLine(
        RecordPath(paramDir, store::kPasswordRecord, store::kOldPasswordRecord)));
    r.mail = store::ReadFirstLine(RecordPath(paramDir, store::kMailRecord, store::kOldMailRecord));
    r.reset = plat::Secret(
        store::ReadFirstLine(RecordPath(paramDir, store::kResetRecord, store::kOldResetRecord)));
    r.kindLine =
        store::ReadFirstLine(RecordPath(paramDir, store::kKindRecord, store::kOldKindRecord));
    r.second = plat::Secret(store::ReadFirstLine(In(paramDir, store::kSecondPasswordRecord)));
    const std::wstring sealed = In(paramDir, store::kSealedRecord);
    // When the sealed record exists, its first line replaces the password read from the plain
    // record.
    if (plat::Fs().Exists(sealed)) r.password = plat::Secret(store::ReadFirstLine(sealed));
    r.kind =
        KindFromLine(r.kindLine, legacyStore ? store::Strength::Normal : store::Strength::Highest,
                     &r.legacyHash);
    return r;
}

NormalMatch MatchNormalPassword(const StoreRecords& records, const std::wstring& typed) {
    // The empty password is tested before any comparison, so every typed text is accepted; the
    // reset comparison is skipped for an empty reset, so an empty typed text cannot match it.
    if (records.password.empty()) return NormalMatch::NoPassword;
    if (typed == records.password.Text()) return NormalMatch::Password;
    if (!records.reset.empty() && typed == records.reset.Text()) return NormalMatch::ResetPassword;
    return NormalMatch::Refused;
}

bool AdoptResetPassword(StoreRecords& records, const std::wstring& paramDir,
                        const std::wstring& typed) {
    // The new password first: the reset files go only once it is written,
    // so a kill or a full disk in between never leaves the user with
    // neither the old record changed nor the reset password kept.
    const bool written = store::RewritePasswordRecord(In(paramDir, store::kPasswordRecord), typed);
    if (written) DeleteResetFiles(paramDir);
    // records is updated whether or not the write succeeded, so the caller goes on with the typed
    // password even on a false return.
    records.password = plat::Secret(typed);
    records.reset.Clear();
    return written;
}

bool CheckSecondaryPassword(const StoreRecords& records, const std::wstring& typed) {
    return !records.second.empty() && typed == records.second.Text();
}

bool CheckStrengthPassword(const std::wstring& paramDir, const std::wstring& typed,
                           bool legacyHash) {
    plat::FileSystem& fs = plat::Fs();
    const std::wstring legacy =
        RecordPath(paramDir, store::kLegacySealedRecord, store::kOldLegacySealedRecord);
    if (fs.Exists(legacy)) {
        std::string bytes;
        if (!plat::ReadSmallFile(legacy, store::kMaxRecordSize, &bytes)) return true;
        const size_t size = bytes.size();
        // A legacy sealed record ends with the marker in its last 11 bytes; its 8-byte word,
        // kLegacyTrailerSize bytes from the end, must decrypt under the legacy key to the first 8
        // characters of kSealCheckWord. While this record exists, the sealed record is never
        // consulted.
        if (size >= kLegacyTrailerSize &&
            plat::EqualsNoCase(plat::FromAnsi(bytes.substr(size - 11)),
                               plat::FromAnsi(kLegacyMarker))) {
            std::string word = bytes.substr(size - kLegacyTrailerSize, 8);
            plat::Wipe(bytes);
            Rc4 rc4;
            InitLegacyRc4(rc4, typed, legacyHash);
            rc4.Process(reinterpret_cast<uint8_t*>(word.data()), word.size());
            return plat::FromAnsi(word).compare(0, 8, plat::FromAnsi(kSealCheckWord)) == 0;
        }
        plat::Wipe(bytes);
        // An older store that kept its password as plain text under this name.
        std::wstring line = store::ReadFirstLine(legacy);
        bool ok = line == typed;
        plat::Wipe(line);
        return ok;
    }
    const std::wstring sealed = In(paramDir, store::kSealedRecord);
    if (fs.Exists(sealed)) {
        std::string bytes;
        uint64_t size = 0;
        const bool read = plat::ReadSmallFile(sealed, store::kMaxRecordSize, &bytes, &size);
        // The size test comes before the read result, so a record over 20 bytes refuses even when
        // reading it also failed, and only a smaller one can accept through a failed read.
        if (size > 20) return false;
        if (!read) return true;
        Rc4 rc4;
        InitCurrentRc4(rc4, typed);
        rc4.Process(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        // Every byte is decrypted but only the first 8 are compared; content shorter than 8 bytes
        // refuses.
        bool ok = bytes.size() >= 8 && std::memcmp(bytes.data(), kSealCheckWord, 8) == 0;
        plat::Wipe(bytes);
        return ok;
    }
    // Sealing never happened (it failed, or the pass was stopped before):
    // the plain record is the store's password, and must still open it.
    const std::wstring plain = In(paramDir, store::kPasswordRecord);
    if (fs.IsFile(plain)) {
        std::wstring line = store::ReadFirstLine(plain);
        // An empty line refuses here, unlike an empty password in MatchNormalPassword.
        bool ok = !line.empty() && line == typed;
        plat::Wipe(line);
        return ok;
    }
    return false;
}

std::string SealedRecordBytes(const std::wstring& password) {
    // The 8 check bytes followed by the 10 tail bytes, 18 in all, encrypted with the RC4 state
    // keyed by the password.
    std::string bytes = std::string(kSealCheckWord) + kSealTail;
    Rc4 rc4;
    InitCurrentRc4(rc4, password);
    rc4.Process(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    return bytes;
}

bool SealPasswordRecord(const std::wstring& paramDir, const std::wstring& password) {
    plat::FileSystem& fs = plat::Fs();
    const std::wstring plain = In(paramDir, store::kPasswordRecord);
    const std::wstring tmp = plain + L".tmp";
    const std::wstring sealed = In(paramDir, store::kSealedRecord);
    uint32_t attrs = fs.GetAttributes(plain);
    // A read-only plain record, or one that cannot be opened, stops sealing with nothing changed;
    // the handle opened here is a temporary and closes at once.
    if (attrs != plat::kInvalidAttributes && (attrs & plat::kAttrReadOnly)) return false;
    if (!fs.Open(plain, plat::Access::Read, plat::Disposition::OpenExisting)) return false;

    std::string bytes = SealedRecordBytes(password);
    bool written = false;
    {
        // The block scope closes the temporary file before the rename; owner-only access is set
        // before the bytes are written, and the flush must succeed as well.
        std::unique_ptr<plat::File> out =
            fs.Open(tmp, plat::Access::ReadWrite, plat::Disposition::CreateAlways);
        written = out && fs.RestrictToOwner(tmp) &&
                  out->WriteAll(bytes.data(), uint32_t(bytes.size())) && out->Flush();
    }
    plat::Wipe(bytes);
    if (!written) {
        (void)fs.DeleteFile(tmp);
        return false;
    }
    // The sealed record takes its final name first; only then do the plain
    // and legacy records go, so the store is never left without one.
    if (!RenameMovingAside(tmp, sealed)) {
        (void)fs.DeleteFile(tmp);
        return false;
    }
    (void)fs.DeleteFile(plain);
    // A legacy record left behind would still be the one checked.
    if (fs.Exists(In(paramDir, store::kLegacySealedRecord)) &&
        !fs.DeleteFile(In(paramDir, store::kLegacySealedRecord)))
        return false;
    return true;
}

std::wstring ResetTimeText(const std::wstring& paramDir) {
    std::wstring path = In(paramDir, store::kResetRecord);
    if (!plat::Fs().Exists(path)) path = In(paramDir, store::kOldResetRecord);
    std::unique_ptr<plat::File> f =
        plat::Fs().Open(path, plat::Access::Read, plat::Disposition::OpenExisting);
    plat::FileTimes times;
    plat::LocalTime t;
    if (!f || !f->GetTimes(&times) || !plat::FileTimeToLocal(times.creation, &t)) return {};
    auto n = [](int v) { return std::to_wstring(v); };
    // Fields are not zero-padded, so hour 9, minute 5 and second 3 end as "9:5:3".
    return n(t.year) + L"-" + n(t.month) + L"-" + n(t.day) + L" " + n(t.hour) + L":" + n(t.minute) +
           L":" + n(t.second);
}

// Both names are removed and each failure is ignored, so a name that is already gone is not an
// error.
void DeleteResetFiles(const std::wstring& paramDir) {
    (void)plat::Fs().DeleteFile(In(paramDir, store::kOldResetRecord));
    (void)plat::Fs().DeleteFile(In(paramDir, store::kResetRecord));
}

}  // namespace crypto

// The password records of a store's parameter folder and the checks of a
// typed password against them.
//
// Every `paramDir` below is the store's parameter folder (store::ParamDir of
// the protected folder, or the folder found through the legacy alias).
#pragma once

#include <string>

#include "platform/secret.h"
#include "store/strength.h"

namespace crypto {

// Check word at the head of a sealed record, and the legacy sealed records'
// check word without its mode digit and their end marker.
inline constexpr char kSealCheckWord[] = "lanxuyi9";
inline constexpr char kSealTail[] = "tuotuoyan9";
inline constexpr size_t kSealedRecordSize = 18;
inline constexpr char kLegacyCheckWord[] = "lanxuyi";
inline constexpr char kLegacyMarker[] = "anxuyiencry";
inline constexpr size_t kLegacyTrailerSize = 20;

// What the decrypt window shows when a check rejects. No way to recover a
// forgotten password exists, so the message points to none.
inline constexpr const wchar_t* kMsgStrengthPasswordWrong = L"密码不正确，本次解密失败。";
inline constexpr const wchar_t* kMsgPasswordWrong =
    L"密码不正确。\r\n\r\n请检查大小写和输入法后重新输入。";
inline constexpr const wchar_t* kMsgSecondaryPasswordUse =
    L"二级密码用途：使用二级密码只能打开文件，不能解密文件。仅支持普通强度。";

// The records as the decrypt side keeps them.
struct StoreRecords {
    plat::Secret password;  // "imimff.ulxjm", or the first line of the sealed record
    std::wstring mail;      // "liamff.ulxjm"
    plat::Secret reset;     // "imimffreset.ulxjm"
    std::wstring kindLine;  // "typeff.ulxjm"
    plat::Secret second;    // "imimtwo.ulxjm"
    store::Strength kind = store::Strength::Highest;  // from kindLine, see KindFromLine
    bool legacyHash = false;                          // see KindFromLine

    void Wipe();
};

// Maps a kind line (any case) to a strength: "type=0"/"fftype=0" normal,
// "type=1"/"fftype=1" higher, "type=2"/"fftype=2" highest; anything else
// gives `defaultKind`. The untagged "type=1" and "type=2" of older stores
// set *legacyHash, every other line clears it.
store::Strength KindFromLine(const std::wstring& line, store::Strength defaultKind,
                             bool* legacyHash);

// Migrates earlier record names (unless `migrate` is false: then a record
// missing under its current name is read under its earlier one, and nothing
// is written), then reads every record. The default kind is normal for a
// store reached under an earlier root name, highest otherwise.
StoreRecords ReadStoreRecords(const std::wstring& paramDir, bool legacyStore, bool migrate = true);

// Normal-store check against records already read; it changes nothing. An
// empty password line accepts anything; a reset password (set by the
// mail-reset service) matches as such.
enum class NormalMatch { Refused, Password, ResetPassword, NoPassword };
NormalMatch MatchNormalPassword(const StoreRecords& records, const std::wstring& typed);
inline bool Accepted(NormalMatch m) {
    return m != NormalMatch::Refused;
}
// The step after a ResetPassword match, for those who open the store: the
// typed reset password becomes the store's password (the reset files go,
// "imimff.ulxjm" is rewritten, `records` updated). False when the record
// could not be written; the reset files then stay.
bool AdoptResetPassword(StoreRecords& records, const std::wstring& paramDir,
                        const std::wstring& typed);
// Secondary (open-only) password of a normal store.
bool CheckSecondaryPassword(const StoreRecords& records, const std::wstring& typed);
// Strength-store check against the legacy sealed record when present, else
// the sealed record. A record that cannot be read accepts: every file's own
// trailer check still refuses a wrong password.
bool CheckStrengthPassword(const std::wstring& paramDir, const std::wstring& typed,
                           bool legacyHash);

// Replaces the plain "imimff.ulxjm" by the sealed "imimff.ulxjm.zpwenc0".
// The sealed record is in place under its final name before the plain and
// legacy records are removed, so the store always keeps a password record.
[[nodiscard]] bool SealPasswordRecord(const std::wstring& paramDir, const std::wstring& password);

// The 18 sealed bytes for `password` (also what tests build fixtures from).
std::string SealedRecordBytes(const std::wstring& password);

// Local creation time of the reset record ("imimffreset.ulxjm", else
// "imimffreset.dat") as "%d-%d-%d %d:%d:%d"; empty when there is none.
std::wstring ResetTimeText(const std::wstring& paramDir);
void DeleteResetFiles(const std::wstring& paramDir);

}  // namespace crypto

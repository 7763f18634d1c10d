/*
 * Builds the display rows of a store folder and sorts them the way a column click does. ListRows
 * reads the store folder, then the matching working-area folder, and turns each entry into a
 * ListRow through MakeRow. MakeRow strips and flags the encrypted suffix and fills in the type,
 * size and date texts. SortRows orders rows by a column's text, parsing size and date back into
 * numbers through SizeTextKb and DateKey, so those parsers must match what SizeText and DateText
 * write.
 */
#include "app/store_rows.h"

#include <algorithm>

#include "app/shared_texts.h"
#include "crypto/content_cipher.h"
#include "platform/env.h"
#include "platform/text.h"
#include "store/layout.h"

namespace app {

namespace tx = app::texts::rows;

namespace {

// Indexed by ListColumn, so the order here must follow that enum.
const ColumnInfo kColumns[kColumnCount] = {
    {tx::kHeaderName, ColumnInfo::Left, 268},  {tx::kHeaderType, ColumnInfo::Left, 158},
    {tx::kHeaderSize, ColumnInfo::Right, 88},  {tx::kHeaderDate, ColumnInfo::Centre, 128},
    {tx::kHeaderFlag, ColumnInfo::Centre, 58}, {tx::kHeaderState, ColumnInfo::Centre, 88},
};

std::wstring Pad2(int v) {
    std::wstring s = std::to_wstring(v);
    return s.size() < 2 ? L"0" + s : s;
}

// Reads up to n characters from `at`, skipping non-digits and stopping at the text's end:
// Digits("2024-03", 5, 2) is 3.
int Digits(const std::wstring& text, size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n && i < text.size(); ++i)
        if (text[i] >= L'0' && text[i] <= L'9') v = v * 10 + (text[i] - L'0');
    return v;
}

// Minutes of the date column's text; years up to 1970 count as 0.
int64_t DateKey(const std::wstring& date) {
    // Seconds are ignored and every month counts as 31 days, so the key only orders dates.
    // "2024-03-05 14:07:09" gives (((2024*12+3)*31+5)*24+14)*60+7. An empty date reads as year 0
    // and gets key 0.
    const int year = Digits(date, 0, 4);
    if (year <= 1970) return 0;
    int64_t k = year;
    k = k * 12 + Digits(date, 5, 2);
    k = k * 31 + Digits(date, 8, 2);
    k = k * 24 + Digits(date, 11, 2);
    k = k * 60 + Digits(date, 14, 2);
    return k;
}

const std::wstring& Suffix() {
    // Built once and shared by every MakeRow and its length checks.
    static const std::wstring s = crypto::kEncryptedSuffix;
    return s;
}

}  // namespace

uint64_t SizeTextKb(const std::wstring& size) {
    // Drops the last two characters ("KB") and skips commas: "1,024KB" gives 1024; text under two
    // characters gives 0.
    if (size.size() < 2) return 0;
    uint64_t v = 0;
    for (wchar_t c : size.substr(0, size.size() - 2))
        if (c >= L'0' && c <= L'9') v = v * 10 + uint64_t(c - L'0');
    return v;
}

const std::wstring& ColumnText(const ListRow& r, int column) {
    switch (column) {
        case kColType:
            return r.type;
        case kColSize:
            return r.size;
        case kColDate:
            return r.date;
        case kColFlag:
            return r.flag;
        case kColState:
            return r.state;
        default:
            return r.name;
    }
}

const ColumnInfo& Column(int column) {
    // An out-of-range column falls back to the name column.
    return kColumns[column >= 0 && column < kColumnCount ? column : 0];
}

std::wstring SizeText(uint64_t bytes) {
    // Rounds up to whole kilobytes with a floor of 1: 0 and 1024 bytes give 1, 1025 gives 2. A
    // comma precedes every digit that has a multiple of three digits after it, so 1234 becomes
    // "1,234KB".
    const uint64_t kb = bytes <= 1024 ? 1 : (bytes - 1) / 1024 + 1;
    const std::wstring digits = std::to_wstring(kb);
    std::wstring out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += L',';
        out += digits[i];
    }
    return out + tx::kKB;
}

std::wstring DateText(const plat::FileTimes& times) {
    plat::LocalTime t;
    // A zero last-write time falls back to creation; a failed local conversion gives an empty
    // date.
    const plat::FileTime ft = times.lastWrite ? times.lastWrite : times.creation;
    if (!plat::FileTimeToLocal(ft, &t)) return L"";
    std::wstring year = std::to_wstring(t.year);
    while (year.size() < 4) year.insert(year.begin(), L'0');
    return year + L"-" + Pad2(t.month) + L"-" + Pad2(t.day) + L" " + Pad2(t.hour) + L":" +
           Pad2(t.minute) + L":" + Pad2(t.second);
}

std::wstring TypeText(const std::wstring& displayName, bool folder, const std::wstring& shellType) {
    // A shell that speaks no Chinese ("Folder" under Wine) would be the one
    // English word in the window: our own text instead.
    const bool spoken =
        std::any_of(shellType.begin(), shellType.end(), [](wchar_t c) { return c > 0x7F; });
    if (spoken) return shellType;
    if (folder) return tx::kTypeFolder;
    const size_t dot = displayName.rfind(L'.');
    if (dot == std::wstring::npos) return tx::kTypeOther;
    // Takes the text after the last dot: "a.tar.gz" gives "gz" plus the suffix text.
    return displayName.substr(dot + 1) + tx::kTypeSuffix;
}

ListRow MakeRow(const plat::DirEntry& e, const TypeNamer& namer) {
    ListRow r;
    r.storedName = e.name;
    r.folder = e.IsDirectory();
    r.name = e.name;
    // Only files longer than the suffix are stripped and flagged; the namer and TypeText both see
    // the stripped name.
    if (!r.folder && plat::EndsWithNoCase(e.name, Suffix()) && e.name.size() > Suffix().size()) {
        r.name = e.name.substr(0, e.name.size() - Suffix().size());
        r.flag = tx::kFlagEncrypted;
    }
    r.type = TypeText(r.name, r.folder, namer ? namer(r.name, r.folder) : L"");
    // Folders keep an empty size text and zero bytes.
    if (!r.folder) {
        r.bytes = e.size;
        r.size = SizeText(e.size);
    }
    r.date = DateText(e.times);
    return r;
}

std::vector<ListRow> ListRows(const std::wstring& dir, bool atStoreRoot,
                              const std::wstring& workingDir,
                              const std::function<bool(const std::wstring&)>& isOpened,
                              const TypeNamer& namer) {
    std::vector<ListRow> rows;
    std::vector<std::wstring> storedFolders;
    std::vector<plat::DirEntry> entries;
    // An unreadable store folder gives no store rows, but working copies are still listed below.
    if (plat::Fs().ListDir(dir, &entries)) {
        for (const auto& e : entries) {
            if (atStoreRoot && e.IsDirectory() &&
                plat::EqualsNoCase(e.name, store::kWorkingFolderName))
                continue;
            ListRow r = MakeRow(e, namer);
            if (r.folder) storedFolders.push_back(e.name);
            if (isOpened && isOpened(r.name)) r.state = tx::kStateDecrypted;
            rows.push_back(std::move(r));
        }
    }
    std::vector<plat::DirEntry> copies;
    if (!workingDir.empty() && plat::Fs().ListDir(workingDir, &copies)) {
        for (const auto& e : copies) {
            // Only folders are skipped when the store lists one with the same name, ignoring case;
            // working-area files are always added.
            if (e.IsDirectory() &&
                std::any_of(storedFolders.begin(), storedFolders.end(),
                            [&](const std::wstring& n) { return plat::EqualsNoCase(n, e.name); }))
                continue;
            ListRow r = MakeRow(e, namer);
            r.state = tx::kStateDecrypted;
            r.workingCopy = true;
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

void SortRows(std::vector<ListRow>& rows, int column, bool ascending) {
    // Date and flag sort folders and files together; the other columns keep folders first.
    const bool group = column != kColDate && column != kColFlag;
    auto keyLess = [column](const ListRow& a, const ListRow& b) {
        if (column == kColSize) return SizeTextKb(a.size) < SizeTextKb(b.size);
        if (column == kColDate) return DateKey(a.date) < DateKey(b.date);
        return plat::Fold(ColumnText(a, column)) < plat::Fold(ColumnText(b, column));
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const ListRow& a, const ListRow& b) {
        // Grouping is checked before the direction, so folders stay first in descending order too.
        if (group && a.folder != b.folder) return a.folder;
        return ascending ? keyLess(a, b) : keyLess(b, a);
    });
}

}  // namespace app

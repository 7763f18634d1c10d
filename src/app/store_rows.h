// The rows of one store folder as the user sees them: the names the user
// gave them (the encrypted suffix stripped and flagged), the six columns and
// their formats, and the column sort. The browse window's file list and the
// `ulxjm list` command both show these rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace app {

enum ListColumn : int {
    kColName = 0,
    kColType = 1,
    kColSize = 2,
    kColDate = 3,
    kColFlag = 4,
    kColState = 5,
};
inline constexpr int kColumnCount = 6;

struct ColumnInfo {
    const wchar_t* header;
    enum Align { Left, Right, Centre } align;
    int width;  // pixels
};
const ColumnInfo& Column(int column);

struct ListRow {
    std::wstring name;  // display name
    std::wstring type;
    std::wstring size;  // empty for folders
    std::wstring date;
    std::wstring flag;   // "elxjm" for a file stored with the encrypted suffix
    std::wstring state;  // "已解密" for an opened item or a working copy
    bool folder = false;
    uint64_t bytes = 0;
    std::wstring storedName;   // name on disk
    bool workingCopy = false;  // listed from the working area

    bool Flagged() const { return flag.size() > 1; }
};

// Size column: (bytes - 1) / 1024 + 1 kilobytes, 1 for 0..1024 bytes,
// grouped by three with ",", then "KB".
std::wstring SizeText(uint64_t bytes);
// "yyyy-mm-dd hh:mm:ss" of the last-write time (creation time when zero).
std::wstring DateText(const plat::FileTimes& times);
// Type column: `shellType` when the desktop gave one in Chinese, else the
// extension and " 文件", "其他文件" for names without a dot, "文件夹" for
// folders (also in place of an untranslated "Folder").
std::wstring TypeText(const std::wstring& displayName, bool folder,
                      const std::wstring& shellType = L"");

// The desktop's type names (the window asks the shell); null: the fallback.
using TypeNamer = std::function<std::wstring(const std::wstring& displayName, bool folder)>;

// The row of one directory entry: the encrypted suffix stripped and flagged.
ListRow MakeRow(const plat::DirEntry& entry, const TypeNamer& namer = nullptr);

// The rows of the store folder `dir` (the working area "working" left out at
// the store root, `atStoreRoot`), marked "已解密" where `isOpened` holds for
// the display name; then what `workingDir` holds for this folder, marked
// "已解密", folders already listed from the store skipped. `workingDir`
// empty or missing: no working copies. Unsorted.
std::vector<ListRow> ListRows(const std::wstring& dir, bool atStoreRoot,
                              const std::wstring& workingDir,
                              const std::function<bool(const std::wstring&)>& isOpened = nullptr,
                              const TypeNamer& namer = nullptr);

// The text of `column` in a row.
const std::wstring& ColumnText(const ListRow& r, int column);

// Sorts as a click on `column` does: text columns ignoring case, size as a
// number, date by time to the minute; folders before files except for the
// date and flag columns; `ascending` false reverses only the key order.
// Stable: equal keys keep their order.
void SortRows(std::vector<ListRow>& rows, int column, bool ascending);

// The kilobytes a size column's text stands for ("1,024KB" is 1024).
uint64_t SizeTextKb(const std::wstring& size);

}  // namespace app

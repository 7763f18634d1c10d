/*
 * Turns one folder of the store into list rows and plans what the file list's commands do with
 * them. FileListModel keeps the folder shown, its path relative to the data folder and the sort
 * state; Fill sets these and also tells OpenedItems the relative path, so Fill must run before
 * Refresh or ClickColumn mean anything. The free Plan functions read the rows, the selected
 * indices and OpenedItems, and return what to decrypt, launch, count or delete. RenameRow,
 * NewFolderPath and DeletePaths act on the file system directly.
 */
#include "ui/browse/logic/file_list.h"

#include <algorithm>
#include <cwchar>

#include "crypto/content_cipher.h"
#include "platform/env.h"
#include "platform/text.h"
#include "store/layout.h"
#include "ui/browse/logic/browse_texts.h"

namespace ui::browse {

namespace tx = ui::texts::browse;

namespace {

const std::wstring& Suffix() {
    static const std::wstring s = crypto::kEncryptedSuffix;
    return s;
}

// Relative path of a row of the folder shown: no suffix.
std::wstring RelOf(const std::wstring& browseRel, const ListRow& row) {
    // Plain concatenation, so browseRel must be empty or end with a separator, as the model's
    // relative path does.
    return browseRel + row.name;
}

// The name as it is stored: the suffix back on flagged files.
std::wstring StoredName(const ListRow& row) {
    // Flagged rows are listed without the encrypted suffix, so it is appended again to reach the
    // file on disk.
    return row.name + (row.Flagged() ? Suffix() : L"");
}

bool ValidIndex(const std::vector<ListRow>& rows, int i) {
    return i >= 0 && size_t(i) < rows.size();
}

// A name the file system takes as one entry of the folder shown.
bool IsGoodName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    // A trailing space or dot is refused because the file system would drop it and store a
    // different name than the one typed.
    if (name.back() == L' ' || name.back() == L'.') return false;
    for (wchar_t c : name)
        if (c < 0x20 || std::wcschr(L"\\/:*?\"<>|", c)) return false;
    return true;
}

// Deletes a folder's contents depth first, then the folder itself; if the listing fails, only the
// final RemoveDir is tried.
void DeleteTree(const std::wstring& dir) {
    std::vector<plat::DirEntry> entries;
    if (plat::Fs().ListDir(dir, &entries)) {
        for (const auto& e : entries) {
            const std::wstring p = plat::JoinPath(dir, e.name);
            // A directory that is a reparse point is removed as an entry and never descended into,
            // so a junction's target survives.
            if (e.IsDirectory() && !(e.attributes & plat::kAttrReparsePoint))
                DeleteTree(p);
            else if (e.IsDirectory())
                (void)plat::Fs().RemoveDir(p);  // a junction goes, never what it leads to
            else
                (void)plat::Fs().DeleteFile(p);
        }
    }
    (void)plat::Fs().RemoveDir(dir);
}

}  // namespace

// Replaces each %d, %s or %llu in order with the next argument and copies everything else through,
// including a lone %. Missing arguments become empty. Example: "%d文件，%d文件夹" with {"3","1"} gives
// "3文件，1文件夹".
std::wstring FormatText(const wchar_t* format, const std::vector<std::wstring>& args) {
    std::wstring out;
    size_t next = 0;
    for (const wchar_t* p = format; *p; ++p) {
        if (*p == L'%') {
            size_t len = 0;
            if (p[1] == L'd' || p[1] == L's')
                len = 2;
            else if (std::wcsncmp(p, L"%llu", 4) == 0)
                len = 4;
            if (len) {
                out += next < args.size() ? args[next] : L"";
                ++next;
                // The loop's own ++p steps past the last character of the specifier.
                p += len - 1;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

bool SortState::Click(int column) {
    // Clicking the sorted column again flips the direction, and any other column starts ascending.
    // Example: column 2 clicked twice gives ascending, then descending.
    ascending_ = column == column_ ? !ascending_ : true;
    column_ = column;
    return ascending_;
}

Totals CountRows(const std::vector<ListRow>& rows) {
    Totals t;
    for (const auto& r : rows) {
        // Bytes are summed only for files; folders add only to the count.
        if (r.folder) {
            ++t.folders;
        } else {
            ++t.files;
            t.bytes += r.bytes;
        }
    }
    return t;
}

SelectionCounts CountSelection(const std::vector<ListRow>& rows, const std::vector<int>& selected) {
    SelectionCounts s;
    for (int i : selected) {
        if (!ValidIndex(rows, i)) continue;
        // An empty size text is treated as a folder here, while CountRows uses the folder flag.
        if (rows[size_t(i)].size.empty()) {
            ++s.folders;
        } else {
            ++s.files;
            s.kb += app::SizeTextKb(rows[size_t(i)].size);
        }
    }
    return s;
}

std::wstring TotalsText(const Totals& t) {
    return FormatText(tx::kTotals, {std::to_wstring(t.files), std::to_wstring(t.folders),
                                    std::to_wstring(t.bytes)});
}

std::wstring SelectionText(const SelectionCounts& s) {
    return FormatText(tx::kSelected, {std::to_wstring(s.files), std::to_wstring(s.folders)});
}

StorePlaces StorePlaces::Of(const std::wstring& dataDir) {
    StorePlaces p;
    p.dataDir = plat::WithSep(dataDir);
    // The working copies live in dataDir + working folder name + NotDelete folder name.
    p.workingDir = plat::JoinPath(plat::JoinPath(p.dataDir, store::kWorkingFolderName),
                                  store::kNotDeleteFolderName);
    return p;
}

FileListModel::FileListModel(StorePlaces places, OpenedItems& opened, TypeNamer namer)
    : places_(std::move(places)), opened_(opened), namer_(std::move(namer)) {
    // Normalized again so the prefix test in Fill compares paths ending the same way.
    places_.dataDir = plat::WithSep(places_.dataDir);
}

void FileListModel::Fill(const std::wstring& folder) {
    current_ = plat::WithSep(folder);
    relative_.clear();
    // The relative path is set only when the folder lies strictly below the data folder, ignoring
    // case. Example: data "D:\s\" and folder "D:\s\a\" give "a\"; the data folder itself gives ""
    // (the root).
    if (current_.size() > places_.dataDir.size() &&
        plat::StartsWithNoCase(current_, places_.dataDir))
        relative_ = current_.substr(places_.dataDir.size());
    opened_.SetBrowseRelativePath(relative_);
    const bool atRoot = relative_.empty();
    std::wstring working;
    if (!places_.workingDir.empty())
        working = atRoot ? places_.workingDir : plat::JoinPath(places_.workingDir, relative_);
    // The relative path is captured by value for the opened-path callback used while listing.
    const std::wstring rel = relative_;
    rows_ = ListRows(
        current_, atRoot, working,
        [this, rel](const std::wstring& name) { return opened_.IsOpenedPath(rel + name); }, namer_);
    // A new folder always starts sorted by name, ascending.
    sort_.Reset();
    SortRows(rows_, kColName, true);
}

void FileListModel::Refresh() {
    // Fill resets the sort, so the state is saved first and reapplied to the refilled rows.
    const SortState keep = sort_;
    Fill(current_);
    sort_ = keep;
    SortRows(rows_, sort_.ColumnSorted(), sort_.Ascending());
}

void FileListModel::ClickColumn(int column) {
    // Out-of-range columns return before the sort state changes.
    if (column < 0 || column >= kColumnCount) return;
    SortRows(rows_, column, sort_.Click(column));
}

bool MenuEnabled(MenuCommand command, bool anySelected, bool readOnly) {
    switch (command) {
        case kCmdCut:
        case kCmdCopy:
        case kCmdPaste:
            // Clipboard commands are always disabled.
            return false;
        case kCmdOpen:
            // Opening stays allowed in read-only mode. Move-in and new folder need no selection.
            return anySelected;
        case kCmdCopyOut:
        case kCmdMoveOut:
        case kCmdRename:
        case kCmdDelete:
            return anySelected && !readOnly;
        case kCmdMoveIn:
        case kCmdNewFolder:
            return !readOnly;
    }
    return false;
}

OpenPlan PlanOpen(const std::vector<ListRow>& rows, const std::vector<int>& selected,
                  const std::wstring& browseRel, const OpenedItems& opened) {
    OpenPlan plan;
    for (int i : selected) {
        if (!ValidIndex(rows, i)) continue;
        const ListRow& r = rows[size_t(i)];
        const std::wstring rel = RelOf(browseRel, r);
        // A working copy is already out of the store: launch it as it is.
        if (!opened.IsOpenedPath(rel) && !r.workingCopy) plan.toDecrypt.push_back(StoredName(r));
        plan.launches.push_back({rel, i, r.folder});
    }
    return plan;
}

OpenPlan PlanOpenFirst(const std::vector<ListRow>& rows, const std::vector<int>& selected,
                       const std::wstring& browseRel, const OpenedItems& opened) {
    for (int i : selected) {
        if (!ValidIndex(rows, i)) continue;
        // The scan stops at the first valid row. If that row is a folder, the plan stays empty.
        if (rows[size_t(i)].size.empty()) break;  // a folder: entered, not opened
        return PlanOpen(rows, {i}, browseRel, opened);
    }
    return {};
}

std::wstring OutPlan::OpenMessage() const {
    return openCount > 0 ? FormatText(tx::kOpenItemsLeft, {std::to_wstring(openCount)}) : L"";
}

OutPlan PlanDecryptOut(const std::vector<ListRow>& rows, const std::vector<int>& selected,
                       const std::wstring& browseRel, const OpenedItems& opened) {
    OutPlan plan;
    for (int i : selected) {
        if (!ValidIndex(rows, i)) continue;
        const ListRow& r = rows[size_t(i)];
        // Rows already out of the store are only counted, so OpenMessage can report them instead
        // of decrypting them twice.
        if (opened.IsOpenedPath(RelOf(browseRel, r)) || r.workingCopy)
            ++plan.openCount;
        else
            plan.items.push_back(StoredName(r));
    }
    return plan;
}

MoveInNames SplitChosenFiles(const std::vector<std::wstring>& paths) {
    MoveInNames out;
    if (paths.empty()) return out;
    // The first path's parent becomes the source folder. Paths outside it are dropped, and so is
    // the folder itself, because only longer paths pass.
    out.sourceFolder = plat::ParentWithSep(paths.front());
    for (const auto& p : paths) {
        if (plat::StartsWithNoCase(p, out.sourceFolder) && p.size() > out.sourceFolder.size())
            out.names.push_back(p.substr(out.sourceFolder.size()));
    }
    return out;
}

std::wstring NewFolderPath(const std::wstring& folder) {
    const std::wstring base = plat::WithSep(folder);
    std::wstring candidate = base + tx::kNewFolderName;
    // Tries "新建文件夹", then "新建文件夹 (1)", "(2)" and so on, returning the first name that does not
    // exist.
    for (int n = 1; plat::Fs().Exists(candidate); ++n)
        candidate = base + tx::kNewFolderName + L" (" + std::to_wstring(n) + L")";
    return candidate;
}

RenameResult RenameRow(const ListRow& row, const std::wstring& newText, const std::wstring& folder,
                       const std::wstring& browseRel, const OpenedItems& opened) {
    RenameResult res;
    // An empty name or the same name in another case returns neither accepted nor a message, which
    // means nothing to do.
    if (newText.empty() || plat::EqualsNoCase(newText, row.name)) return res;
    if (!IsGoodName(newText)) {
        res.message = tx::kBadName;
        return res;
    }
    // A row with something open inside it is refused, because its working copy would come back
    // under the old name.
    if (row.workingCopy || opened.HoldsInside(RelOf(browseRel, row))) {
        res.message = tx::kRenameWhileOpen;
        return res;
    }
    const std::wstring dir = plat::WithSep(folder);
    std::wstring newPath = dir + newText;
    std::wstring oldPath = dir + row.name;
    // Folders carry no suffix and are moved as soon as the target is free.
    if (row.size.empty()) {
        if (plat::Fs().Exists(newPath)) {
            res.message = tx::kFolderExists;
            return res;
        }
        res.accepted = plat::Fs().Move(oldPath, newPath);
        return res;
    }
    const bool newHasSuffix = plat::EndsWithNoCase(newText, Suffix());
    // Only flagged files may take a name ending in the encrypted suffix.
    if (!row.Flagged() && newHasSuffix) {
        res.message = FormatText(tx::kSuffixReserved, {Suffix()});
        return res;
    }
    // Both forms of the new name must be free, or two rows would show one name.
    const std::wstring other =
        newHasSuffix ? newPath.substr(0, newPath.size() - Suffix().size()) : newPath + Suffix();
    if (plat::Fs().Exists(newPath) || plat::Fs().Exists(other)) {
        res.message = tx::kFileExists;
        return res;
    }
    if (row.Flagged()) {
        oldPath += Suffix();
        newPath += Suffix();
    }
    if (!plat::Fs().Move(oldPath, newPath)) {
        res.message = tx::kRenameFailed;
        return res;
    }
    res.accepted = true;
    return res;
}

DeletePlan PlanDelete(const std::vector<ListRow>& rows, const std::vector<int>& selected,
                      const std::wstring& folder) {
    DeletePlan plan;
    const std::wstring dir = plat::WithSep(folder);
    std::vector<std::wstring> names;
    for (int i : selected) {
        if (!ValidIndex(rows, i)) continue;
        const ListRow& r = rows[size_t(i)];
        names.push_back(r.name);
        // Paths use stored names, so flagged files are deleted under their real on-disk names.
        plan.paths.push_back(dir + StoredName(r));
    }
    if (names.empty()) return plan;
    plan.question = FormatText(tx::kDeleteQuestion, {std::to_wstring(names.size())});
    // The question lists at most three names numbered from 1. Example: five selected gives three
    // lines, then a line counting 2 more.
    for (size_t i = 0; i < names.size() && i < 3; ++i)
        plan.question += FormatText(tx::kDeleteLine, {std::to_wstring(i + 1), names[i]});
    if (names.size() > 3)
        plan.question += FormatText(tx::kDeleteMore, {std::to_wstring(names.size() - 3)});
    return plan;
}

void DeletePaths(const std::vector<std::wstring>& paths) {
    for (const auto& p : paths) {
        const uint32_t a = plat::Fs().GetAttributes(p);
        // Paths that no longer exist are skipped. Directory junctions are removed without
        // following them.
        if (a == plat::kInvalidAttributes) continue;
        if ((a & plat::kAttrDirectory) && !(a & plat::kAttrReparsePoint))
            DeleteTree(p);
        else if (a & plat::kAttrDirectory)
            (void)plat::Fs().RemoveDir(p);
        else
            (void)plat::Fs().DeleteFile(p);
    }
}

}  // namespace ui::browse

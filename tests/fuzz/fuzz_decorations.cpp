// The decoration record of a store ("decorff.ulxjm", which decoration
// files this program wrote into the folder): input = the record's bytes.
// The folder holds a "desktop.ini" and a "readme.txt" of the user's, of
// ours, or cut from the input itself (so that matches are within reach).
//
// Checked: a decoration is removed only when the record holds an entry
// with exactly its bytes, counted ours only when the record holds them (or
// bytes they begin), and nothing else in the folder changes.
#include <cstdint>
#include <map>
#include <string>

#include "fuzz_check.h"
#include "mem_fs.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"

namespace {

const std::wstring kFolder = L"/f";

// The record holds `bytes` as a whole entry's content, after a line of
// its length in digits (a necessary condition of an exact match, whatever
// the entry's name).
bool RecordHolds(const std::string& record, const std::string& bytes) {
    for (size_t at = record.find(bytes); at != std::string::npos; at = record.find(bytes, at + 1)) {
        if (at == 0 || record[at - 1] != '\n') continue;
        size_t start = at - 1, len = 0, scale = 1;
        bool digits = false;
        while (start > 0 && record[start - 1] >= '0' && record[start - 1] <= '9') {
            len += size_t(record[--start] - '0') * scale;
            scale = scale > (size_t(1) << 40) ? scale : scale * 10;
            digits = true;
        }
        if (digits && start > 0 && record[start - 1] == '\n' && len == bytes.size()) return true;
    }
    return false;
}

void Check(const std::string& record, const std::string& ini, const std::string& readme) {
    fuzzsupport::MemFs fs;
    plat::ScopedFileSystem use(fs);
    const std::wstring param = store::ParamDir(kFolder);
    fs.MakeDirs(param);
    fs.Put(plat::JoinPath(param, store::kDecorationRecord), record);
    const std::map<std::wstring, std::string> files = {
        {plat::JoinPath(kFolder, store::kDesktopIni), ini},
        {plat::JoinPath(kFolder, store::kReadmeTxt), readme},
        {plat::JoinPath(kFolder, L"notes.txt"), ini},
        {plat::JoinPath(param, store::kKindRecord), "fftype=0"},
    };
    for (const auto& [path, bytes] : files) fs.Put(path, bytes);

    for (const wchar_t* name : {store::kDesktopIni, store::kReadmeTxt, L"notes.txt"}) {
        if (!store::IsOurDecoration(kFolder, name)) continue;
        FUZZ_CHECK(name != std::wstring(L"notes.txt"));
        FUZZ_CHECK(record.find(files.at(plat::JoinPath(kFolder, name))) != std::string::npos);
    }
    (void)store::RemoveFolderDecorations(kFolder, param);
    for (const auto& [path, bytes] : files) {
        std::string now;
        if (!plat::ReadSmallFile(path, 1u << 20, &now)) {
            const std::wstring leaf = plat::LeafName(path);
            FUZZ_CHECK(leaf == store::kDesktopIni || leaf == store::kReadmeTxt);
            FUZZ_CHECK(!fs.Exists(path));
            FUZZ_CHECK(RecordHolds(record, bytes));
        } else {
            FUZZ_CHECK(now == bytes);
        }
    }
    std::string kept;
    FUZZ_CHECK(plat::ReadSmallFile(plat::JoinPath(param, store::kDecorationRecord), 1u << 20, &kept));
    FUZZ_CHECK(kept == record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string record(reinterpret_cast<const char*>(data), size);
    const std::string ours = store::FolderDesktopIniBytes(L"提示");
    const std::string users = "[.ShellClassInfo]\r\nIconResource=mine.ico\r\n";
    // The input's last entry-sized pieces: what a record of it may name.
    const size_t nl = record.rfind('\n');
    const std::string tail = nl == std::string::npos ? record : record.substr(nl + 1);
    Check(record, ours, users);
    Check(record, users, ours);
    Check(record, tail, tail.substr(0, tail.size() / 2));
    return 0;
}

// The small store the journal fuzz target settles journals over, shared
// with make_seeds.cpp so that seed journals carry this store's identity and
// name its files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mem_fs.h"
#include "platform/fs.h"
#include "store/layout.h"

namespace fuzzsupport {

class JournalFixture {
  public:
    static constexpr const wchar_t* kRoot = L"/f";
    static constexpr const wchar_t* kOutside = L"/outside/secret.txt";
    // The journal's layout: magic, header checksum, five numbers, identity.
    static constexpr const char* kMagic = "ULXJRNL2";
    static constexpr const char* kMagicV1 = "ULXJRNL1";
    static constexpr size_t kHeaderSize = 8 + 4 + 5 * 4 + 16;

    explicit JournalFixture(MemFs& fs) : fs_(fs) {}

    static std::string StoreId() { return "fuzz-store-id-16"; }
    static std::wstring Data() { return store::DataDir(kRoot); }
    static std::wstring Param() { return store::ParamDir(kRoot); }
    // `path` relative to the data folder ('/'-separated), or empty.
    static std::wstring BelowData(const std::wstring& path) {
        const std::wstring base = Data() + L"/";
        return path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : L"";
    }
    // The data folder's files: their names and, with `seed`, the content
    // the seed journals were planned over (other sizes and bytes than the
    // fixture's own, which no seed record describes).
    static std::vector<std::pair<std::wstring, std::string>> DataFiles(bool seed) {
        const size_t k = seed ? 2 : 1;
        return {{L"notes.txt", Pattern(300 * k + 1, 11 * k)},
                {L"photo.jpg", Pattern(1500 * k + 3, 13 * k)},
                {L"相册/x.bin", Pattern(700 * k + 5, 17 * k)},
                {L"doc.txt.zpwenc0", Pattern(400 * k, 19 * k)},
                {L"说明.keep", Pattern(90 * k, 23 * k)}};
    }

    void Build() {
        fs_.MakeDirs(Data() + L"/相册");
        fs_.MakeDirs(Param());
        fs_.MakeDirs(L"/outside");
        fs_.Put(plat::JoinPath(Param(), store::kStoreIdRecord), StoreId());
        fs_.Put(plat::JoinPath(Param(), store::kKindRecord), "fftype=2");
        fs_.Put(plat::JoinPath(Param(), store::kSealedRecord), Pattern(19, 29));
        fs_.Put(plat::JoinPath(plat::JoinPath(kRoot, store::kStoreRoot), store::kDesktopIni),
                store::StoreDesktopIniBytes());
        fs_.Put(kOutside, "somebody else's file");
        for (const auto& [rel, bytes] : DataFiles(false)) fs_.Put(Data() + L"/" + rel, bytes);
    }

    // Every file below "/" with its content, the journal slots left out.
    std::map<std::wstring, std::string> Files() {
        std::map<std::wstring, std::string> out;
        Walk(L"/", &out);
        return out;
    }

  private:
    // Never empty nor all zeros: recovery takes such a copy for one that
    // holds nothing to keep.
    static std::string Pattern(size_t n, size_t seed) {
        std::string s(n, '\0');
        for (size_t k = 0; k < n; ++k) s[k] = char((k * seed + 7) % 251 + 1);
        return s;
    }
    void Walk(const std::wstring& dir, std::map<std::wstring, std::string>* out) {
        std::vector<plat::DirEntry> entries;
        if (!fs_.ListDir(dir, &entries)) return;
        for (const auto& e : entries) {
            const std::wstring path = plat::JoinPath(dir, e.name);
            if (e.IsDirectory()) {
                Walk(path, out);
                continue;
            }
            if (e.name.rfind(L"journalff.ulxjm", 0) == 0) continue;
            std::string bytes;
            (void)plat::ReadSmallFile(path, 1u << 20, &bytes);
            (*out)[path] = bytes;
        }
    }

    MemFs& fs_;
};

}  // namespace fuzzsupport

/*
 * Presents a data folder on disk as a view with plain names, caching each listed folder under its
 * view path. A folder's listing is loaded once; when keys are given, a file whose stored name is
 * not plain is shown under that name with its suffix stripped, unless that name is already taken
 * in the folder. A file's plain size comes from a lazy probe of the file, and that probe is kept
 * across reloads while the file's stored size and last write time stay the same. FolderOf walks a
 * view path one component at a time, and Find looks up and probes one entry. List, Stat and
 * StoredPath hold the mutex for their whole call; Open holds it only for the lookup.
 */
#include "engine/detail/store_reader.h"

#include <algorithm>
#include <set>

#include "crypto/content_cipher.h"
#include "platform/text.h"
#include "store/layout.h"

namespace engine {

// Empty components from leading, doubled or trailing slashes are dropped, so "a//b/" gives {a, b}
// and "" gives no parts, which means the top. Because the loop runs while i <= size, the last
// component is read even when no slash follows it.
bool SplitViewPath(const std::wstring& rel, std::vector<std::wstring>* parts) {
    parts->clear();
    size_t i = 0;
    while (i <= rel.size()) {
        size_t j = rel.find(L'/', i);
        if (j == std::wstring::npos) j = rel.size();
        std::wstring part = rel.substr(i, j - i);
        if (part == L"." || part == L"..") return false;
        if (!part.empty()) parts->push_back(std::move(part));
        i = j + 1;
    }
    return true;
}

StoreReader::StoreReader(std::wstring dataDir, std::shared_ptr<const crypto::FileKeys> keys)
    : dataDir_(plat::WithoutSep(std::move(dataDir))), keys_(std::move(keys)) {}

bool StoreReader::Load(const std::wstring& storedDir, bool top, Folder* out) {
    std::vector<plat::DirEntry> listed;
    if (!plat::Fs().ListDir(storedDir, &listed)) return false;
    // These pointers point into out->entries, which stays unchanged until it is replaced at the
    // end.
    std::map<std::wstring, const ViewEntry*> before;
    for (const auto& e : out->entries) before[e.stored] = &e;
    std::vector<ViewEntry> entries;
    std::set<std::wstring> taken;
    for (const auto& d : listed) {
        // Links are never followed, and were never encrypted: not shown.
        if (d.attributes & plat::kAttrReparsePoint) continue;
        // The working folder is hidden only at the top.
        if (top && d.IsDirectory() && plat::EqualsNoCase(d.name, store::kWorkingFolderName))
            continue;
        ViewEntry e;
        e.name = e.stored = d.name;
        e.folder = d.IsDirectory();
        e.storedSize = e.size = d.size;
        e.times = d.times;
        // Folders, files of a store without keys, and files with plain names need no probe,
        // because their stored size is their size.
        e.probed = e.folder || !keys_ || crypto::ClassifyName(d.name) == crypto::kClassPlain;
        auto old = before.find(d.name);
        if (!e.probed && old != before.end() && old->second->probed &&
            old->second->storedSize == e.storedSize &&
            old->second->times.lastWrite == e.times.lastWrite) {
            e.size = old->second->size;
            e.reason = old->second->reason;
            e.probed = true;
        }
        taken.insert(d.name);
        entries.push_back(std::move(e));
    }
    // Sorting by stored name first fixes which entry gets a contested plain name. If two encrypted
    // names strip to the same plain name, the first in stored order takes it and the other keeps
    // its stored name. An entry whose stripped name equals a listed name also keeps its stored
    // name.
    std::sort(entries.begin(), entries.end(),
              [](const ViewEntry& a, const ViewEntry& b) { return a.stored < b.stored; });
    if (keys_) {
        for (auto& e : entries) {
            if (e.folder || crypto::ClassifyName(e.stored) == crypto::kClassPlain) continue;
            const std::wstring plain = crypto::StripSuffix(e.stored);
            if (plain.empty() || taken.count(plain)) continue;
            e.name = plain;
            taken.insert(plain);
        }
        // Sorting again by view name keeps entries in the order Folder requires. View names stay
        // unique because each one is checked against taken.
        std::sort(entries.begin(), entries.end(),
                  [](const ViewEntry& a, const ViewEntry& b) { return a.name < b.name; });
    }
    out->entries = std::move(entries);
    out->byName.clear();
    for (size_t k = 0; k < out->entries.size(); ++k) out->byName[out->entries[k].name] = k;
    return true;
}

StoreReader::Folder* StoreReader::FolderOf(const std::wstring& rel, bool fresh,
                                           std::wstring* storedDir) {
    std::vector<std::wstring> parts;
    if (!SplitViewPath(rel, &parts)) {
        plat::SetLastError(plat::kErrPathNotFound);
        return nullptr;
    }
    std::wstring key, dir = dataDir_;
    auto cached = [&](const std::wstring& k, const std::wstring& d, bool top,
                      bool reload) -> Folder* {
        auto it = folders_.find(k);
        if (it != folders_.end() && !reload) return &it->second;
        Folder f;
        // Load reuses probes from the old copy of the folder.
        if (it != folders_.end()) f = it->second;
        if (!Load(d, top, &f)) return nullptr;
        // Elements of a std::map keep their address when other keys are inserted, so the returned
        // pointer stays valid while deeper folders are cached.
        return &(folders_[k] = std::move(f));
    };
    Folder* f = cached(key, dir, true, fresh && parts.empty());
    for (size_t k = 0; f && k < parts.size(); ++k) {
        auto it = f->byName.find(parts[k]);
        if (it == f->byName.end()) {
            // Something new since the folder was listed.
            f = cached(key, dir, k == 0 && key.empty(), true);
            if (!f) return nullptr;
            it = f->byName.find(parts[k]);
        }
        if (it == f->byName.end() || !f->entries[it->second].folder) {
            plat::SetLastError(plat::kErrPathNotFound);
            return nullptr;
        }
        // dir follows stored names, while key follows view names.
        dir = plat::JoinPath(dir, f->entries[it->second].stored);
        key = key.empty() ? parts[k] : key + L"/" + parts[k];
        f = cached(key, dir, false, fresh && k + 1 == parts.size());
    }
    if (f && storedDir) *storedDir = dir;
    return f;
}

void StoreReader::ProbeEntry(const std::wstring& storedPath, ViewEntry* e) {
    if (e->probed) return;
    crypto::PlainInfo info;
    (void)crypto::PlainFile::Probe(storedPath, keys_.get(), &info);
    e->reason = info.reason;
    e->size = info.ok() ? info.size : e->storedSize;
    e->probed = true;
}

bool StoreReader::List(const std::wstring& rel, std::vector<ViewEntry>* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::wstring dir;
    Folder* f = FolderOf(rel, true, &dir);
    if (!f) return false;
    // Every entry not probed yet is opened here.
    for (auto& e : f->entries) ProbeEntry(plat::JoinPath(dir, e.stored), &e);
    *out = f->entries;
    return true;
}

bool StoreReader::Find(const std::wstring& rel, ViewEntry* out, std::wstring* storedPath) {
    std::vector<std::wstring> parts;
    if (!SplitViewPath(rel, &parts)) {
        plat::SetLastError(plat::kErrFileNotFound);
        return false;
    }
    if (parts.empty()) {
        // The top: the data folder itself, with its own times.
        std::vector<plat::DirEntry> listed;
        // The top's times are found by listing its parent and matching its leaf name. If the
        // parent cannot be listed, the times stay default.
        const std::wstring parent = plat::WithoutSep(plat::ParentWithSep(dataDir_));
        *out = ViewEntry();
        out->folder = true;
        out->probed = true;
        if (plat::Fs().ListDir(parent, &listed))
            for (const auto& d : listed)
                if (d.name == plat::LeafName(dataDir_)) out->times = d.times;
        if (storedPath) *storedPath = dataDir_;
        return true;
    }
    std::wstring parentRel;
    for (size_t k = 0; k + 1 < parts.size(); ++k) parentRel += (k ? L"/" : L"") + parts[k];
    std::wstring dir;
    Folder* f = FolderOf(parentRel, false, &dir);
    if (!f) return false;
    auto it = f->byName.find(parts.back());
    if (it == f->byName.end()) {
        // The parent is listed again only when the name is missing from the cached listing.
        f = FolderOf(parentRel, true, &dir);
        if (!f) return false;
        it = f->byName.find(parts.back());
        if (it == f->byName.end()) {
            plat::SetLastError(plat::kErrFileNotFound);
            return false;
        }
    }
    ViewEntry& e = f->entries[it->second];
    const std::wstring path = plat::JoinPath(dir, e.stored);
    // e refers into the cache, so later calls reuse this probe.
    ProbeEntry(path, &e);
    *out = e;
    if (storedPath) *storedPath = path;
    return true;
}

bool StoreReader::Stat(const std::wstring& rel, ViewEntry* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Find(rel, out, nullptr);
}

std::wstring StoreReader::StoredPath(const std::wstring& rel) {
    std::lock_guard<std::mutex> lock(mutex_);
    ViewEntry e;
    std::wstring path;
    return Find(rel, &e, &path) ? path : std::wstring();
}

std::unique_ptr<crypto::PlainFile> StoreReader::Open(const std::wstring& rel,
                                                     std::wstring* reason) {
    ViewEntry e;
    std::wstring path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!Find(rel, &e, &path)) return nullptr;
    }
    if (e.folder) {
        plat::SetLastError(plat::kErrAccessDenied);
        return nullptr;
    }
    crypto::PlainInfo info;
    std::unique_ptr<crypto::PlainFile> f = crypto::PlainFile::Open(path, keys_.get(), &info);
    if (!f && reason) *reason = info.reason;
    return f;
}

}  // namespace engine

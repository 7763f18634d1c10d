// The store view (store_view.h) over a data folder on disk, with a cache of
// the folders it listed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crypto/plain_reader.h"
#include "engine/store_view.h"
#include "platform/fs.h"

namespace engine {

class StoreReader final : public StoreView {
  public:
    // `keys`: the store's file keys; null for a normal store, whose files
    // are shown as they are.
    StoreReader(std::wstring dataDir, std::shared_ptr<const crypto::FileKeys> keys);

    [[nodiscard]] bool List(const std::wstring& rel, std::vector<ViewEntry>* out) override;
    [[nodiscard]] bool Stat(const std::wstring& rel, ViewEntry* out) override;
    std::unique_ptr<crypto::PlainFile> Open(const std::wstring& rel, std::wstring* reason) override;
    std::wstring StoredPath(const std::wstring& rel) override;

  private:
    struct Folder {
        std::vector<ViewEntry> entries;  // sorted by view name
        std::map<std::wstring, size_t> byName;
    };
    // The stored folder path of view folder `rel`, its listing cached.
    // `fresh`: list it again even when cached.
    Folder* FolderOf(const std::wstring& rel, bool fresh, std::wstring* storedDir);
    bool Load(const std::wstring& storedDir, bool top, Folder* out);
    bool Find(const std::wstring& rel, ViewEntry* out, std::wstring* storedPath);
    void ProbeEntry(const std::wstring& storedPath, ViewEntry* e);

    std::wstring dataDir_;
    std::shared_ptr<const crypto::FileKeys> keys_;
    std::mutex mutex_;
    std::map<std::wstring, Folder> folders_;  // by view path
};

// Splits a view path into its components; false for "." or ".." parts.
bool SplitViewPath(const std::wstring& rel, std::vector<std::wstring>* parts);

}  // namespace engine

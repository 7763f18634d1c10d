// What the command reads from a protected folder without changing it: where
// its store is, which records it has, what the records say, what it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/records.h"
#include "store/locate.h"

namespace cli {

// An absolute, normalised path for a path argument ("." and ".." resolved,
// no trailing separator except on a root).
std::wstring AbsolutePath(const std::wstring& arg);

// Names of the metadata files present in the parameter folder.
std::vector<std::wstring> RecordFilesPresent(const std::wstring& paramDir);

struct StoreCounts {
    int folders = 0;
    int files = 0;
    int strengthFiles = 0;  // files whose name marks them content-encrypted
    uint64_t bytes = 0;
    int workingItems = 0;  // objects left in the browse working area
    int unreadable = 0;    // folders that could not be listed
};
StoreCounts CountStore(const std::wstring& dataDir);

// The store's path of a user's item name below `subPath`: the name itself
// when it exists, else the name with the encrypted suffix. Empty when
// neither exists or the name leaves the store ("..").
std::wstring StoredItemPath(const store::Location& store, const std::wstring& item);

// Text of a store's strength: "普通强度", "较高强度", "最高强度".
std::wstring KindName(store::Strength kind);

}  // namespace cli

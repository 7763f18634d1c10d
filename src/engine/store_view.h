// A read-only view of a store's data folder under the names the user gave:
// encrypted suffixes stripped, the browse window's working area left out,
// file sizes the plain ones, contents decrypted as they are read. It
// writes nothing and keeps access times where the process asked for it
// (plat::KeepAccessTimes). engine::OpenStoreView (engine.h) makes one.
//
// Paths of the view are relative to the data folder, components separated
// by '/', "" for the top. A file whose plain name is taken in its folder
// (by a plain file of that name, or another encrypted file that strips to
// it) keeps its stored name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/plain_reader.h"
#include "platform/fs.h"

namespace engine {

struct ViewEntry {
    std::wstring name;    // in the view
    std::wstring stored;  // on disk
    bool folder = false;
    uint64_t size = 0;    // plain size of a file (its stored size until probed)
    bool probed = false;  // size is the plain one (or the file failed its check)
    std::wstring reason;  // why the file cannot be decrypted (a kReason* text)
    uint64_t storedSize = 0;
    plat::FileTimes times;
};

class StoreView {
  public:
    virtual ~StoreView() = default;

    // The entries of the view folder `rel`, sorted by name, plain sizes
    // included. False when `rel` is not a folder of the view
    // (plat::LastError: kErrPathNotFound, or why it could not be listed).
    [[nodiscard]] virtual bool List(const std::wstring& rel, std::vector<ViewEntry>* out) = 0;
    // One object of the view; a file's plain size is probed. False when it
    // is not there (kErrFileNotFound / kErrPathNotFound).
    [[nodiscard]] virtual bool Stat(const std::wstring& rel, ViewEntry* out) = 0;
    // Opens a file of the view for plain reads. Null when it is not there
    // or is a folder (plat::LastError), or fails its check (`reason`).
    virtual std::unique_ptr<crypto::PlainFile> Open(const std::wstring& rel,
                                                    std::wstring* reason) = 0;
    // The stored path of an object of the view (for messages); empty when
    // it is not there.
    virtual std::wstring StoredPath(const std::wstring& rel) = 0;
};

}  // namespace engine

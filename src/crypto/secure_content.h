// File contents of a secure store: a file header with a random file id,
// then the content in chunks of 64 KiB, each sealed with AES-256-GCM under
// a key of its own file. Each chunk's nonce and associated data say its
// index and whether it is the last, so a chunk changed, swapped, dropped,
// moved from another file, or a file cut short (at a chunk boundary too)
// fails to open. An empty file still has its one, empty, last chunk.
//
// No OS call here: the caller moves the bytes (plat::Fs in the engine)
// through ByteSink and RandomSource.
//
// A file is always written whole, with a new file id: the nonces are the
// chunk indexes, so writing other content under the same id would reuse
// them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/crypto_prims.h"
#include "platform/secret.h"

namespace crypto::secure {

inline constexpr size_t kChunkSize = 65536;
inline constexpr size_t kSealedChunkSize = kChunkSize + plat::kGcmTagSize;
inline constexpr size_t kFileIdSize = 16;
inline constexpr size_t kFileHeaderSize = 24;
inline constexpr uint16_t kContentVersion = 1;

// Size on the medium of `plainSize` bytes of content.
uint64_t SealedSize(uint64_t plainSize);
// The content's size from the size on the medium; false for a size no
// writer makes (shorter than a header and an empty chunk, a last chunk
// shorter than its tag, an empty last chunk after others).
[[nodiscard]] bool PlainSize(uint64_t sealedSize, uint64_t* plainSize);

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    [[nodiscard]] virtual bool Write(const uint8_t* data, size_t size) = 0;
};

class RandomSource {
  public:
    virtual ~RandomSource() = default;
    // Exactly `size` bytes at `offset`, or false.
    [[nodiscard]] virtual bool ReadAt(uint64_t offset, uint8_t* data, size_t size) = 0;
};

enum class ContentError {
    None,
    NotOurs,       // no file header of ours
    NewerVersion,  // made by a later version of the program
    Damaged,       // changed, cut short, or not of this store
    Input,         // the source failed
    Output,        // the sink failed
    Library,       // the system's crypto library failed
};

// Writes the header and sealed chunks to `out` as content comes in. A
// chunk goes out once the next byte shows it is not the last, so memory
// stays at one chunk. After a false return every call returns false.
class ContentEncryptor {
  public:
    ContentEncryptor(const plat::Secret& contentKey, ByteSink& out);
    ~ContentEncryptor();
    ContentEncryptor(const ContentEncryptor&) = delete;
    ContentEncryptor& operator=(const ContentEncryptor&) = delete;

    [[nodiscard]] bool Write(const void* data, size_t size);
    // Seals the last chunk. Nothing may be written after it.
    [[nodiscard]] bool Finish();
    ContentError error() const { return error_; }

  private:
    bool Fail(ContentError e);
    bool Seal(bool last);

    ByteSink& out_;
    plat::Secret fileKey_;
    std::string header_;
    std::string plain_;
    std::string sealed_;
    uint64_t index_ = 0;
    bool finished_ = false;
    ContentError error_ = ContentError::None;
};

// Takes a sealed file in pieces of any size and writes its content to
// `out`, a chunk at a time, each only after its tag was checked: no byte
// of a chunk that fails ever reaches the sink. Finish says whether the
// file was whole; until it returns true, what came out is a prefix of
// authentic content, not the file.
class ContentDecryptor {
  public:
    ContentDecryptor(const plat::Secret& contentKey, ByteSink& out);
    ~ContentDecryptor();
    ContentDecryptor(const ContentDecryptor&) = delete;
    ContentDecryptor& operator=(const ContentDecryptor&) = delete;

    [[nodiscard]] bool Write(const void* data, size_t size);
    [[nodiscard]] bool Finish();
    ContentError error() const { return error_; }

  private:
    bool Fail(ContentError e);
    bool Open(bool last);

    plat::Secret contentKey_;
    ByteSink& out_;
    plat::Secret fileKey_;
    std::string header_;
    std::string sealed_;
    std::string plain_;
    uint64_t index_ = 0;
    bool finished_ = false;
    ContentError error_ = ContentError::None;
};

// Reads the content of a sealed file at any offset, decrypting only the
// chunks a read touches (the last one read is kept). Open checks the
// header and the last chunk, so PlainSize() is the file's true size. One
// reader per thread.
class ContentReader {
  public:
    explicit ContentReader(const plat::Secret& contentKey);
    ~ContentReader();
    ContentReader(const ContentReader&) = delete;
    ContentReader& operator=(const ContentReader&) = delete;

    [[nodiscard]] bool Open(RandomSource& source, uint64_t sealedSize);
    uint64_t PlainSize() const { return plainSize_; }
    // Up to `size` bytes at `offset`; `*got` is 0 at or past the end. A
    // chunk that fails makes this read fail, not the reader.
    [[nodiscard]] bool ReadAt(uint64_t offset, void* data, size_t size, size_t* got);
    ContentError error() const { return error_; }

  private:
    bool Fail(ContentError e);
    bool Load(uint64_t index);

    plat::Secret contentKey_;
    RandomSource* source_ = nullptr;
    plat::Secret fileKey_;
    std::string header_;
    bool opened_ = false;
    uint64_t plainSize_ = 0;
    uint64_t lastIndex_ = 0;
    std::string sealed_;
    std::string plain_;
    uint64_t loaded_ = UINT64_MAX;
    ContentError error_ = ContentError::None;
};

}  // namespace crypto::secure

/*
 * Encrypts content into a chunked AES-GCM format and reads it back, either as a stream or at
 * random offsets. A sealed file is a header (magic, little-endian version, two zero reserved
 * bytes, random file id) followed by chunks of kChunkSize plain bytes plus a tag, the last one
 * possibly shorter and sealed with a last flag. The chunk key comes by HKDF from the content key
 * and the file id; nonce and associated data carry each chunk's index and last flag, and the
 * associated data carries the header too, so reordered, cut or re-headed chunks fail to open.
 */
#include "crypto/secure_content.h"

#include <algorithm>
#include <cstring>

#include "crypto/secure_keys.h"
#include "platform/text.h"

namespace crypto::secure {

namespace {

using plat::ByteView;

constexpr char kMagic[4] = {'U', 'L', 'X', 'C'};
constexpr size_t kVersionAt = 4;
constexpr size_t kReservedAt = 6;
constexpr size_t kFileIdAt = 8;
static_assert(kFileIdAt + kFileIdSize == kFileHeaderSize);
constexpr std::string_view kFileKeyLabel = "ulxjm secure file v1";

ByteView View(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::span<uint8_t> Span(std::string& s) {
    return {reinterpret_cast<uint8_t*>(s.data()), s.size()};
}

// The magic is compared only over the bytes present, so a short header that matches so far, or an
// empty one, is Damaged rather than NotOurs; a newer version is reported before the reserved bytes
// are looked at.
ContentError ParseFileHeader(std::string_view h) {
    if (std::memcmp(h.data(), kMagic, std::min(h.size(), sizeof kMagic)) != 0)
        return ContentError::NotOurs;
    if (h.size() < kFileHeaderSize) return ContentError::Damaged;
    const uint16_t version = uint16_t(uint8_t(h[kVersionAt]) | (uint8_t(h[kVersionAt + 1]) << 8));
    if (version > kContentVersion) return ContentError::NewerVersion;
    if (version != kContentVersion || h[kReservedAt] || h[kReservedAt + 1])
        return ContentError::Damaged;
    return ContentError::None;
}

// Each file has its own key, from its id: the chunk nonces then only need
// to be unique within the file.
bool FileKey(const plat::Secret& contentKey, std::string_view header, plat::Secret* key) {
    if (contentKey.Key().size() != kKeySize) return false;
    std::string info(kFileKeyLabel);
    info.append(header.substr(kFileIdAt, kFileIdSize));
    *key = plat::Secret::Zeros(kKeySize);
    return HkdfExpand(contentKey.Key(), View(info), key->MutableKey());
}

// Nonce: the index (8 bytes, big-endian), three zeros, then 1 for the last
// chunk. Associated data: the file header, the index and the same flag.
std::array<uint8_t, plat::kGcmNonceSize> Nonce(uint64_t index, bool last) {
    std::array<uint8_t, plat::kGcmNonceSize> n{};
    for (int k = 0; k < 8; ++k) n[size_t(k)] = uint8_t(index >> (56 - 8 * k));
    n[11] = last ? 1 : 0;
    return n;
}

std::string Aad(std::string_view header, uint64_t index, bool last) {
    std::string aad(header);
    const auto n = Nonce(index, last);
    // Only the nonce's 8 index bytes are appended; the flag follows as its own byte.
    aad.append(reinterpret_cast<const char*>(n.data()), 8);
    aad += char(last ? 1 : 0);
    return aad;
}

uint64_t ChunkCount(uint64_t plainSize) {
    // An empty content still has one chunk, empty and flagged last; exactly kChunkSize bytes make
    // one chunk and kChunkSize + 1 bytes make two.
    return plainSize == 0 ? 1 : (plainSize - 1) / kChunkSize + 1;
}

}  // namespace

uint64_t SealedSize(uint64_t plainSize) {
    // An empty content seals to the header plus one tag, and kChunkSize + 1 bytes seal to the
    // header, the content and two tags.
    return kFileHeaderSize + plainSize + ChunkCount(plainSize) * plat::kGcmTagSize;
}

bool PlainSize(uint64_t sealedSize, uint64_t* plainSize) {
    if (sealedSize < kFileHeaderSize + plat::kGcmTagSize) return false;
    const uint64_t body = sealedSize - kFileHeaderSize;
    const uint64_t full = body / kSealedChunkSize, rest = body % kSealedChunkSize;
    // A full last chunk ends the file exactly; otherwise the rest is the
    // last chunk, which holds a byte unless it is the only one.
    if (rest == 0) {
        *plainSize = full * kChunkSize;
    } else if (rest < plat::kGcmTagSize || (rest == plat::kGcmTagSize && full > 0)) {
        // A rest of exactly one tag after full chunks would be an empty last chunk, which
        // SealedSize never produces, since content ending on a chunk boundary ends with that full
        // chunk. A body of kSealedChunkSize + kGcmTagSize fails here, while a body of just
        // kGcmTagSize gives size 0.
        return false;
    } else {
        *plainSize = full * kChunkSize + (rest - plat::kGcmTagSize);
    }
    return true;
}

// ---- ContentEncryptor

ContentEncryptor::ContentEncryptor(const plat::Secret& contentKey, ByteSink& out)
    : out_(out), header_(kFileHeaderSize, '\0') {
    std::memcpy(header_.data(), kMagic, sizeof kMagic);
    header_[kVersionAt] = char(kContentVersion & 0xFF);
    header_[kVersionAt + 1] = char(kContentVersion >> 8);
    // A failed random id or key derivation leaves error_ set and writes no header, so every later
    // Write and Finish returns false.
    if (!plat::RandomBytes(Span(header_).subspan(kFileIdAt, kFileIdSize)) ||
        !FileKey(contentKey, header_, &fileKey_)) {
        error_ = ContentError::Library;
        return;
    }
    plain_.reserve(kChunkSize);
    if (!out_.Write(reinterpret_cast<const uint8_t*>(header_.data()), header_.size()))
        error_ = ContentError::Output;
}

ContentEncryptor::~ContentEncryptor() {
    plat::Wipe(plain_);
}

// Only the first error is kept, and the buffered plaintext is wiped on every failure.
bool ContentEncryptor::Fail(ContentError e) {
    if (error_ == ContentError::None) error_ = e;
    plat::Wipe(plain_);
    return false;
}

// index_ moves on only after the sealed chunk has been written, so the nonce of a chunk that
// failed is not skipped.
bool ContentEncryptor::Seal(bool last) {
    sealed_.resize(plain_.size() + plat::kGcmTagSize);
    if (!plat::AesGcmSeal(fileKey_.Key(), Nonce(index_, last), View(Aad(header_, index_, last)),
                          View(plain_), Span(sealed_)))
        return Fail(ContentError::Library);
    if (!out_.Write(reinterpret_cast<const uint8_t*>(sealed_.data()), sealed_.size()))
        return Fail(ContentError::Output);
    ++index_;
    plain_.clear();
    return true;
}

bool ContentEncryptor::Write(const void* data, size_t size) {
    // After Finish, or after any failure, every call returns false.
    if (error_ != ContentError::None || finished_) return Fail(error_);
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // A full chunk waits until more content shows it is not the last.
        if (plain_.size() == kChunkSize && !Seal(false)) return false;
        const size_t n = std::min(size, kChunkSize - plain_.size());
        plain_.append(p, n);
        p += n;
        size -= n;
    }
    return true;
}

bool ContentEncryptor::Finish() {
    if (error_ != ContentError::None || finished_) return Fail(error_);
    finished_ = true;
    // Seals whatever is buffered as the last chunk: a full chunk Write held back, a partial one,
    // or an empty one when nothing was written, so the output never ends in an empty chunk after a
    // full one.
    return Seal(true);
}

// ---- ContentDecryptor

ContentDecryptor::ContentDecryptor(const plat::Secret& contentKey, ByteSink& out)
    : contentKey_(contentKey), out_(out) {}

ContentDecryptor::~ContentDecryptor() {
    plat::Wipe(plain_);
}

bool ContentDecryptor::Fail(ContentError e) {
    if (error_ == ContentError::None) error_ = e;
    plat::Wipe(plain_);
    return false;
}

bool ContentDecryptor::Open(bool last) {
    // sealed_ holds at least one tag here: Write opens only full chunks and Finish checks the size
    // first.
    plain_.resize(sealed_.size() - plat::kGcmTagSize);
    if (!plat::AesGcmOpen(fileKey_.Key(), Nonce(index_, last), View(Aad(header_, index_, last)),
                          View(sealed_), Span(plain_)))
        return Fail(ContentError::Damaged);
    // Plaintext reaches the sink only after its chunk authenticates, but chunk by chunk, so
    // earlier chunks are already written when a later one fails.
    if (!out_.Write(reinterpret_cast<const uint8_t*>(plain_.data()), plain_.size()))
        return Fail(ContentError::Output);
    ++index_;
    sealed_.clear();
    plat::Wipe(plain_);
    return true;
}

bool ContentDecryptor::Write(const void* data, size_t size) {
    if (error_ != ContentError::None || finished_) return Fail(error_);
    const auto* p = static_cast<const char*>(data);
    // The first kFileHeaderSize bytes are gathered as the header, possibly over several calls, and
    // the key is derived only once it is complete.
    if (header_.size() < kFileHeaderSize) {
        const size_t n = std::min(size, kFileHeaderSize - header_.size());
        header_.append(p, n);
        p += n;
        size -= n;
        if (header_.size() < kFileHeaderSize) {
            // Refuse a file that is not ours at its first bytes.
            return ParseFileHeader(header_) == ContentError::NotOurs ? Fail(ContentError::NotOurs)
                                                                     : true;
        }
        const ContentError e = ParseFileHeader(header_);
        if (e != ContentError::None) return Fail(e);
        if (!FileKey(contentKey_, header_, &fileKey_)) return Fail(ContentError::Library);
        sealed_.reserve(kSealedChunkSize);
    }
    while (size > 0) {
        // A full chunk is the last one unless more bytes follow it.
        if (sealed_.size() == kSealedChunkSize && !Open(false)) return false;
        const size_t n = std::min(size, kSealedChunkSize - sealed_.size());
        sealed_.append(p, n);
        p += n;
        size -= n;
    }
    return true;
}

bool ContentDecryptor::Finish() {
    if (error_ != ContentError::None || finished_) return Fail(error_);
    finished_ = true;
    // Stopping inside the header gives NotOurs when the bytes so far contradict the magic, and
    // Damaged otherwise.
    if (header_.size() < kFileHeaderSize) return Fail(ParseFileHeader(header_));
    // The last chunk has its tag, and content unless it is the only one.
    if (sealed_.size() < plat::kGcmTagSize || (sealed_.size() == plat::kGcmTagSize && index_ > 0))
        return Fail(ContentError::Damaged);
    return Open(true);
}

// ---- ContentReader

ContentReader::ContentReader(const plat::Secret& contentKey) : contentKey_(contentKey) {}

ContentReader::~ContentReader() {
    plat::Wipe(plain_);
}

bool ContentReader::Fail(ContentError e) {
    error_ = e;
    // loaded_ is reset so a later Load reads its chunk again instead of trusting the wiped buffer.
    loaded_ = UINT64_MAX;
    plat::Wipe(plain_);
    return false;
}

bool ContentReader::Open(RandomSource& source, uint64_t sealedSize) {
    source_ = &source;
    opened_ = false;
    loaded_ = UINT64_MAX;
    error_ = ContentError::None;
    plainSize_ = 0;
    header_.assign(size_t(std::min<uint64_t>(sealedSize, kFileHeaderSize)), '\0');
    if (!header_.empty() &&
        !source.ReadAt(0, reinterpret_cast<uint8_t*>(header_.data()), header_.size()))
        return Fail(ContentError::Input);
    const ContentError e = ParseFileHeader(header_);
    if (e != ContentError::None) return Fail(e);
    uint64_t plain = 0;
    if (!secure::PlainSize(sealedSize, &plain)) return Fail(ContentError::Damaged);
    if (!FileKey(contentKey_, header_, &fileKey_)) return Fail(ContentError::Library);
    plainSize_ = plain;
    // The last chunk is opened here, before opened_ is set, so a failure leaves the reader closed
    // with plainSize_ zero.
    lastIndex_ = ChunkCount(plain) - 1;
    // The last chunk vouches for the size: a file cut at a chunk boundary
    // has a last chunk that was not sealed as the last.
    if (!Load(lastIndex_)) {
        plainSize_ = 0;
        return false;
    }
    opened_ = true;
    return true;
}

bool ContentReader::Load(uint64_t index) {
    if (index == loaded_) return true;
    const bool last = index == lastIndex_;
    // Every chunk but the last holds kChunkSize bytes. For kChunkSize + 10 bytes of content,
    // lastIndex_ is 1, and chunk 1 is 10 bytes plus its tag, read from kFileHeaderSize +
    // kSealedChunkSize.
    const uint64_t plain = last ? plainSize_ - index * kChunkSize : kChunkSize;
    sealed_.resize(size_t(plain) + plat::kGcmTagSize);
    plain_.resize(size_t(plain));
    // The cache is marked empty before the buffers are refilled, so a failed read or open never
    // leaves the old index marked as loaded.
    loaded_ = UINT64_MAX;
    if (!source_->ReadAt(kFileHeaderSize + index * kSealedChunkSize,
                         reinterpret_cast<uint8_t*>(sealed_.data()), sealed_.size()))
        return Fail(ContentError::Input);
    if (!plat::AesGcmOpen(fileKey_.Key(), Nonce(index, last), View(Aad(header_, index, last)),
                          View(sealed_), Span(plain_)))
        return Fail(ContentError::Damaged);
    loaded_ = index;
    return true;
}

bool ContentReader::ReadAt(uint64_t offset, void* data, size_t size, size_t* got) {
    *got = 0;
    if (!opened_) return false;
    // Each chunk stands on its own: one that failed does not stop reads
    // of the others.
    error_ = ContentError::None;
    auto* out = static_cast<char*>(data);
    // Reads stop at the content size, so *got may be short or zero near the end while true is
    // returned; a failed Load returns false with *got counting the bytes already copied.
    while (size > 0 && offset < plainSize_) {
        const uint64_t index = offset / kChunkSize;
        if (!Load(index)) return false;
        const size_t at = size_t(offset - index * kChunkSize);
        const size_t n = std::min(size, plain_.size() - at);
        std::memcpy(out, plain_.data() + at, n);
        out += n;
        offset += n;
        size -= n;
        *got += n;
    }
    return true;
}

}  // namespace crypto::secure

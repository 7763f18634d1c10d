// A password or a key held in memory: overwritten whenever it is replaced,
// cleared or destroyed, so no copy outlives its holder in the heap. Copies
// are secrets of their own and wipe themselves too; a moved-from secret is
// empty.
//
// A secret holds text (a password, a recovery key as typed) or raw bytes (a
// key). Bytes live in pages of their own, locked against swapping where the
// system allows it (a refused lock is no error: the bytes are still wiped)
// and, on posix, left out of core dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/text.h"

namespace plat {

namespace detail {

// Whole pages for `size` (> 0) bytes, zeroed; throws std::bad_alloc when
// there is no memory, as a string would.
// `*locked` says whether the system keeps them out of swap.
void* AllocKeyPages(size_t size, bool* locked);
// Overwrites the bytes, then unlocks and frees the pages.
void FreeKeyPages(void* pages, size_t size, bool locked);

}  // namespace detail

class Secret {
  public:
    Secret() = default;
    // Takes the text; the caller's string is wiped.
    explicit Secret(std::wstring&& text) : text_(std::move(text)) { Wipe(text); }
    explicit Secret(const std::wstring& text) : text_(text) {}
    Secret(const Secret& other) : text_(other.text_) { CopyKey(other); }
    Secret(Secret&& other) noexcept : text_(std::move(other.text_)) {
        Wipe(other.text_);
        TakeKey(other);
    }
    Secret& operator=(const Secret& other) {
        if (this != &other) {
            Clear();
            text_ = other.text_;
            CopyKey(other);
        }
        return *this;
    }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            Clear();
            text_ = std::move(other.text_);
            Wipe(other.text_);
            TakeKey(other);
        }
        return *this;
    }
    Secret& operator=(std::wstring&& text) { return *this = Secret(std::move(text)); }
    Secret& operator=(const std::wstring& text) { return *this = Secret(text); }
    ~Secret() { Clear(); }

    // A key: a copy of `size` bytes at `data`. The caller wipes its own copy.
    static Secret Bytes(const void* data, size_t size);
    static Secret Bytes(std::span<const uint8_t> bytes) {
        return Bytes(bytes.data(), bytes.size());
    }
    // `size` zero bytes, to be filled in place through MutableKey() (a key
    // drawn at random or derived), so the key never sits anywhere else.
    static Secret Zeros(size_t size);
    // The UTF-8 bytes of a text secret, as plat::ToUtf8 encodes them (a lone
    // surrogate becomes U+FFFD), written straight into key pages: no
    // intermediate string is left behind.
    static Secret Utf8Of(const Secret& text);

    const std::wstring& Text() const { return text_; }
    // The key bytes; empty for a text secret.
    std::span<const uint8_t> Key() const { return {key_, keySize_}; }
    std::span<uint8_t> MutableKey() { return {key_, keySize_}; }
    // True when the key's pages are locked against swapping.
    bool Locked() const { return locked_; }

    bool empty() const { return text_.empty() && keySize_ == 0; }
    // Wipes the text and the key; the secret is then empty.
    void Clear() {
        Wipe(text_);
        if (key_) detail::FreeKeyPages(key_, keySize_, locked_);
        key_ = nullptr;
        keySize_ = 0;
        locked_ = false;
    }

  private:
    // Only into a secret without a key (constructing, or just cleared).
    void CopyKey(const Secret& other) {
        if (other.keySize_ == 0) return;
        Secret copy = Bytes(other.key_, other.keySize_);
        TakeKey(copy);
    }
    void TakeKey(Secret& other) {
        key_ = std::exchange(other.key_, nullptr);
        keySize_ = std::exchange(other.keySize_, 0);
        locked_ = std::exchange(other.locked_, false);
    }

    std::wstring text_;
    uint8_t* key_ = nullptr;
    size_t keySize_ = 0;
    bool locked_ = false;
};

}  // namespace plat

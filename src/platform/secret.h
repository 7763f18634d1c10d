// A password held in memory: overwritten whenever it is replaced, cleared
// or destroyed, so no copy outlives its holder in the heap. Copies are
// secrets of their own and wipe themselves too; a moved-from secret is
// empty.
#pragma once

#include <string>
#include <utility>

#include "platform/text.h"

namespace plat {

class Secret {
  public:
    Secret() = default;
    // Takes the text; the caller's string is wiped.
    explicit Secret(std::wstring&& text) : text_(std::move(text)) { Wipe(text); }
    explicit Secret(const std::wstring& text) : text_(text) {}
    Secret(const Secret& other) : text_(other.text_) {}
    Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { Wipe(other.text_); }
    Secret& operator=(const Secret& other) {
        if (this != &other) {
            Wipe(text_);
            text_ = other.text_;
        }
        return *this;
    }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            Wipe(text_);
            text_ = std::move(other.text_);
            Wipe(other.text_);
        }
        return *this;
    }
    Secret& operator=(std::wstring&& text) { return *this = Secret(std::move(text)); }
    Secret& operator=(const std::wstring& text) { return *this = Secret(text); }
    ~Secret() { Wipe(text_); }

    const std::wstring& Text() const { return text_; }
    bool empty() const { return text_.empty(); }
    void Clear() { Wipe(text_); }

  private:
    std::wstring text_;
};

}  // namespace plat

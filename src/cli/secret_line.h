// One line of a password as the terminal or standard input hands it over, a
// byte or a character at a time. A string that grows by itself frees its
// old buffer with the typed text still in it; this one copies into the
// larger buffer first and wipes the old one, and wipes itself when it goes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace cli {

template <typename Str>
class SecretLine {
  public:
    using Unit = typename Str::value_type;

    SecretLine() { text_.reserve(kFirstCapacity); }
    ~SecretLine() { Zero(text_); }
    SecretLine(const SecretLine&) = delete;
    SecretLine& operator=(const SecretLine&) = delete;

    void Push(Unit c) {
        if (text_.size() == text_.capacity()) {
            Str larger(text_.get_allocator());
            larger.reserve(text_.capacity() * 2);
            larger.append(text_);
            Zero(text_);
            text_.swap(larger);
        }
        text_.push_back(c);
    }
    // The line without a final carriage return (a line end typed as "\r\n").
    void DropFinalCr() {
        if (!text_.empty() && text_.back() == Unit('\r')) {
            text_.back() = Unit(0);
            text_.pop_back();
        }
    }
    const Str& Text() const { return text_; }
    // Hands the buffer over whole, so no copy of it is made; the line is
    // empty afterwards.
    Str Take() {
        Str out(text_.get_allocator());
        out.swap(text_);
        return out;
    }

  private:
    static constexpr size_t kFirstCapacity = 64;

    // Overwrites the whole buffer, also what lies beyond the live text.
    static void Zero(Str& s) {
        s.resize(s.capacity());
        volatile Unit* p = s.data();
        for (size_t i = 0; i < s.size(); ++i) p[i] = Unit(0);
        s.clear();
    }

    Str text_;
};

}  // namespace cli

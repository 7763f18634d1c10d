// Base32 as names are written in: RFC 4648's alphabet, lower case, no
// padding, and one text per byte string.
#include "crypto/base32.h"

#include <gtest/gtest.h>

#include <string>

#include "support/hex.h"

namespace {

// RFC 4648, section 10, without the padding and in lower case.
TEST(SecureBase32, Rfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "my"},
        {"fo", "mzxq"},
        {"foo", "mzxw6"},
        {"foob", "mzxw6yq"},
        {"fooba", "mzxw6ytb"},
        {"foobar", "mzxw6ytboi"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(crypto::Base32Encode(testhex::Bytes(bytes)), text);
        EXPECT_EQ(crypto::Base32Length(std::string(bytes).size()), std::string(text).size());
        std::string back;
        ASSERT_TRUE(crypto::Base32Decode(text, &back)) << text;
        EXPECT_EQ(back, bytes);
        std::string upper = text;
        for (auto& c : upper) c = char(std::toupper(c));
        ASSERT_TRUE(crypto::Base32Decode(upper, &back)) << "either case";
        EXPECT_EQ(back, bytes);
    }
}

TEST(SecureBase32, RefusesTextNoEncodingGives) {
    const char* refused[] = {
        "m",         // 1, 3 and 6 characters hold no whole byte
        "mzx",       //
        "mzxw6y",    //
        "mz",        // bits set after the last byte
        "mzxw7",     //
        "my======",  // padding
        "m1",        // 0, 1, 8 and 9 are not in the alphabet
        "my ",
    };
    for (const char* text : refused) {
        std::string out = "unchanged";
        EXPECT_FALSE(crypto::Base32Decode(text, &out)) << text;
        EXPECT_EQ(out, "unchanged");
    }
}

}  // namespace

// A sealed file of a secure store: input = the whole file, read with the
// streaming decryptor (whole and in uneven pieces) and the random-access
// reader, under the fixture's content key.
#include <algorithm>
#include <cstdint>
#include <string>

#include "crypto/secure_content.h"
#include "fuzz_check.h"
#include "secure_fixture.h"

using namespace crypto::secure;

namespace {

struct StringSink : ByteSink {
    std::string bytes;
    bool Write(const uint8_t* data, size_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
};

struct Source : RandomSource {
    const uint8_t* data;
    size_t size;
    bool ReadAt(uint64_t offset, uint8_t* out, size_t n) override {
        if (offset > size || n > size - offset) return false;
        std::copy_n(data + offset, n, out);
        return true;
    }
};

bool Decrypt(const uint8_t* data, size_t size, size_t piece, std::string* out) {
    StringSink sink;
    ContentDecryptor dec(fuzzsupport::SecureContentKey(), sink);
    bool ok = true;
    for (size_t at = 0; ok && at < size; at += piece)
        ok = dec.Write(data + at, std::min(piece, size - at));
    ok = ok && dec.Finish();
    FUZZ_CHECK(ok == (dec.error() == ContentError::None));
    *out = std::move(sink.bytes);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string whole, pieces;
    const bool ok = Decrypt(data, size, size ? size : 1, &whole);
    // The pieces a caller writes in change nothing.
    FUZZ_CHECK(Decrypt(data, size, 977, &pieces) == ok);
    FUZZ_CHECK(pieces == whole);
    uint64_t plain = 0;
    if (ok) {
        FUZZ_CHECK(PlainSize(size, &plain));
        FUZZ_CHECK(whole.size() == plain);
        FUZZ_CHECK(SealedSize(plain) == size);
    } else {
        // What a failed file gave out are whole chunks from its start.
        FUZZ_CHECK(whole.size() % kChunkSize == 0);
    }

    Source source;
    source.data = data;
    source.size = size;
    ContentReader reader(fuzzsupport::SecureContentKey());
    if (!reader.Open(source, size)) return 0;
    FUZZ_CHECK(PlainSize(size, &plain) && plain == reader.PlainSize());
    std::string all(size_t(plain), '\0');
    size_t got = 0;
    if (reader.ReadAt(0, all.data(), all.size(), &got)) {
        FUZZ_CHECK(got == plain);
        // Both ways agree on a file they both read.
        if (ok) FUZZ_CHECK(all == whole);
    }
    return 0;
}

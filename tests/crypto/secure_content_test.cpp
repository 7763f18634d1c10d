// Sealed file contents: round trips at the chunk edges, and every way a
// file can be changed, cut, reordered or mixed with another is refused
// without handing out a byte of a chunk that failed.
#include "crypto/secure_content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "crypto/secure_keys.h"
#include "support/hex.h"

namespace {

using namespace crypto::secure;

// Collects every byte written into one string; failAfter counts the writes still allowed, so a
// test can make the first, second or third write fail while SIZE_MAX leaves every write to
// succeed.
struct StringSink : ByteSink {
    std::string bytes;
    size_t failAfter = SIZE_MAX;  // writes that succeed before one fails
    bool Write(const uint8_t* data, size_t size) override {
        // The count stops at zero, so once one write fails every later one fails too, and nothing
        // from the failed write is appended.
        if (failAfter == 0) return false;
        --failAfter;
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
};

// Serves reads at any offset from an in-memory copy of a sealed file.
struct StringSource : RandomSource {
    explicit StringSource(std::string b) : bytes(std::move(b)) {}
    std::string bytes;
    bool ReadAt(uint64_t offset, uint8_t* data, size_t size) override {
        // Checks offset first so bytes.size() - offset cannot wrap, then compares size against
        // what remains, so offset + size is never formed; a read ending exactly at the end, or of
        // zero bytes at the end, succeeds.
        if (offset > bytes.size() || size > bytes.size() - offset) return false;
        std::copy_n(bytes.data() + offset, size, data);
        return true;
    }
};

// A key of kKeySize copies of one character; another fill gives another key, which the wrong-key
// test uses.
plat::Secret ContentKey(char fill = 'k') {
    return plat::Secret::Bytes(std::string(kKeySize, fill).data(), kKeySize);
}

// Deterministic bytes: k = 0 gives 17, k = 1 gives 148; the k / 977 term adds one more every 977
// bytes, so stretches 256 bytes apart are not all alike.
std::string Sample(size_t n) {
    std::string s(n, '\0');
    for (size_t k = 0; k < n; ++k) s[k] = char((k * 131 + k / 977 + 17) & 0xFF);
    return s;
}

// Feeds plain to the encryptor in pieces of piece bytes, the last one shorter (2500 bytes in
// pieces of 1000 are written as 1000, 1000, 500); the default SIZE_MAX makes one Write, and an
// empty plain makes none before Finish.
std::string Seal(const std::string& plain, const plat::Secret& key = ContentKey(),
                 size_t piece = SIZE_MAX) {
    StringSink sink;
    ContentEncryptor enc(key, sink);
    for (size_t at = 0; at < plain.size(); at += piece) {
        const size_t n = std::min(piece, plain.size() - at);
        EXPECT_TRUE(enc.Write(plain.data() + at, n));
    }
    EXPECT_TRUE(enc.Finish());
    return sink.bytes;
}

// The outcome of one streaming decryption, keeping whatever reached the sink even when it failed,
// so a test can check what was handed out.
struct Opened {
    bool ok;
    ContentError error;
    std::string plain;
};

Opened Open(const std::string& sealed, const plat::Secret& key = ContentKey(),
            size_t piece = SIZE_MAX) {
    StringSink sink;
    ContentDecryptor dec(key, sink);
    bool ok = true;
    // Stops at the first refused Write, and the && below calls Finish only when every Write
    // succeeded.
    for (size_t at = 0; ok && at < sealed.size(); at += piece)
        ok = dec.Write(sealed.data() + at, std::min(piece, sealed.size() - at));
    ok = ok && dec.Finish();
    return {ok, dec.error(), sink.bytes};
}

// Empty, one byte, both sides of the chunk edge, and 3 * kChunkSize + 5, which is three full
// chunks and a last one of 5 bytes.
const size_t kSizes[] = {0, 1, kChunkSize - 1, kChunkSize, kChunkSize + 1, 3 * kChunkSize + 5};

TEST(SecureContent, RoundTripsAtTheChunkEdgesInAnyPieces) {
    for (size_t size : kSizes) {
        const std::string plain = Sample(size);
        // Pieces of 1000 bytes, so the writer's input never lines up with its chunk edges.
        const std::string sealed = Seal(plain, ContentKey(), 1000);
        // SealedSize and PlainSize must undo each other for every size.
        ASSERT_EQ(sealed.size(), SealedSize(size)) << size;
        uint64_t back = 0;
        ASSERT_TRUE(PlainSize(sealed.size(), &back)) << size;
        EXPECT_EQ(back, size);
        if (size >= 64) {
            // The first 64 plain bytes must not appear anywhere in the sealed file.
            EXPECT_EQ(sealed.find(plain.substr(0, 64)), std::string::npos) << size;
        }
        // Reader pieces: one larger than any file here, 7 bytes that cut through the header and
        // the tags, exactly one sealed chunk, and one byte more, so piece edges drift across chunk
        // edges.
        for (size_t piece : {size_t(1) << 30, size_t(7), kSealedChunkSize, kSealedChunkSize + 1}) {
            // With 7-byte pieces only the sizes up to kChunkSize + 1 are read.
            if (piece == 7 && size > kChunkSize + 1) continue;  // byte-sized pieces: small files
            const Opened o = Open(sealed, ContentKey(), piece);
            ASSERT_TRUE(o.ok) << size << " in pieces of " << piece;
            EXPECT_EQ(o.plain, plain) << size << " in pieces of " << piece;
        }
    }
    // Two encryptions of one content share nothing but the size.
    const std::string a = Seal(Sample(100)), b = Seal(Sample(100));
    // Bytes 8 to 23 are the file id, the span the id flips in the damage test hit; two seals of
    // the same content and key must differ there and in every byte after the header.
    EXPECT_NE(a.substr(8, 16), b.substr(8, 16)) << "file ids";
    EXPECT_NE(a.substr(kFileHeaderSize), b.substr(kFileHeaderSize));
}

TEST(SecureContent, PlainSizeRefusesSizesNoWriterMakes) {
    // A tag is 16 bytes, so the empty file is the header and one tag.
    const uint64_t h = kFileHeaderSize, tag = 16, chunk = kSealedChunkSize;
    // -1 marks a size PlainSize must refuse. A file ending on a chunk edge has a full last chunk
    // (h + chunk gives kChunkSize), so an empty chunk after a full one is refused, while h + chunk
    // + tag + 1 is a full chunk and a last chunk of one byte.
    const std::pair<uint64_t, int64_t> cases[] = {
        {0, -1},
        {h, -1},                  // no last chunk
        {h + tag - 1, -1},        // shorter than a tag
        {h + tag, 0},             // the empty file
        {h + tag + 1, 1},         //
        {h + chunk, kChunkSize},  // one full last chunk
        {h + chunk + 1, -1},      // a second chunk without its tag
        {h + chunk + tag, -1},    // an empty last chunk after a full one
        {h + chunk + tag + 1, kChunkSize + 1},
        {h + 2 * chunk, 2 * kChunkSize},
    };
    for (const auto& [sealed, plain] : cases) {
        uint64_t got = 0;
        // The result must match whether the size is allowed; got is compared only when it is.
        EXPECT_EQ(PlainSize(sealed, &got), plain >= 0) << sealed;
        if (plain >= 0) {
            EXPECT_EQ(got, uint64_t(plain)) << sealed;
        }
    }
}

// What a failed decryption may have handed out: whole chunks of the
// original, from the start, none of them the one that failed.
void ExpectOnlyAuthenticPrefix(const std::string& out, const std::string& plain, const char* what) {
    // Whole chunks only (zero included), and exactly the same bytes as the start of the original.
    EXPECT_EQ(out.size() % kChunkSize, 0u) << what;
    EXPECT_EQ(out, plain.substr(0, out.size())) << what;
}

TEST(SecureContent, EveryChangeCutOrMixIsRefused) {
    // Chunks 0 and 1 are full and chunk 2 holds 100 bytes.
    const std::string plain = Sample(2 * kChunkSize + 100);  // chunks 0, 1 full; 2 the last
    const std::string file = Seal(plain);
    const std::string other = Seal(plain);  // same content and key, another file id
    // Offsets where each sealed chunk starts; c2 starts the last one.
    const size_t c0 = kFileHeaderSize, c1 = c0 + kSealedChunkSize, c2 = c1 + kSealedChunkSize;
    auto chunk = [](const std::string& f, size_t at, size_t n = kSealedChunkSize) {
        return f.substr(at, n);
    };
    auto flip = [&](size_t at) {
        std::string f = file;
        f[at] = char(f[at] ^ 0x20);
        return f;
    };
    struct Case {
        const char* what;
        std::string bytes;
        ContentError error;
    };
    // Only the magic and the version get their own errors; a change to any other byte, including
    // the reserved byte and the file id, and any cut, addition, reordering or mixing, must read as
    // Damaged.
    const Case cases[] = {
        {"magic", flip(0), ContentError::NotOurs},
        {"version", flip(4), ContentError::NewerVersion},
        {"reserved", flip(7), ContentError::Damaged},
        {"file id", flip(8), ContentError::Damaged},
        {"file id end", flip(23), ContentError::Damaged},
        {"first chunk's text", flip(c0), ContentError::Damaged},
        {"first chunk's tag", flip(c1 - 1), ContentError::Damaged},
        {"second chunk's text", flip(c1 + 500), ContentError::Damaged},
        {"last chunk's text", flip(c2), ContentError::Damaged},
        {"last chunk's tag", flip(file.size() - 1), ContentError::Damaged},
        {"cut inside the last chunk", file.substr(0, file.size() - 20), ContentError::Damaged},
        {"cut inside the tag", file.substr(0, file.size() - 1), ContentError::Damaged},
        {"cut at a chunk boundary", file.substr(0, c2), ContentError::Damaged},
        {"cut to the first chunk", file.substr(0, c1), ContentError::Damaged},
        {"cut to the header", file.substr(0, c0), ContentError::Damaged},
        {"cut inside the header", file.substr(0, 12), ContentError::Damaged},
        {"a byte added", file + 'x', ContentError::Damaged},
        {"an empty chunk's worth added", file + std::string(16, '\0'), ContentError::Damaged},
        {"middle chunk dropped", file.substr(0, c1) + file.substr(c2), ContentError::Damaged},
        {"first two chunks swapped",
         file.substr(0, c0) + chunk(file, c1) + chunk(file, c0) + file.substr(c2),
         ContentError::Damaged},
        {"a chunk from another file in its place",
         file.substr(0, c1) + chunk(other, c1) + file.substr(c2), ContentError::Damaged},
        {"another file's header", other.substr(0, c0) + file.substr(c0), ContentError::Damaged},
        {"a full chunk repeated as the last", file.substr(0, c1) + chunk(file, c0),
         ContentError::Damaged},
    };
    for (const Case& c : cases) {
        const Opened o = Open(c.bytes);
        EXPECT_FALSE(o.ok) << c.what;
        EXPECT_EQ(o.error, c.error) << c.what;
        // Even a refused file may only have handed out whole authentic chunks from the start.
        ExpectOnlyAuthenticPrefix(o.plain, plain, c.what);

        // The random-access reader refuses the file or the chunk that fails.
        StringSource source(c.bytes);
        ContentReader reader(ContentKey());
        // A file the reader refuses at Open is refused already; otherwise one read of the whole
        // length must not give back the full original.
        if (!reader.Open(source, c.bytes.size())) continue;
        std::string all(plain.size(), '\0');
        size_t got = 0;
        const bool read = reader.ReadAt(0, all.data(), all.size(), &got);
        // Passes if the read fails, comes back short, or differs from plain.
        EXPECT_FALSE(read && got == plain.size() && all == plain) << c.what;
    }
}

TEST(SecureContent, AWrongKeyOrAnEmptyFileCutShortIsRefused) {
    const std::string plain = Sample(kChunkSize + 3);
    // A wrong key must fail on the first chunk, so not one byte reaches the sink.
    const Opened wrongKey = Open(Seal(plain), ContentKey('x'));
    EXPECT_FALSE(wrongKey.ok);
    EXPECT_EQ(wrongKey.error, ContentError::Damaged);
    EXPECT_TRUE(wrongKey.plain.empty());

    const std::string empty = Seal("");
    // The empty file is only the header and one 16-byte tag.
    ASSERT_EQ(empty.size(), kFileHeaderSize + 16);
    EXPECT_TRUE(Open(empty).ok);
    // Without that tag nothing shows the file ended where the writer ended it, so the bare header
    // is refused.
    EXPECT_FALSE(Open(empty.substr(0, kFileHeaderSize)).ok) << "its last chunk dropped";
    std::string changedTag = empty;
    changedTag.back() ^= 1;
    EXPECT_EQ(Open(changedTag).error, ContentError::Damaged) << "its only tag changed";
    // No bytes at all read as Damaged, while bytes that start with another format's magic read as
    // NotOurs.
    EXPECT_EQ(Open("").error, ContentError::Damaged);
    EXPECT_EQ(Open("PK\x03\x04 a zip file").error, ContentError::NotOurs);
}

// A file this version wrote (key: 32 bytes 'k') must open in every later
// version and both builds.
TEST(SecureContent, AFileWrittenEarlierStillOpens) {
    // A fixed sealed file; the expected plain text below is given as UTF-8 bytes.
    const auto sealed = testhex::Unhex(
        "554c5843010000005f537f4db95202ed5e67fff8f778f2f0c0498858bcace6ad"
        "a3fa752ca8013137b4bd952d617bdadc563a80876c");
    const Opened o = Open(std::string(sealed.begin(), sealed.end()));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.plain, "hello, \xe5\xb2\x9a\xe6\xa0\xa9");
}

TEST(SecureContent, FailuresOfTheSinkArePassedOn) {
    const std::string plain = Sample(3 * kChunkSize);
    // Count 0 fails the header's write; counts 1 and 2 let the header and then one more write
    // through before the failure.
    for (size_t failAfter : {size_t(0), size_t(1), size_t(2)}) {
        StringSink sink;
        sink.failAfter = failAfter;  // 0: the header
        ContentEncryptor enc(ContentKey(), sink);
        const bool ok = enc.Write(plain.data(), plain.size()) && enc.Finish();
        EXPECT_FALSE(ok) << failAfter;
        EXPECT_EQ(enc.error(), ContentError::Output) << failAfter;
        // After a failure the encryptor refuses every further Write.
        EXPECT_FALSE(enc.Write("x", 1)) << "nothing after a failure";
    }
    const std::string sealed = Seal(plain);
    StringSink sink;
    // The decryptor's first write succeeds and its second fails; the error must be Output, not
    // Damaged, since the file itself is sound.
    sink.failAfter = 1;
    ContentDecryptor dec(ContentKey(), sink);
    EXPECT_FALSE(dec.Write(sealed.data(), sealed.size()) && dec.Finish());
    EXPECT_EQ(dec.error(), ContentError::Output);
}

TEST(SecureContent, TheReaderReadsAnyRangeAndKnowsTheSize) {
    for (size_t size : kSizes) {
        const std::string plain = Sample(size);
        StringSource source(Seal(plain));
        ContentReader reader(ContentKey());
        ASSERT_TRUE(reader.Open(source, source.bytes.size())) << size;
        EXPECT_EQ(reader.PlainSize(), size);
        // Across chunk boundaries, backwards, and past the end.
        const std::pair<uint64_t, size_t> reads[] = {
            {0, size}, {kChunkSize - 3, 10}, {size > 5 ? size - 5 : 0, 100},
            {1, 1},    {size, 10},           {size + 1000, 1},
        };
        for (const auto& [offset, n] : reads) {
            std::string out(n, '\0');
            // Starts at 99 so a got left untouched cannot pass.
            size_t got = 99;
            // A read past the end still succeeds and got says how much was filled: for size 1,
            // offset 0 and length 100 give got 1.
            ASSERT_TRUE(reader.ReadAt(offset, out.data(), n, &got)) << size << " at " << offset;
            // substr stops at the end of plain, so expected is only the bytes that exist.
            const std::string expected = offset < size ? plain.substr(offset, n) : "";
            EXPECT_EQ(out.substr(0, got), expected) << size << " at " << offset;
        }
    }
}

TEST(SecureContent, TheReaderRefusesADamagedChunkButStillReadsTheOthers) {
    const std::string plain = Sample(3 * kChunkSize);
    StringSource source(Seal(plain));
    // kFileHeaderSize + kSealedChunkSize is where sealed chunk 1 starts, so this damages chunk 1
    // only.
    source.bytes[kFileHeaderSize + kSealedChunkSize + 10] ^= 1;  // chunk 1
    ContentReader reader(ContentKey());
    // Open still succeeds, since the header and the file's size are sound.
    ASSERT_TRUE(reader.Open(source, source.bytes.size()));
    std::string out(kChunkSize, '\0');
    size_t got = 0;
    EXPECT_FALSE(reader.ReadAt(kChunkSize, out.data(), 10, &got));
    EXPECT_EQ(reader.error(), ContentError::Damaged);
    // Nothing of the damaged chunk comes out, not even the first 10 bytes asked for.
    EXPECT_EQ(got, 0u);
    // The last chunk, after the damaged one, still reads in full.
    ASSERT_TRUE(reader.ReadAt(2 * kChunkSize, out.data(), kChunkSize, &got));
    EXPECT_EQ(out, plain.substr(2 * kChunkSize));
    // A read spanning the damaged chunk gives the good part before it, then fails.
    EXPECT_FALSE(reader.ReadAt(kChunkSize - 4, out.data(), 8, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(out.substr(0, 4), plain.substr(kChunkSize - 4, 4));
}

}  // namespace

// Settling a whole-file change from whatever copies a cut left: a pulled
// drive or the file system's repair tool may leave the source emptied, the
// working file cut short or the final name pointing at nothing. Whatever the
// mix, the one complete copy is never removed, and the file ends under its
// journaled name with its full content, or every copy stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "crypto/cipher_test_util.h"
#include "crypto/content_cipher.h"
#include "crypto/file_change.h"
#include "engine/hooked_fs.h"
#include "platform/fs.h"
#include "support/test_files.h"

namespace {

using cryptotest::RecordingSink;
using cryptotest::SampleBytes;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const std::wstring kPassword = L"岚栩pw";
const std::string kGone = "<gone>";

// What one name holds when settling starts.
enum class Is { Missing, Whole, Empty, Cut, Other };

struct Case {
    const char* name;
    bool encrypt;  // an encryption (else a decryption) of a whole file
    Is from, temp, to;
    crypto::Settled expect;
    // Afterwards: the complete result under the final name, or the complete
    // source under its own (undone); `kept` lists names that must survive.
    enum { Result, Source, Both } ends;
};

class SettleWholeTest : public ::testing::TestWithParam<Case> {
  protected:
    std::wstring At(const std::wstring& name) const { return tmp_ / name; }
    testsupport::TempFolder tmp_;
};

// `change` as the journal gives it back (the cipher's own state is not kept).
bool Journaled(const crypto::FileChange& change, crypto::FileChange* record) {
    std::string bytes;
    crypto::SerializeChange(change, &bytes);
    size_t used = 0;
    return crypto::ParseChange(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &used,
                               record);
}

std::string Shape(Is is, const std::string& whole) {
    switch (is) {
        case Is::Whole:
            return whole;
        case Is::Empty:
            return std::string();
        case Is::Cut:
            return whole.substr(0, whole.size() / 2);
        case Is::Other:
            return SampleBytes(whole.size(), 77);  // same size, other bytes
        case Is::Missing:
            break;
    }
    return kGone;
}

TEST_P(SettleWholeTest, NeverRemovesTheOnlyCompleteCopy) {
    const Case& c = GetParam();
    const std::string plain = SampleBytes(300000, 5);
    // Make both complete copies through the cipher itself.
    RecordingSink sink;
    crypto::ContentCipher cipher(kPassword, sink);
    const std::wstring name = c.encrypt ? At(L"片.txt") : At(L"片.txt.zpwenc0");
    if (c.encrypt) {
        ASSERT_TRUE(WriteFileBytes(name, plain));
    } else {
        ASSERT_TRUE(WriteFileBytes(At(L"片.txt"), plain));
        cipher.EncryptWhole(At(L"片.txt"));
        ASSERT_TRUE(plat::Fs().Exists(name));
    }
    const std::string source = ReadFileBytes(name);
    crypto::DecryptResult ended;
    std::unique_ptr<crypto::FileChange> change =
        c.encrypt ? cipher.PlanEncrypt(name, true) : cipher.PlanDecrypt(name, true, &ended);
    ASSERT_TRUE(change);
    ASSERT_TRUE(cipher.Apply(*change));
    const std::string result = ReadFileBytes(change->temp);
    ASSERT_FALSE(result.empty());
    // The record as the journal keeps it (the cipher's state is not kept).
    crypto::FileChange record;
    ASSERT_TRUE(Journaled(*change, &record));
    change->handle.reset();

    // The state the cut left.
    plat::FileSystem& fs = plat::Fs();
    for (auto [path, is, whole] :
         {std::tuple{record.from, c.from, source}, std::tuple{record.temp, c.temp, result},
          std::tuple{record.to, c.to, result}}) {
        (void)fs.DeleteFile(path);
        if (is != Is::Missing) {
            ASSERT_TRUE(WriteFileBytes(path, Shape(is, whole)));
        }
    }
    auto got = [&](const std::wstring& p) { return fs.Exists(p) ? ReadFileBytes(p) : kGone; };
    const std::string before[3] = {got(record.from), got(record.temp), got(record.to)};

    EXPECT_EQ(c.expect, crypto::Settle(record)) << c.name;
    switch (c.ends) {
        case Case::Result:
            EXPECT_TRUE(result == got(record.to)) << c.name;
            EXPECT_TRUE(kGone == got(record.temp)) << c.name;
            EXPECT_TRUE(kGone == got(record.from)) << c.name;
            break;
        case Case::Source:
            EXPECT_TRUE(source == got(record.from)) << c.name;
            EXPECT_TRUE(kGone == got(record.temp)) << c.name;
            EXPECT_TRUE(kGone == got(record.to)) << c.name;
            break;
        case Case::Both:
            // Left alone: every copy that was there is there, unchanged
            // (a working file may have taken the final name).
            EXPECT_TRUE(before[0] == got(record.from)) << c.name;
            if (got(record.temp) == kGone && before[1] != kGone)
                EXPECT_TRUE(before[1] == got(record.to)) << c.name;
            else
                EXPECT_TRUE(before[2] == got(record.to)) << c.name;
            break;
    }
}

using S = crypto::Settled;
const Case kCases[] = {
    // Cut before the rename: the source is whole, the working file goes.
    {"enc, working file cut", true, Is::Whole, Is::Cut, Is::Missing, S::Done, Case::Source},
    {"enc, working file whole", true, Is::Whole, Is::Whole, Is::Missing, S::Done, Case::Source},
    {"dec, working file cut", false, Is::Whole, Is::Cut, Is::Missing, S::Done, Case::Source},
    // The drive kept the source's freed space but not the rename, and the
    // repair tool emptied the source: the working file is the only copy.
    {"enc, source emptied", true, Is::Empty, Is::Whole, Is::Missing, S::Done, Case::Result},
    {"dec, source emptied", false, Is::Empty, Is::Whole, Is::Missing, S::Done, Case::Result},
    // The rename reached the disk without its clusters (the final name is
    // empty after repair) while the source is whole: undone.
    {"enc, final name empty", true, Is::Whole, Is::Missing, Is::Empty, S::Done, Case::Source},
    {"enc, final name empty, working file whole", true, Is::Whole, Is::Whole, Is::Empty, S::Done,
     Case::Source},
    {"enc, final name empty, source emptied", true, Is::Empty, Is::Whole, Is::Empty, S::Done,
     Case::Result},
    // Renamed: the source goes.
    {"enc, renamed", true, Is::Whole, Is::Missing, Is::Whole, S::Done, Case::Result},
    {"dec, renamed", false, Is::Whole, Is::Missing, Is::Whole, S::Done, Case::Result},
    {"enc, renamed, source emptied", true, Is::Empty, Is::Missing, Is::Whole, S::Done,
     Case::Result},
    {"enc, done", true, Is::Missing, Is::Missing, Is::Whole, S::Done, Case::Result},
    // No complete copy anywhere, or a source someone changed since: all kept.
    {"enc, nothing whole", true, Is::Cut, Is::Cut, Is::Missing, S::LeftAlone, Case::Both},
    {"enc, source changed, working file whole", true, Is::Other, Is::Whole, Is::Missing,
     S::LeftAlone, Case::Both},
    {"dec, source changed, renamed", false, Is::Other, Is::Missing, Is::Whole, S::LeftAlone,
     Case::Both},
    {"enc, final name not ours", true, Is::Whole, Is::Missing, Is::Other, S::LeftAlone, Case::Both},
};

INSTANTIATE_TEST_SUITE_P(Cuts, SettleWholeTest, ::testing::ValuesIn(kCases));

// A first-block change cut on FAT: the head and the bytes past the new end
// reached the disk, the size in the directory entry did not. The trailer
// region then holds zeros (a truncation) or stale bytes (an extension); the
// file is put back from the journal, byte for byte. Bytes there that
// neither can explain may be a user's append and are kept.
TEST(SettleInPlaceTest, ATrailerTheDriveLostIsRestoredFromTheJournal) {
    testsupport::TempFolder tmp;
    struct Case {
        bool encrypt, newHead;
        char fill;
        size_t filled;  // bytes of fill past the new end; the rest keeps the trailer
        bool restored;
        bool dropsFill;  // the fill is reported as dropped
    };
    constexpr size_t kAll = ~size_t(0);
    const Case cases[] = {
        {false, true, '\0', kAll, true, false},     // decryption: the truncation's zeros
        {false, true, '\0', 1, true, false},        // ... up to a cluster's end only
        {false, true, '\x5a', kAll, false, false},  // decryption done, then bytes appended
        {true, true, '\0', kAll, true, false},      // encryption: an extension's clusters
        {true, true, '\x5a', kAll, true, true},     // ... or an append: put back, and said
        {true, false, '\x5a', kAll, false, false},  // not encrypted yet, then bytes appended
    };
    // Files shorter than a block too: the head the journal keeps then runs
    // into the trailer region, which the drive may have lost as well.
    for (const size_t size : {size_t(5000), size_t(1), size_t(10), size_t(1023)}) {
        for (const Case& k : cases) {
            const std::string plain = SampleBytes(size, 9);
            SCOPED_TRACE(
                std::to_string(size) + " bytes, " + (k.encrypt ? "encryption" : "decryption") +
                (k.newHead ? ", new head" : ", old head") + (k.fill ? ", other bytes" : ", zeros") +
                (k.filled == kAll ? "" : " then the trailer"));
            RecordingSink sink;
            crypto::ContentCipher cipher(kPassword, sink);
            const std::wstring plainName = tmp / L"MixedCase.Doc";
            const std::wstring encName = plainName + L".zpwenc0";
            (void)plat::Fs().DeleteFile(plainName);
            (void)plat::Fs().DeleteFile(encName);
            ASSERT_TRUE(WriteFileBytes(plainName, plain));
            if (!k.encrypt) {
                auto c = cipher.PlanEncrypt(plainName, false);
                ASSERT_TRUE(c && cipher.Apply(*c));
                (void)cipher.Commit(*c);
                ASSERT_TRUE(plat::Fs().Exists(encName));
            }
            const std::wstring name = k.encrypt ? plainName : encName;
            const std::string before = ReadFileBytes(name);
            crypto::DecryptResult ended;
            auto change = k.encrypt ? cipher.PlanEncrypt(name, false)
                                    : cipher.PlanDecrypt(name, true, &ended);
            ASSERT_TRUE(change);
            ASSERT_TRUE(change->InPlace());
            crypto::FileChange record;
            ASSERT_TRUE(Journaled(*change, &record));
            change.reset();

            // What the drive kept: the new head (or still the old one), the
            // longer side's size, and the fill where the trailer was or goes.
            std::string cut = before;
            if (k.newHead) {
                const std::string head(record.newHead.begin(), record.newHead.end());
                cut.replace(0, head.size(), head);
            }
            const size_t lo = size_t(std::min(record.oldSize, record.newSize));
            const size_t hi = size_t(std::max(record.oldSize, record.newSize));
            cut.resize(hi);
            std::fill(cut.begin() + lo, cut.begin() + lo + std::min(k.filled, hi - lo), k.fill);
            ASSERT_TRUE(WriteFileBytes(name, cut));

            uint64_t dropped = 99;
            if (k.restored) {
                EXPECT_EQ(crypto::Settle(record, &dropped), crypto::Settled::Done);
                EXPECT_EQ(dropped, k.dropsFill ? hi - lo : 0);
                EXPECT_TRUE(ReadFileBytes(name) == before) << "the file is not back byte for byte";
            } else {
                EXPECT_EQ(crypto::Settle(record), crypto::Settled::LeftAlone);
                EXPECT_TRUE(ReadFileBytes(name) == cut) << "the user's bytes were changed";
            }
        }
    }
}

// The real file system, saying it is FAT.
void SaysFat(enginetest::HookedFs& fs) {
    fs.volume = [](plat::FileSystem::VolumeState* v) {
        v->format = plat::FileSystem::Format::FatFamily;
        return true;
    };
}

// A rename a pulled drive cut short on FAT or exFAT can leave one file under
// both names. Settling must then change and remove nothing: putting one name
// back rewrites what the other names, and removing one frees its clusters.
// A hard link stands in for the pair; the volume says it is FAT.
TEST(SettleTwoNamesTest, OneObjectUnderTwoNamesIsKeptAsItIs) {
    testsupport::TempFolder tmp;
    enginetest::HookedFs fs;
    SaysFat(fs);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole file: the working file's rename" : "first block: the rename");
        const std::wstring name = tmp / (whole ? L"整.txt" : L"块.txt");
        ASSERT_TRUE(WriteFileBytes(name, SampleBytes(300000, 3)));
        RecordingSink sink;
        crypto::ContentCipher cipher(kPassword, sink);
        auto change = cipher.PlanEncrypt(name, whole);
        ASSERT_TRUE(change && cipher.Apply(*change));
        change->handle.reset();
        crypto::FileChange record;
        ASSERT_TRUE(Journaled(*change, &record));
        const std::wstring first = whole ? record.temp : record.from;
        ASSERT_TRUE(testsupport::HardLink(first, record.to));
        const std::string bytes = ReadFileBytes(first);

        plat::ScopedFileSystem use(fs);
        std::wstring a, b;
        ASSERT_TRUE(crypto::TwinNames(record, &a, &b));
        EXPECT_EQ(crypto::Settled::SameObject, crypto::Settle(record));
        EXPECT_EQ(bytes, ReadFileBytes(first));
        EXPECT_EQ(bytes, ReadFileBytes(record.to));
        if (whole) EXPECT_EQ(SampleBytes(300000, 3), ReadFileBytes(record.from));
    }
}

// Encrypting a file whose suffixed name is the file itself under a second
// name leaves it plain, with the reason, instead of moving the name aside.
TEST(SettleTwoNamesTest, AnEncryptionDoesNotMoveAsideTheFileItself) {
    testsupport::TempFolder tmp;
    enginetest::HookedFs fs;
    SaysFat(fs);
    const std::wstring name = tmp / L"片.txt";
    ASSERT_TRUE(WriteFileBytes(name, SampleBytes(5000, 4)));
    ASSERT_TRUE(testsupport::HardLink(name, name + L".zpwenc0"));
    plat::ScopedFileSystem use(fs);
    RecordingSink sink;
    crypto::ContentCipher cipher(kPassword, sink);
    EXPECT_FALSE(cipher.PlanEncrypt(name, false));
    ASSERT_EQ(1u, sink.failures.size());
    EXPECT_EQ(crypto::kReasonSameObject, sink.failures[0].second);
    EXPECT_EQ(SampleBytes(5000, 4), ReadFileBytes(name));
    EXPECT_FALSE(plat::Fs().Exists(tmp / L"片[1].txt.zpwenc0"));
}

}  // namespace

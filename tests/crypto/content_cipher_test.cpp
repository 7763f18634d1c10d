// The content cipher: names, trailer layout, the per-file operations and
// what is left behind when a step fails.
#include "crypto/content_cipher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "crypto/cipher_test_util.h"
#include "crypto/records.h"
#include "crypto/simple_mi.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "support/faulty_fs.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>
// wincrypt.h needs the types of windows.h first.
#include <wincrypt.h>
#undef DeleteFile  // plat::FileSystem::DeleteFile, not the Win32 macro
#endif

namespace {

using crypto::CSimpleMi;
using crypto::FileOutcome;
using cryptotest::RecordingSink;
using cryptotest::SameBytes;
using cryptotest::SampleBytes;
using plat::Fs;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The Chinese characters fall outside the scrambling alphabet, which the first-block layout test
// relies on.
const std::wstring kPassword = L"岚栩pw1";
// Get results are compared against this marker to tell an absent file from one with content, and
// Plain returns it when decryption fails.
const std::string kMissing = "<missing>";

// Written from shared parts; the log line reads as it always did.
TEST(ContentReasons, SameObjectReadsWhole) {
    // Pins the exact text that the shared parts of the reason join into.
    EXPECT_EQ(std::wstring(crypto::kReasonSameObject),
              L" 和同名的另一个文件在磁盘上可能是同一份数据（上次操作中断时磁盘受损），没有处理。"
              L"请先修复这个磁盘（Windows：chkdsk 盘符: /f；Linux：fsck.vfat -a 或 fsck.exfat "
              L"-y），再运行一次");
}

// ClassifyName gives 0 for no suffix, 1 for .lxm1, 2 for .zpwenc and one digit, and 3 for .elxjm,
// in any case. A bare .zpwenc or two digits is no suffix, and only the leaf name counts, never a
// directory's.
TEST(ContentNames, ClassesSuffixesAndWholeFileExtensions) {
    struct Case {
        const wchar_t* path;
        int cls;
        const wchar_t* stripped;
    } cases[] = {
        {L"a.doc", 0, L"a.doc"},         {L"a.doc.zpwenc0", 2, L"a.doc"},
        {L"a.doc.ZPWENC7", 2, L"a.doc"}, {L"a.doc.elxjm", 3, L"a.doc"},
        {L"a.doc.ElXjM", 3, L"a.doc"},   {L"a.doc.lxm1", 1, L"a.doc"},
        {L"a.zpwenc", 0, L"a.zpwenc"},   {L"a.zpwenc00", 0, L"a.zpwenc00"},
        {L"noext", 0, L"noext"},         {L"dir.zpwenc0/file", 0, L"dir.zpwenc0/file"},
    };
    for (const Case& c : cases) {
        std::wstring path = c.path;
        // Slashes become the platform separator so one table serves both systems.
        std::replace(path.begin(), path.end(), L'/', plat::kSep);
        std::wstring stripped = c.stripped;
        std::replace(stripped.begin(), stripped.end(), L'/', plat::kSep);
        EXPECT_EQ(crypto::ClassifyName(path), c.cls) << plat::ToUtf8(path);
        EXPECT_EQ(crypto::StripSuffix(path), stripped) << plat::ToUtf8(path);
    }
    // The suffix is appended after the existing extension, which stays in the name.
    EXPECT_EQ(crypto::AddSuffix(L"a.doc"), L"a.doc.zpwenc0");
    EXPECT_EQ(crypto::AddSuffix(L"a.do"), L"a.do");  // four characters or less: none

    // Whole-file extensions match in any case; the rows below show that only the last extension
    // counts and that a name without a dot never matches.
    for (const wchar_t* name : {L"notes.TXT", L"a.ini", L"a.HTML", L"a.htm", L"a.cpp", L"a.h",
                                L"a.c", L"a.php", L"a.asp", L"a.Xml"})
        EXPECT_TRUE(crypto::IsWholeFileName(name)) << plat::ToUtf8(name);
    for (const wchar_t* name : {L"a.doc", L"a.txt.bak", L"a.hpp", L"txt", L"a.jpg"})
        EXPECT_FALSE(crypto::IsWholeFileName(name)) << plat::ToUtf8(name);
}

// Each test gets a fresh temporary folder; At joins a leaf name onto it.
class ContentCipherTest : public ::testing::Test {
  protected:
    std::wstring At(const std::wstring& name) const { return tmp_ / name; }
    void Put(const std::wstring& name, const std::string& bytes) {
        ASSERT_TRUE(WriteFileBytes(At(name), bytes));
    }
    std::string Get(const std::wstring& name) const { return ReadFileBytes(At(name)); }
    bool Has(const std::wstring& name) const { return plat::OsFileSystem().Exists(At(name)); }
    // Decrypts into copy.out with a fresh sink and returns those bytes, or kMissing if decryption
    // failed. The copy is deleted every time because decrypting into a copy never overwrites, and
    // the next call needs the name free.
    std::string Plain(const std::wstring& encryptedName, const std::wstring& password = kPassword) {
        RecordingSink sink;
        crypto::ContentCipher cipher(password, sink);
        const std::wstring out = At(L"copy.out");
        crypto::DecryptResult r = cipher.DecryptToCopy(At(encryptedName), out);
        std::string bytes = r.ok() ? ReadFileBytes(out) : kMissing;
        (void)plat::OsFileSystem().DeleteFile(out);
        return bytes;
    }

    testsupport::TempFolder tmp_;
};

// After the content, the trailer holds 16 check bytes, a mode character, an 18-digit plain length,
// the scrambled owner and password, n1 and n2 as two digits each, and the 9-byte maker word. The
// fixed part is 48 bytes, so here the length is 6 + 5 + 48 = 59.
TEST_F(ContentCipherTest, TrailerBuiltByHandReadsBackFieldByField) {
    std::string check;
    for (int k = 0; k < 16; ++k) check += char(0xF0 + k);
    // Scrambling with a shift adds one character, so owner grows from 5 to 6 bytes and Pw_9 from 4
    // to 5, matching the 06 and 05 written below.
    std::wstring owner = CSimpleMi::ScrambleWithShift(L"owner", false, 3);
    std::wstring pass = CSimpleMi::ScrambleWithShift(L"Pw_9", false, 40);
    std::string file = "hello";
    file += check;
    file += "9";
    file += "000000000000000005";
    file += plat::ToAnsi(owner);  // 6 bytes
    file += plat::ToAnsi(pass);   // 5 bytes
    file += "06";
    file += "05";
    file += "tuotuoyan";
    Put(L"t.bin", file);

    auto f = Fs().Open(At(L"t.bin"), plat::Access::Read, plat::Disposition::OpenExisting);
    std::optional<crypto::Trailer> t = crypto::ReadTrailer(*f);
    ASSERT_TRUE(t);
    EXPECT_EQ(std::string(t->check.begin(), t->check.end()), check);
    EXPECT_EQ(t->mode, '9');
    EXPECT_EQ(t->plainLength, 5u);
    EXPECT_EQ(t->owner, L"owner");
    EXPECT_EQ(t->password.Text(), L"Pw_9");
    EXPECT_EQ(t->n1, 6);
    EXPECT_EQ(t->n2, 5);
    EXPECT_EQ(t->maker, "tuotuoyan");
    EXPECT_EQ(t->length, 6u + 5u + 48u);
    f.reset();

    // No trailer: an n1 of zero, a cut file, a file of 12 bytes.
    std::string zeroN1 = file;
    // n1 begins 13 bytes from the end: 9 maker bytes, then 2 bytes of n2, then n1's 2 bytes.
    zeroN1.replace(zeroN1.size() - 13, 2, "00");
    // Dropping the first 7 bytes leaves 57 bytes, fewer than the 59 the length fields claim.
    std::string cut = file.substr(7);
    // The 12-byte file is shorter than the 48-byte fixed part alone.
    for (const std::string& bytes : {zeroN1, cut, std::string(12, '7')}) {
        Put(L"t.bin", bytes);
        auto g = Fs().Open(At(L"t.bin"), plat::Access::Read, plat::Disposition::OpenExisting);
        EXPECT_FALSE(crypto::ReadTrailer(*g)) << bytes.size();
    }
}

// A crafted file with damaged length fields: no trailer is read from
// outside the file, and decryption never hands back anything but the bytes
// the file had.
TEST_F(ContentCipherTest, DamagedTrailerLengthFieldsLeaveTheBytesAsTheyWere) {
    Put(L"d.txt", SampleBytes(5));
    {
        RecordingSink sink;
        crypto::ContentCipher(kPassword, sink).Encrypt(At(L"d.txt"));
    }
    const std::string good = Get(L"d.txt.zpwenc0");
    ASSERT_NE(good, kMissing);
    const size_t end = good.size();
    // The trailer starts n1 + n2 + 48 bytes before the end. Its plain length field sits 17 bytes
    // in, after the 16 check bytes and the mode character.
    const size_t start =
        end - (std::stoul(good.substr(end - 13, 2)) + std::stoul(good.substr(end - 11, 2)) + 48);
    struct Case {
        const char* what;
        size_t at;
        std::string bytes;
        bool trailer;  // ReadTrailer still finds one
    } cases[] = {
        {"n1 not digits", end - 13, "x6", false},
        {"n2 not digits", end - 11, " 8", false},
        {"n1 zero", end - 13, "00", false},
        {"n1 beyond the file", end - 13, "99", false},
        {"plain length not digits", start + 17, "00000000000000000x", false},
        {"plain length beyond the content", start + 17, "999999999999999999", true},
        {"plain length one past the content", start + 17, "000000000000000006", true},
    };
    // Each case damages a fresh copy of the good file and rewrites it under the suffixed name.
    for (const Case& c : cases) {
        std::string bad = good;
        bad.replace(c.at, c.bytes.size(), c.bytes);
        Put(L"d.txt.zpwenc0", bad);
        {
            auto f = Fs().Open(At(L"d.txt.zpwenc0"), plat::Access::Read,
                               plat::Disposition::OpenExisting);
            ASSERT_TRUE(f);
            EXPECT_EQ(crypto::ReadTrailer(*f).has_value(), c.trailer) << c.what;
        }
        RecordingSink sink;
        crypto::DecryptResult r =
            crypto::ContentCipher(kPassword, sink).DecryptInPlace(At(L"d.txt.zpwenc0"), true);
        // Whatever else happens, damaged fields must never yield a successful decryption.
        EXPECT_NE(r.outcome, FileOutcome::StrengthDecrypted) << c.what;
        // The file may have lost only its suffix, as a file not in this format does, so the check
        // reads whichever name remains and requires the damaged bytes unchanged.
        const std::wstring left = Has(L"d.txt.zpwenc0") ? L"d.txt.zpwenc0" : L"d.txt";
        EXPECT_TRUE(SameBytes(Get(left), bad)) << c.what;
        EXPECT_FALSE(Has(L"d.txt.zpwenc0.tmp")) << c.what;
        (void)Fs().DeleteFile(At(L"d.txt"));
    }
}

// In first-block mode only the first 1024 bytes are encrypted, with keystream from byte 16 on. The
// check block takes keystream bytes 0 to 15.
TEST_F(ContentCipherTest, FirstBlockFileHasExactlyTheLayout) {
    const std::string plain = SampleBytes(2000);
    Put(L"data.bin", plain);
    // Three distinct times are set so the test can see afterwards that lastWrite survives
    // encryption.
    plat::FileTimes times{131000000000000000ull, 131000000010000000ull, 131000000020000000ull};
    {
        auto f =
            Fs().Open(At(L"data.bin"), plat::Access::ReadWrite, plat::Disposition::OpenExisting);
        ASSERT_TRUE(f->SetTimes(times));
    }
    RecordingSink sink;
    crypto::ContentCipher::Options options;
    options.ownerText = L"owner_1";
    crypto::ContentCipher(kPassword, sink, options).EncryptFirstBlock(At(L"data.bin"));
    ASSERT_EQ(sink.outcomes, std::vector<FileOutcome>{FileOutcome::StrengthEncrypted});
    EXPECT_TRUE(sink.failures.empty());
    EXPECT_EQ(sink.seen, 1);
    // The length reported to the sink is the whole file's 2000 bytes, although only 1024 are
    // encrypted.
    EXPECT_EQ(sink.length, 2000u);
    EXPECT_FALSE(Has(L"data.bin"));
    EXPECT_FALSE(Has(L"data.bin.tmp"));

    const std::string raw = Get(L"data.bin.zpwenc0");
    const std::string ks = cryptotest::CurrentKeystream(kPassword, 16 + 1024);
    // The trailer adds 48 fixed bytes plus the owner and password fields, so the file must be
    // longer than 2048 bytes.
    ASSERT_GT(raw.size(), 2000u + 48u);
    EXPECT_TRUE(SameBytes(raw.substr(0, 1024), cryptotest::Xor(plain.substr(0, 1024), ks, 16)));
    EXPECT_TRUE(SameBytes(raw.substr(1024, 976), plain.substr(1024)));
    // The check block is a fixed 16-character text XOR-ed with keystream bytes 0 to 15. It is
    // followed at 2016 by mode 1 and at 2017 by the 18-digit plain length.
    EXPECT_EQ(raw.substr(2000, 16), cryptotest::Xor("tuotuoyan_qvbxxx", ks, 0));
    EXPECT_EQ(raw.substr(2016, 1), "1");
    EXPECT_EQ(raw.substr(2017, 18), "000000000000002000");
    const size_t n1 = std::stoul(raw.substr(raw.size() - 13, 2));
    const size_t n2 = std::stoul(raw.substr(raw.size() - 11, 2));
    EXPECT_EQ(raw.size(), 2000 + n1 + n2 + 48);
    EXPECT_EQ(n1, 8u);  // "owner_1" + the shift character
    // The owner field starts at 2035 = 2000 + 16 + 1 + 18.
    EXPECT_EQ(CSimpleMi::Unscramble(plat::FromAnsi(raw.substr(2035, n1)), false), L"owner_1");
    // The Chinese password is outside the alphabet: stored as it is, marked.
    EXPECT_EQ(plat::FromAnsi(raw.substr(2035 + n1, n2)), kPassword + CSimpleMi::kAlphabet[0]);
    EXPECT_EQ(raw.substr(raw.size() - 9), "tuotuoyan");

    auto f =
        Fs().Open(At(L"data.bin.zpwenc0"), plat::Access::Read, plat::Disposition::OpenExisting);
    plat::FileTimes after;
    ASSERT_TRUE(f->GetTimes(&after));
    EXPECT_EQ(after.lastWrite, times.lastWrite);
    // Verification reads the file itself: the right password passes and another one fails.
    EXPECT_TRUE(crypto::VerifyFile(*f, kPassword));
    EXPECT_FALSE(crypto::VerifyFile(*f, L"other"));
}

// notes.TXT is a whole-file name in any case and f.bin is not, so each size runs through both
// modes. Sizes 1024 and 1025 sit on either side of the first block's end.
TEST_F(ContentCipherTest, SizesRoundTripInBothModes) {
    // 300000 bytes span more than one read chunk of the whole-file mode.
    for (size_t size : {size_t(0), size_t(1), size_t(1024), size_t(1025), size_t(300000)}) {
        for (const wchar_t* name : {L"f.bin", L"notes.TXT"}) {
            SCOPED_TRACE(plat::ToUtf8(name) + " " + std::to_string(size));
            const bool whole = crypto::IsWholeFileName(name);
            const std::wstring enc = std::wstring(name) + L".zpwenc0";
            const std::string plain = SampleBytes(size, uint32_t(size) + 7);
            Put(name, plain);
            RecordingSink sink;
            crypto::ContentCipher cipher(kPassword, sink);
            cipher.Encrypt(At(name));
            ASSERT_EQ(sink.outcomes.back(), FileOutcome::StrengthEncrypted);
            // The bytes reported equal the bytes encrypted: all of them in whole-file mode, at
            // most 1024 otherwise.
            EXPECT_EQ(sink.bytes, whole ? size : std::min<size_t>(size, 1024));  // bytes read

            const std::string raw = Get(enc);
            const std::string ks = cryptotest::CurrentKeystream(kPassword, 16 + size);
            const size_t encrypted = whole ? size : std::min<size_t>(size, 1024);
            EXPECT_TRUE(SameBytes(raw.substr(0, encrypted),
                                  cryptotest::Xor(plain.substr(0, encrypted), ks, 16)));
            EXPECT_TRUE(
                SameBytes(raw.substr(encrypted, size - encrypted), plain.substr(encrypted)));
            // The mode character follows the size content bytes and the 16 check bytes; for size 0
            // it sits at offset 16.
            EXPECT_EQ(raw[size + 16], whole ? '9' : '1');

            // The copy is made first, leaving the encrypted file in place for the in-place
            // decryption that follows.
            EXPECT_TRUE(SameBytes(Plain(enc), plain));
            // With true, in-place decryption drops the suffix and returns the plain path; compare
            // the false case in the next test, which keeps the name.
            crypto::DecryptResult r = cipher.DecryptInPlace(At(enc), true);
            EXPECT_EQ(r.outcome, FileOutcome::StrengthDecrypted);
            EXPECT_EQ(r.path, At(name));
            EXPECT_TRUE(SameBytes(Get(name), plain));
            EXPECT_FALSE(Has(enc));
            EXPECT_FALSE(Has(std::wstring(name) + L".tmp"));
            EXPECT_TRUE(sink.failures.empty());
            // Removing the plain file lets the next round's Put and Encrypt start from the bare
            // name.
            ASSERT_TRUE(Fs().DeleteFile(At(name)));
        }
    }
}

// With false, the plain content stays under the suffixed name in both whole-file (.xml) and
// first-block (.dat) mode.
TEST_F(ContentCipherTest, ImageModeDecryptsInPlaceKeepingTheName) {
    const std::string plain = SampleBytes(5000);
    Put(L"a.xml", plain);
    Put(L"b.dat", plain);
    RecordingSink sink;
    crypto::ContentCipher cipher(kPassword, sink);
    cipher.Encrypt(At(L"a.xml"));
    cipher.Encrypt(At(L"b.dat"));
    for (const wchar_t* name : {L"a.xml.zpwenc0", L"b.dat.zpwenc0"}) {
        crypto::DecryptResult r = cipher.DecryptInPlace(At(name), false);
        EXPECT_EQ(r.outcome, FileOutcome::StrengthDecrypted);
        EXPECT_EQ(r.path, At(name));
        EXPECT_TRUE(SameBytes(Get(name), plain)) << plat::ToUtf8(name);
    }
}

// Any known suffix in any case stops encryption: the outcome is AlreadyEncrypted, the content is
// untouched and no second suffix is added.
TEST_F(ContentCipherTest, NamesWithASuffixAreLeftAlone) {
    for (const wchar_t* name : {L"a.doc.zpwenc0", L"b.txt.ELXJM", L"c.lxm1"}) {
        Put(name, "content");
        RecordingSink sink;
        crypto::ContentCipher(kPassword, sink).Encrypt(At(name));
        EXPECT_EQ(sink.outcomes, std::vector<FileOutcome>{FileOutcome::AlreadyEncrypted});
        EXPECT_EQ(Get(name), "content");
        EXPECT_FALSE(Has(std::wstring(name) + L".zpwenc0"));
    }
}

// A suffixed file with no trailer keeps its content and loses the suffix,
// and the failure list names it, so the pass does not report a success.
TEST_F(ContentCipherTest, AlteredMakerWordIsNotOurFormatAndOnlyLosesTheSuffix) {
    // Changing the last byte of the maker word means no trailer is found, so the file is taken as
    // not in this format.
    Put(L"m.bin", SampleBytes(3000));
    RecordingSink sink;
    crypto::ContentCipher cipher(kPassword, sink);
    cipher.Encrypt(At(L"m.bin"));
    std::string raw = Get(L"m.bin.zpwenc0");
    raw[raw.size() - 1] = 'N';
    Put(L"m.bin.zpwenc0", raw);
    crypto::DecryptResult r = cipher.DecryptInPlace(At(L"m.bin.zpwenc0"), true);
    EXPECT_EQ(r.outcome, FileOutcome::NotEncryptedFormat);
    EXPECT_TRUE(SameBytes(Get(L"m.bin"), raw));
    EXPECT_FALSE(Has(L"m.bin.zpwenc0"));
    EXPECT_TRUE(sink.HasFailure(crypto::kReasonNotOurFormat));
    EXPECT_EQ(1, sink.notOurFormat);               // counted apart by the pass
    EXPECT_TRUE(SameBytes(Plain(L"m.bin"), raw));  // a copy job copies it as it is
}

// The check block decides: a trailer whose scrambled password reads
// otherwise (another writer's alphabet order) still decrypts with the right
// password, and a wrong password leaves the file as it is.
TEST_F(ContentCipherTest, TheCheckBlockDecidesNotTheTrailersPassword) {
    // Built by hand in the current format with password pw: the content is XOR-ed from keystream
    // byte 16, and the check block uses bytes 0 to 15.
    std::string content = SampleBytes(100);
    std::string ks = cryptotest::CurrentKeystream(L"pw", 16 + 100);
    Put(L"six.bin.zpwenc0", cryptotest::Xor(content, ks, 16));
    {
        auto f = Fs().Open(At(L"six.bin.zpwenc0"), plat::Access::ReadWrite,
                           plat::Disposition::OpenExisting);
        std::string check = cryptotest::Xor("tuotuoyan_qvbxxx", ks, 0);
        // The trailer records the password other and is written with a CSimpleMi made with 1. Only
        // the check block agrees with pw.
        CSimpleMi mi(1);
        ASSERT_TRUE(crypto::WriteTrailer(*f, reinterpret_cast<const uint8_t*>(check.data()), L"me",
                                         L"other", '1', 100, mi));
    }
    const std::string before = Get(L"six.bin.zpwenc0");
    {
        RecordingSink sink;
        // PW differs from pw only in case, yet it fails the check block: the outcome is
        // DecryptFailed with the wrong-password reason, the bytes are unchanged and no .tmp
        // remains.
        crypto::DecryptResult r =
            crypto::ContentCipher(L"PW", sink).DecryptInPlace(At(L"six.bin.zpwenc0"), true);
        EXPECT_EQ(r.outcome, FileOutcome::DecryptFailed);
        EXPECT_TRUE(sink.HasFailure(L" 强度解密失败,强度解密密码错误"));
        EXPECT_TRUE(SameBytes(Get(L"six.bin.zpwenc0"), before));
        EXPECT_FALSE(Has(L"six.bin.zpwenc0.tmp"));
    }
    {
        // The right password decrypts even though the trailer's stored password reads otherwise.
        RecordingSink sink;
        crypto::DecryptResult r =
            crypto::ContentCipher(L"pw", sink).DecryptInPlace(At(L"six.bin.zpwenc0"), true);
        EXPECT_EQ(r.outcome, FileOutcome::StrengthDecrypted);
        EXPECT_TRUE(SameBytes(Get(L"six.bin"), content));
        EXPECT_TRUE(sink.failures.empty());
    }
}

// With cancel set before any call, both files report NotStrengthEncrypted and keep their plain
// bytes, and shown holds only the cancellation text.
TEST_F(ContentCipherTest, CancelLeavesFilesPlainAndSaysSoOnce) {
    Put(L"a.txt", SampleBytes(10));
    Put(L"b.bin", SampleBytes(10));
    RecordingSink sink;
    sink.cancel = true;
    crypto::ContentCipher cipher(kPassword, sink);
    cipher.Encrypt(At(L"a.txt"));
    cipher.Encrypt(At(L"b.bin"));
    EXPECT_EQ(sink.outcomes, (std::vector<FileOutcome>{FileOutcome::NotStrengthEncrypted,
                                                       FileOutcome::NotStrengthEncrypted}));
    EXPECT_EQ(sink.shown, std::vector<std::wstring>{L"操作已被取消。"});
    EXPECT_EQ(Get(L"a.txt"), SampleBytes(10));
    EXPECT_EQ(Get(L"b.bin"), SampleBytes(10));
    EXPECT_FALSE(Has(L"a.txt.tmp"));
    EXPECT_FALSE(Has(L"b.bin.tmp"));
}

TEST_F(ContentCipherTest, ExistingObjectsAreNeverOverwritten) {
    // A ".tmp" of the user's stops a whole-file encryption, which would
    // need that name; a first-block encryption needs none and leaves it.
    Put(L"keep.txt", "plain");
    Put(L"keep.txt.tmp", "earlier backup");
    Put(L"keep.bin", "plain");
    Put(L"keep.bin.tmp", "earlier backup");
    RecordingSink sink;
    crypto::ContentCipher cipher(kPassword, sink);
    cipher.Encrypt(At(L"keep.txt"));
    // Whole-file encryption needs keep.txt.tmp, which already exists, so it fails with the
    // temporary-file reason and leaves both files as they were.
    EXPECT_TRUE(sink.HasFailure(L" 失败,临时文件不能建立"));
    EXPECT_EQ(Get(L"keep.txt"), "plain");
    EXPECT_EQ(Get(L"keep.txt.tmp"), "earlier backup");
    cipher.Encrypt(At(L"keep.bin"));
    // First-block encryption of keep.bin goes ahead beside the user's .tmp.
    EXPECT_TRUE(Has(L"keep.bin.zpwenc0"));
    EXPECT_EQ(Get(L"keep.bin.tmp"), "earlier backup");

    // A plain name already taken is moved aside when the suffix goes.
    Put(L"r.final.doc", "decrypt me");
    // After encryption the plain name is free, so another file is put there before decrypting.
    cipher.Encrypt(At(L"r.final.doc"));
    Put(L"r.final.doc", "other file");
    crypto::DecryptResult r = cipher.DecryptInPlace(At(L"r.final.doc.zpwenc0"), true);
    EXPECT_EQ(r.outcome, FileOutcome::StrengthDecrypted);
    EXPECT_EQ(Get(L"r.final.doc"), "decrypt me");
    // The file already holding the name is renamed with [1] inserted before its first dot, so the
    // decrypted content can take the plain name.
    EXPECT_EQ(Get(L"r[1].final.doc"), "other file");

    // A plain file is not ours: a ".tmp" beside it does not matter.
    Put(L"p.bin", "plain");
    Put(L"p.bin.tmp", "user's");
    // A plain file with no trailer yields NotEncryptedFormat, and the .tmp beside it is neither
    // read nor removed.
    EXPECT_EQ(cipher.DecryptInPlace(At(L"p.bin"), true).outcome, FileOutcome::NotEncryptedFormat);
    EXPECT_EQ(Get(L"p.bin"), "plain");
    EXPECT_EQ(Get(L"p.bin.tmp"), "user's");
}

// The trailer, not the name, decides: a file moved back to its plain name still decrypts, and
// r.path keeps that name.
TEST_F(ContentCipherTest, EncryptedFileThatLostItsSuffixStillDecrypts) {
    Put(L"lost.bin", "content of a file whose rename failed");
    RecordingSink sink;
    crypto::ContentCipher cipher(kPassword, sink);
    cipher.Encrypt(At(L"lost.bin"));
    ASSERT_TRUE(Fs().Move(At(L"lost.bin.zpwenc0"), At(L"lost.bin")));
    crypto::DecryptResult r = cipher.DecryptInPlace(At(L"lost.bin"), true);
    EXPECT_EQ(r.outcome, FileOutcome::StrengthDecrypted);
    EXPECT_EQ(r.path, At(L"lost.bin"));
    EXPECT_EQ(Get(L"lost.bin"), "content of a file whose rename failed");
}

// Encryption succeeds even with the read-only attribute set, and the decrypted copy matches.
TEST_F(ContentCipherTest, ReadOnlyFileIsMadeWritableFirst) {
    Put(L"ro.bin", "read only");
    ASSERT_TRUE(Fs().SetAttributes(At(L"ro.bin"), plat::kAttrReadOnly));
    RecordingSink sink;
    crypto::ContentCipher(kPassword, sink).Encrypt(At(L"ro.bin"));
    EXPECT_EQ(sink.outcomes.back(), FileOutcome::StrengthEncrypted);
    EXPECT_EQ(Plain(L"ro.bin.zpwenc0"), "read only");
}

// ----------------------------------------------------------------- legacy

// A legacy ".elxjm" file as older versions wrote it: the check word takes
// keystream bytes 0-7, the content continues the stream.
std::string LegacyFile(const std::string& plain, char mode, const std::wstring& password,
                       bool legacyHash) {
    // legacyHash is passed to InitLegacyRc4 and chooses how the key is derived from the password.
    crypto::Rc4 rc4;
    crypto::InitLegacyRc4(rc4, password, legacyHash);
    std::string word = std::string("lanxuyi") + mode;
    // The 8-byte check word, lanxuyi plus the mode, uses keystream bytes 0 to 7.
    rc4.Process(reinterpret_cast<uint8_t*>(word.data()), 8);
    std::string body = plain;
    // Mode 9 encrypts everything and mode 1 only the first 1000 bytes, unlike the current format's
    // 1024.
    size_t n = mode == '9' ? body.size() : std::min<size_t>(body.size(), 1000);
    rc4.Process(reinterpret_cast<uint8_t*>(body.data()), n);
    // Layout: the encrypted body, then the encrypted check word, then the plain marker (the two
    // literals joined).
    return body + word + "l" + "anxuyiencry";
}

// Covers both modes and both hash choices; the cipher's legacyHash option must match the one the
// file was made with.
TEST_F(ContentCipherTest, LegacyFilesDecryptInPlaceAndIntoCopies) {
    const std::string plain = SampleBytes(2500);
    for (char mode : {'1', '9'}) {
        for (bool legacyHash : {false, true}) {
            SCOPED_TRACE(std::string(1, mode) + (legacyHash ? " hash" : ""));
            Put(L"old.doc.elxjm", LegacyFile(plain, mode, L"ab", legacyHash));
            RecordingSink sink;
            crypto::ContentCipher::Options options;
            options.legacyHash = legacyHash;
            crypto::ContentCipher cipher(L"ab", sink, options);
            crypto::DecryptResult copy =
                cipher.DecryptToCopy(At(L"old.doc.elxjm"), At(L"copy.doc"));
            EXPECT_EQ(copy.outcome, FileOutcome::StrengthDecrypted);
            EXPECT_TRUE(SameBytes(Get(L"copy.doc"), plain));
            crypto::DecryptResult r = cipher.DecryptInPlace(At(L"old.doc.elxjm"), true);
            EXPECT_EQ(r.outcome, FileOutcome::StrengthDecrypted);
            EXPECT_TRUE(SameBytes(Get(L"old.doc"), plain));
            EXPECT_TRUE(sink.failures.empty());
            ASSERT_TRUE(Fs().DeleteFile(At(L"old.doc")));
            ASSERT_TRUE(Fs().DeleteFile(At(L"copy.doc")));  // copies never overwrite
        }
    }
}

// Both wrong-password files fail and are listed, but the legacy wrong-password message appears
// once in shown, and a.elxjm keeps its bytes.
TEST_F(ContentCipherTest, LegacyWrongPasswordIsReportedOnceAndShortFilesAreNotLegacy) {
    Put(L"a.elxjm", LegacyFile("aaaa", '9', L"right", false));
    Put(L"b.elxjm", LegacyFile("bbbb", '1', L"right", false));
    Put(L"c.elxjm", "short");
    RecordingSink sink;
    crypto::ContentCipher cipher(L"wrong", sink);
    EXPECT_EQ(cipher.DecryptInPlace(At(L"a.elxjm"), true).outcome, FileOutcome::DecryptFailed);
    EXPECT_EQ(cipher.DecryptInPlace(At(L"b.elxjm"), true).outcome, FileOutcome::DecryptFailed);
    EXPECT_EQ(sink.failures.size(), 2u);
    EXPECT_TRUE(sink.HasFailure(L" 强度解密失败,强度解密密码错误"));
    EXPECT_EQ(sink.shown, std::vector<std::wstring>{crypto::kMsgLegacyWrongPassword});
    EXPECT_EQ(Get(L"a.elxjm"), LegacyFile("aaaa", '9', L"right", false));

    // A 5-byte file cannot hold the legacy check word and marker, so it is not legacy; it only
    // loses its suffix and becomes c.
    EXPECT_EQ(cipher.DecryptInPlace(At(L"c.elxjm"), true).outcome, FileOutcome::NotEncryptedFormat);
    EXPECT_EQ(Get(L"c"), "short");
}

#ifdef _WIN32
// A legacy file made the way older versions made it: through the Windows
// crypto service, check word first, then the content in 1000-byte blocks,
// the last one final.
std::string CryptoApiLegacyFile(const std::string& plain, char mode, const std::wstring& password,
                                bool legacyHash) {
    // An MD5 hash of LegacyHashInput feeds CryptDeriveKey. 128 << 16 puts a 128-bit key length in
    // the upper word of the flags.
    std::string hashed = crypto::LegacyHashInput(password, legacyHash);
    HCRYPTPROV prov = 0;
    HCRYPTHASH hash = 0;
    HCRYPTKEY key = 0;
    bool ok = CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
              CryptCreateHash(prov, CALG_MD5, 0, 0, &hash) &&
              CryptHashData(hash, reinterpret_cast<const BYTE*>(hashed.data()),
                            DWORD(hashed.size()), 0) &&
              CryptDeriveKey(prov, CALG_RC4, hash, 128 << 16, &key);
    std::string word = std::string("lanxuyi") + mode;
    DWORD n = 8;
    // Final is FALSE here so the stream continues into the body.
    ok = ok && CryptEncrypt(key, 0, FALSE, 0, reinterpret_cast<BYTE*>(word.data()), &n, 8);
    std::string body = plain;
    const size_t end = mode == '9' ? body.size() : std::min<size_t>(body.size(), 1000);
    // The body is encrypted in 1000-byte calls with Final set on the last one. The decryptor must
    // read this as one stream that runs on after the 8-byte word.
    for (size_t at = 0; ok && at < end; at += 1000) {
        DWORD len = DWORD(std::min<size_t>(1000, end - at));
        ok =
            CryptEncrypt(key, 0, at + len >= end, 0, reinterpret_cast<BYTE*>(&body[at]), &len, len);
    }
    if (key) CryptDestroyKey(key);
    if (hash) CryptDestroyHash(hash);
    if (prov) CryptReleaseContext(prov, 0);
    // Any API failure yields an empty string, which the test asserts against.
    return ok ? body + word + "l" + "anxuyiencry" : std::string();
}

TEST_F(ContentCipherTest, LegacyFileMadeByTheWindowsCryptoServiceDecrypts) {
    const std::string plain = SampleBytes(3500);
    for (char mode : {'1', '9'}) {
        for (bool legacyHash : {false, true}) {
            SCOPED_TRACE(std::string(1, mode) + (legacyHash ? " hash" : ""));
            std::string file = CryptoApiLegacyFile(plain, mode, L"岚栩pw", legacyHash);
            ASSERT_FALSE(file.empty()) << "crypto service failed";
            Put(L"fixture.doc.elxjm", file);
            RecordingSink sink;
            crypto::ContentCipher::Options options;
            options.legacyHash = legacyHash;
            crypto::DecryptResult r = crypto::ContentCipher(L"岚栩pw", sink, options)
                                          .DecryptInPlace(At(L"fixture.doc.elxjm"), true);
            EXPECT_EQ(r.outcome, FileOutcome::StrengthDecrypted);
            EXPECT_TRUE(SameBytes(Get(L"fixture.doc"), plain));
            EXPECT_TRUE(sink.failures.empty());
            ASSERT_TRUE(Fs().DeleteFile(At(L"fixture.doc")));
        }
    }
}
#endif

// ----------------------------------------------------------------- faults

// Runs `op` once per mutating step (and once per open) with that step
// failing, after `prepare` set the folder up; `check` then judges what was
// left. Both fakes count their steps on a probe run first.
void ForEachFault(const std::function<void()>& prepare, const std::function<void()>& op,
                  const std::function<void(const std::string& failed)>& check) {
    // Probe runs come first, each after its own prepare: the FaultyFileSystem counts mutating
    // steps, and OpenFailingFs(0) counts opens without failing any.
    prepare();
    testsupport::FaultyFileSystem probe;
    cryptotest::OpenFailingFs openProbe(0);
    {
        plat::ScopedFileSystem use(probe);
        op();
    }
    prepare();
    {
        plat::ScopedFileSystem use(openProbe);
        op();
    }
    // More than three steps are required, so the loops below cannot pass by running nothing.
    ASSERT_GT(probe.Count(), 3);
    for (int n = 1; n <= probe.Count(); ++n) {
        // Each step fails twice, once with SetPartialWrite at 0 and once at 7, each run starting
        // from a fresh prepare.
        for (uint32_t partial : {0u, 7u}) {
            prepare();
            testsupport::FaultyFileSystem fs;
            fs.FailAt(n, plat::kErrDiskFull);
            fs.SetPartialWrite(partial);
            {
                plat::ScopedFileSystem use(fs);
                op();
            }
            // check receives the failed step's name and the partial value for its trace.
            check(fs.FailedOp() + " partial " + std::to_string(partial));
        }
    }
    // Then each open in turn fails once, reads included.
    for (int n = 1; n <= openProbe.opens; ++n) {
        prepare();
        cryptotest::OpenFailingFs fs(n);
        {
            plat::ScopedFileSystem use(fs);
            op();
        }
        check("open #" + std::to_string(n));
    }
}

// Under every injected failure, each mode must leave one of three results: a good encrypted file,
// the plain file intact with a reason listed, or a damaged plain file whose lost leading bytes sit
// in the kept .tmp, reported with the restore-error reason.
TEST_F(ContentCipherTest, EncryptionFailuresLeaveThePlainFileOrAGoodEncryptedOne) {
    for (const wchar_t* name : {L"f.bin", L"w.txt"}) {
        const std::wstring enc = std::wstring(name) + L".zpwenc0";
        const std::wstring tmp = std::wstring(name) + L".tmp";
        const std::string plain = SampleBytes(3000);
        RecordingSink sink;
        auto prepare = [&] {
            for (const std::wstring& n : {std::wstring(name), enc, tmp})
                (void)plat::OsFileSystem().DeleteFile(At(n));
            Put(name, plain);
            // The sink is reset because op and check capture it by reference, and check expects
            // exactly one outcome per run.
            sink = RecordingSink();
        };
        auto op = [&] { crypto::ContentCipher(kPassword, sink).Encrypt(At(name)); };
        auto check = [&](const std::string& failed) {
            SCOPED_TRACE(plat::ToUtf8(name) + ": " + failed);
            ASSERT_EQ(sink.outcomes.size(), 1u);
            if (sink.outcomes[0] == FileOutcome::StrengthEncrypted) {
                EXPECT_FALSE(Has(name));
                EXPECT_TRUE(SameBytes(Plain(enc), plain));
                return;
            }
            EXPECT_FALSE(sink.failures.empty()) << "a failure without a reason";
            EXPECT_FALSE(Has(enc));
            std::string now = Get(name);
            if (now == plain) return;
            // Otherwise the plain first block must be in the kept ".tmp".
            ASSERT_TRUE(sink.HasFailure(L" 失败,恢复文件错")) << "silently damaged";
            std::string backup = Get(tmp);
            ASSERT_NE(backup, kMissing);
            // The damaged file may be longer than the plain one if trailer bytes were appended
            // before the failure.
            ASSERT_GE(now.size(), plain.size());
            // The .tmp supplies the original leading bytes and the damaged file the rest up to
            // plain.size(); joined, they must equal the plain content.
            EXPECT_TRUE(
                SameBytes(backup + now.substr(backup.size(), plain.size() - backup.size()), plain));
        };
        ForEachFault(prepare, op, check);
    }
}

// Here the .tmp is named after the encrypted file. Every failure must leave a decrypted file, the
// untouched encrypted file, or a .tmp from which the encrypted or plain content can be rebuilt.
TEST_F(ContentCipherTest, DecryptionFailuresLeaveTheEncryptedFileOrThePlainOne) {
    for (const wchar_t* name : {L"f.bin", L"w.txt"}) {
        const std::wstring enc = std::wstring(name) + L".zpwenc0";
        const std::wstring tmp = enc + L".tmp";
        const std::string plain = SampleBytes(3000);
        Put(name, plain);
        {
            RecordingSink sink;
            crypto::ContentCipher(kPassword, sink).Encrypt(At(name));
        }
        const std::string encrypted = Get(enc);
        RecordingSink sink;
        auto prepare = [&] {
            for (const std::wstring& n : {std::wstring(name), enc, tmp})
                (void)plat::OsFileSystem().DeleteFile(At(n));
            Put(enc, encrypted);
            sink = RecordingSink();
        };
        // op stores the result so check can read the path the decryption returned.
        crypto::DecryptResult result;
        auto op = [&] {
            result = crypto::ContentCipher(kPassword, sink).DecryptInPlace(At(enc), true);
        };
        auto check = [&](const std::string& failed) {
            SCOPED_TRACE(plat::ToUtf8(name) + ": " + failed);
            ASSERT_EQ(sink.outcomes.size(), 1u);
            if (sink.outcomes[0] == FileOutcome::StrengthDecrypted) {
                // Decrypted; when only the rename failed it keeps its suffix,
                // which the pass cuts when it moves the file out.
                EXPECT_TRUE(SameBytes(ReadFileBytes(result.path), plain));
                // When the result path is not the plain name, the file kept its suffix, and the
                // plain name must not exist either.
                if (result.path != At(name)) {
                    EXPECT_FALSE(Has(name));
                }
                return;
            }
            EXPECT_FALSE(sink.failures.empty()) << "a failure without a reason";
            EXPECT_FALSE(Has(name));
            if (Get(enc) == encrypted) return;
            // Otherwise ".tmp" keeps what is needed: the encrypted first
            // block, or the whole plain content.
            std::string backup = Get(tmp);
            ASSERT_NE(backup, kMissing) << "silently damaged";
            // A .tmp holding the whole plain content is accepted as it is.
            if (backup == plain) return;
            std::string now = Get(enc);
            ASSERT_NE(now, kMissing);
            // Otherwise the .tmp holds the encrypted leading bytes and the suffixed file the rest;
            // together they must rebuild the encrypted file.
            EXPECT_TRUE(SameBytes(backup + now.substr(backup.size()), encrypted));
        };
        ForEachFault(prepare, op, check);
    }
}

}  // namespace

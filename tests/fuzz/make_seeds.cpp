// Writes the seed corpus of the fuzz targets: valid files made by our own
// writers, and a few broken ones made from them. The output is committed
// under tests/fuzz/corpus/; run again only when a format changes:
//
//   build/fuzz/tests/fuzz/fuzz_make_seeds tests/fuzz/corpus
#include <cstdio>
#include <cwctype>
#include <string>

#include "crypto/cipher_sink.h"
#include "crypto/content_cipher.h"
#include "crypto/digest.h"
#include "crypto/rc4.h"
#include "crypto/records.h"
#include "crypto/recovery_key.h"
#include "crypto/secure_content.h"
#include "crypto/secure_keys.h"
#include "crypto/secure_names.h"
#include "engine/detail/fail_name_list.h"
#include "engine/detail/pass_journal.h"
#include "journal_fixture.h"
#include "mem_fs.h"
#include "platform/fs.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "secure_fixture.h"
#include "store/layout.h"
#include "support/pe_image.h"

namespace {

// Ignores every progress, failure and notice callback and never reports a cancel, so ContentCipher
// and the journal planning can run without any UI.
struct QuietSink : crypto::CipherSink {
    void SetCurrentObject(const std::wstring&) override {}
    void OnFileSeen() override {}
    void OnFileDone(crypto::FileOutcome) override {}
    void AddFailure(const std::wstring&, const std::wstring&, crypto::FailureKind) override {}
    void SetCurrentLength(uint64_t) override {}
    void AddBytesDone(uint64_t) override {}
    bool IsCancelled() override { return false; }
    void ShowMessageOnce(crypto::Notice) override {}
};

// The corpus folder from the command line; each seed lands in g_out/target/name, and fopen does
// not create the per-target subfolders, so they must already exist.
std::string g_out;
// Counts every failed write, save or plan; main turns any nonzero count into exit status 1.
int g_failed = 0;

// A failed open or a short write is reported on stderr and counted, but the run goes on with the
// next seed; the file is closed whenever it was opened.
void Seed(const char* target, const char* name, const std::string& bytes) {
    const std::string path = g_out + "/" + target + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ++g_failed;
    }
    if (f) std::fclose(f);
}

// Reads a whole file from the in-memory file system; open, size or read failures all give an empty
// string, which looks the same as an empty file.
std::string Whole(fuzzsupport::MemFs& fs, const std::wstring& path) {
    auto f = fs.Open(path, plat::Access::Read, plat::Disposition::OpenExisting);
    uint64_t size = 0;
    if (!f || !f->Size(&size)) return {};
    std::string bytes(size_t(size), '\0');
    // A zero-size file skips the read, and the size is narrowed to uint32_t for ReadExact.
    if (size && !f->ReadExact(bytes.data(), uint32_t(size))) return {};
    return bytes;
}

// Deterministic filler: byte k is (k*131+17) masked to 8 bits, so bytes 0, 1, 2 are 17, 148 and 23
// (279 & 0xFF).
std::string Sample(size_t n) {
    std::string s(n, '\0');
    for (size_t k = 0; k < n; ++k) s[k] = char((k * 131 + 17) & 0xFF);
    return s;
}

// Strength-encrypted files as ContentCipher writes them.
void TrailerSeeds(fuzzsupport::MemFs& fs) {
    // One cipher with password "pw" serves both plain files; after each Encrypt, the .zpwenc0 file
    // beside the original is read back as the seed.
    QuietSink sink;
    crypto::ContentCipher cipher(L"pw", sink);
    fs.Put(L"/t/notes.txt", Sample(100));
    cipher.Encrypt(L"/t/notes.txt");
    const std::string whole = Whole(fs, L"/t/notes.txt.zpwenc0");
    fs.Put(L"/t/photo.jpg", Sample(300));
    cipher.Encrypt(L"/t/photo.jpg");
    const std::string first = Whole(fs, L"/t/photo.jpg.zpwenc0");
    // A second cipher with a non-ASCII password, run over an empty file, gives the seed with no
    // content at all.
    crypto::ContentCipher chinese(L"岚栩密码", sink);
    fs.Put(L"/t/empty.doc", "");
    chinese.Encrypt(L"/t/empty.doc");
    Seed("trailer", "whole_file", whole);
    Seed("trailer", "first_block", first);
    Seed("trailer", "empty_chinese_password", Whole(fs, L"/t/empty.doc.zpwenc0"));

    // The broken seeds start from the whole-file seed and overwrite bytes at a fixed distance from
    // its end, cut off its first 40 bytes, or replace its last byte with 'N'.
    std::string bad = whole;
    bad.replace(bad.size() - 13, 2, "x9");
    Seed("trailer", "broken_n1_not_digits", bad);
    bad = whole;
    bad.replace(bad.size() - 13, 4, "9999");
    Seed("trailer", "broken_lengths_beyond_file", bad);
    Seed("trailer", "broken_cut", whole.substr(40));
    Seed("trailer", "broken_maker", whole.substr(0, whole.size() - 1) + "N");
}

// Records of a parameter folder.
void RecordSeeds() {
    // Sealed records come straight from SealedRecordBytes, with an ASCII and a non-ASCII password.
    Seed("records", "sealed", crypto::SealedRecordBytes(L"pw"));
    Seed("records", "sealed_chinese", crypto::SealedRecordBytes(L"岚栩密码"));
    Seed("records", "kind_line", "fftype=2");
    Seed("records", "plain_chinese", plat::ToAnsi(L"岚栩pw"));
    // A legacy sealed record: lead-in, the check word under the legacy key,
    // the mode digit's byte and the end marker.
    std::string word = "lanxuyi9";
    // Process encrypts `word` in place, so what is concatenated below is the ciphertext, not the
    // plain check word.
    crypto::Rc4 rc4;
    crypto::InitLegacyRc4(rc4, L"pw", false);
    rc4.Process(reinterpret_cast<uint8_t*>(word.data()), word.size());
    Seed("records", "legacy_sealed", "xx" + word + "l" + "anxuyiencry");
    // The same sealed record with three bytes appended.
    Seed("records", "broken_sealed_21_bytes", crypto::SealedRecordBytes(L"pw") + "zzz");
    Seed("records", "broken_lines", "pw\r\nsecond line\r\n\r\n");
    Seed("records", "broken_marker_only", "anxuyiencry");
}

// Rename-failure lists as CFailNameList writes them.
void FailListSeeds(fuzzsupport::MemFs& fs) {
    // This list goes through Save and is read back from memory, so the seed is exactly the saved
    // file; the others use Serialize directly.
    engine::CFailNameList two;
    two.Add(L"报告.doc.zpwenc0", 2);
    two.Add(L"相册/2020/a.jpg.zpwenc0", 2);
    if (!two.Save(L"/t/renamefail.ulxjm")) ++g_failed;
    const std::string bytes = Whole(fs, L"/t/renamefail.ulxjm");
    Seed("fail_list", "two_entries", bytes);
    engine::CFailNameList longName;
    longName.Add(std::wstring(300, L'长'), 1);
    Seed("fail_list", "long_name", longName.Serialize());
    engine::CFailNameList outside;
    // Names that point above, at an absolute path, or at a drive, so the reader meets entries
    // outside the store.
    outside.Add(L"../outside.zpwenc0", 2);
    outside.Add(L"/etc/passwd", 2);
    outside.Add(L"C:\\x", 2);
    Seed("fail_list", "broken_outside_paths", outside.Serialize());
    std::string huge = bytes;
    // Sets the first four bytes of the saved list to 0xFF each, and the next seed drops its last
    // three bytes.
    huge.replace(0, 4, "\xFF\xFF\xFF\xFF", 4);
    Seed("fail_list", "broken_huge_count", huge);
    Seed("fail_list", "broken_cut", bytes.substr(0, bytes.size() - 3));
}

// INI files as the settings writer keeps them (code page 936).
void IniSeeds(fuzzsupport::MemFs& fs) {
    fs.MakeDirs(L"/cfg");
    auto s = plat::MakeIniSettings(L"/cfg");
    // The writes are chained with &&, so the first one that fails skips the rest and is counted
    // once.
    bool ok = s->WriteProfileInt(L"", L"AutoHide", 0) &&
              s->WriteProfileString(L"", L"szTips", L"岚栩只读加密提示") &&
              s->WriteProfileString(L"", L"MapDriver", L"E:") &&
              s->WriteProfileString(L"子项", L"名称", L"值 = \"引号\"") &&
              s->WriteWinIniString(L"岚栩只读加密", L"First", L"1");
    if (!ok) ++g_failed;
    // The two files the settings writer produced in /cfg are read back raw and seeded unchanged.
    const std::string profile = Whole(fs, L"/cfg/profile.ini");
    Seed("ini", "profile_chinese_936", profile);
    Seed("ini", "win_ini", Whole(fs, L"/cfg/win.ini"));
    Seed("ini", "broken_header", "[岚栩只读加密\r\nAutoHide=0\r\n[=]\r\n=\r\n");
    // Keeps the first 20 bytes of the real profile and follows them with hand-made byte sequences
    // and a malformed line.
    Seed("ini", "broken_bytes", profile.substr(0, 20) + "\xFF\x80\x81\r\n\xD5\r\nAutoHide='1\r\n");
}

// Journals of a killed pass over the journal target's store, as the engine
// writes them, and as an earlier version did (no checksums, identity or
// digests).
void JournalSeeds() {
    using fuzzsupport::JournalFixture;
    // A separate MemFs, made current for this scope, holds the journal fixture's store so that it
    // stays apart from the /t files of the other seeds.
    fuzzsupport::MemFs fs;
    plat::ScopedFileSystem use(fs);
    JournalFixture fixture(fs);
    fixture.Build();
    const std::wstring data = JournalFixture::Data();
    auto at = [&](const wchar_t* rel) { return data + L"/" + rel; };
    // The seed contents replace the fixture's own, so the planned records describe sizes and bytes
    // the fuzz target's store does not have.
    for (const auto& [rel, bytes] : JournalFixture::DataFiles(true)) fs.Put(at(rel.c_str()), bytes);
    QuietSink sink;
    crypto::ContentCipher cipher(L"pw", sink);
    // Encrypted files to decrypt: one whole, one by its first block.
    fs.Put(at(L"doc.txt"), Whole(fs, at(L"notes.txt")) + "more");
    (void)fs.DeleteFile(at(L"doc.txt.zpwenc0"));
    cipher.Encrypt(at(L"doc.txt"));
    cipher.Encrypt(at(L"相册/x.bin"));
    // The plans only describe changes; `ended` is shared by the decrypt and copy plans, and its
    // value is not read here.
    crypto::DecryptResult ended;
    auto encWhole = cipher.PlanEncrypt(at(L"notes.txt"), true);
    auto encFirst = cipher.PlanEncrypt(at(L"photo.jpg"), false);
    auto decWhole = cipher.PlanDecrypt(at(L"doc.txt.zpwenc0"), true, &ended);
    auto decFirst = cipher.PlanDecrypt(at(L"相册/x.bin.zpwenc0"), true, &ended);
    auto copy = cipher.PlanCopy(at(L"doc.txt.zpwenc0"), at(L"相册/doc.txt"), &ended);
    // If any plan is missing, no journal seed is written at all.
    if (!encWhole || !encFirst || !decWhole || !decFirst || !copy) {
        std::fprintf(stderr, "cannot plan the journal seeds' changes\n");
        ++g_failed;
        return;
    }
    // Used only to remove both slots before each write, so every seed is written over an empty
    // journal.
    engine::PassJournal slots(JournalFixture::kRoot);
    // Writes one journal holding the given batch under the given pass and strength, seeds the
    // bytes it left at Path(), and returns them.
    auto write = [&](const char* name, engine::JournalPass pass, store::Strength strength,
                     const std::vector<const crypto::FileChange*>& batch) {
        if (!slots.Remove()) ++g_failed;
        engine::PassJournal journal(JournalFixture::kRoot);
        journal.SetPass(pass, strength);
        if (!journal.Write(batch)) ++g_failed;
        const std::string bytes = Whole(fs, journal.Path());
        Seed("journal", name, bytes);
        return bytes;
    };
    // The first journal's bytes are kept as the base of the two broken seeds below.
    const std::string files = write("encrypt_whole_and_first_block", engine::JournalPass::Files,
                                    store::Strength::Normal, {encWhole.get(), encFirst.get()});
    write("full_decryption", engine::JournalPass::Decrypting, store::Strength::Highest,
          {decWhole.get(), decFirst.get()});
    write("extract_copy", engine::JournalPass::Files, store::Strength::Normal, {copy.get()});
    write("image_open", engine::JournalPass::ImageOpen, store::Strength::Higher, {decFirst.get()});
    write("pending_strength", engine::JournalPass::PendingStrength, store::Strength::Highest, {});
    write("new_store", engine::JournalPass::NewStore, store::Strength::Normal, {});
    // One seed drops the last 30 bytes; the other flips bit 0x10 of the byte 40 bytes past the
    // header, in the record area.
    Seed("journal", "broken_cut", files.substr(0, files.size() - 30));
    std::string flipped = files;
    flipped[JournalFixture::kHeaderSize + 40] ^= 0x10;
    Seed("journal", "broken_flipped_record", flipped);

    // Earlier layout: the 8-byte magic and three little-endian 32-bit numbers, 20 bytes before the
    // first record.
    std::string v1 = JournalFixture::kMagicV1;
    for (uint32_t v : {0u, 0u, 3u})
        for (int k = 0; k < 4; ++k) v1.push_back(char((v >> (8 * k)) & 0xFF));
    for (const crypto::FileChange* c : {encWhole.get(), encFirst.get(), decWhole.get()}) {
        // Only the listed fields are copied; BelowData turns each path into a name below the data
        // folder, or empty when it is not below it.
        crypto::FileChange rel;
        rel.kind = c->kind;
        rel.from = JournalFixture::BelowData(c->from);
        rel.to = JournalFixture::BelowData(c->to);
        rel.temp = JournalFixture::BelowData(c->temp);
        rel.oldSize = c->oldSize;
        rel.newSize = c->newSize;
        rel.oldHead = c->oldHead;
        rel.newHead = c->newHead;
        rel.tail = c->tail;
        rel.times = c->times;
        std::string one;
        crypto::SerializeChange(rel, &one);
        one.resize(one.size() - 8);  // those records ended before the digests
        // Each record is preceded by its 4-byte little-endian length and followed by no checksum.
        for (int k = 0; k < 4; ++k) v1.push_back(char((one.size() >> (8 * k)) & 0xFF));
        v1 += one;
    }
    Seed("journal", "earlier_version", v1);
    // Every plan is wiped once the seeds are written.
    for (auto* c : {encWhole.get(), encFirst.get(), decWhole.get(), decFirst.get(), copy.get()})
        c->Wipe();
}

// Decoration records as WriteFolderDecorations keeps them.
void DecorationSeeds() {
    const std::string ini = store::FolderDesktopIniBytes(L"提示");
    const std::string readme = plat::ToAnsi(store::DefaultReadmeText());
    // One entry is its name, a newline, its length in decimal, a newline and the bytes, so a
    // 5-byte body gives "name\n5\n" followed by the body.
    auto entry = [](const char* name, const std::string& bytes) {
        return std::string(name) + "\n" + std::to_string(bytes.size()) + "\n" + bytes;
    };
    Seed("decorations", "desktop_ini", entry("desktop.ini", ini));
    Seed("decorations", "both", entry("desktop.ini", ini) + entry("readme.txt", readme));
    // The same name twice, the second with other content.
    Seed("decorations", "tip_changed",
         entry("desktop.ini", ini) + entry("desktop.ini", store::FolderDesktopIniBytes(L"新")));
    Seed("decorations", "broken_cut_entry", entry("readme.txt", readme).substr(0, 60));
    // The stated length is far larger than the bytes that follow it.
    Seed("decorations", "broken_length", "desktop.ini\n99999999999\n[.Shell");
}

// A secure store's header, files, names and recovery keys, under the
// fixture's keys and password.
struct StringSink : crypto::secure::ByteSink {
    // Collects everything ContentEncryptor emits, in order.
    std::string bytes;
    bool Write(const uint8_t* data, size_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
};

void SecureSeeds() {
    using namespace crypto::secure;
    // Kept alive for the whole function; CreateStore gets the fixture's cheap count, which lies
    // within what the header target will try to open.
    LowCostHeadersForTests lowCost;
    NewStore made;
    if (!CreateStore(plat::Secret(std::wstring(fuzzsupport::kSecurePassword)),
                     fuzzsupport::kSecureCheapIterations, &made)) {
        std::fprintf(stderr, "cannot make the header seed\n");
        ++g_failed;
        return;
    }
    const std::string header = SerializeHeader(made.header);
    Seed("secure_header", "header", header);
    // One byte short of the header; the next seed sets byte 8 to 2.
    Seed("secure_header", "broken_cut", header.substr(0, header.size() - 1));
    std::string newer = header;
    newer[8] = 2;
    Seed("secure_header", "broken_newer_version", newer);
    Seed("recovery_key", "as_shown", plat::ToUtf8(FormatRecoveryKey(made.recoveryKey).Text()));
    std::wstring typed = FormatRecoveryKey(made.recoveryKey).Text();
    // Dashes become spaces and letters become lower case; then character 3 is swapped between 'x'
    // and 'y', so it differs whichever it was.
    for (auto& c : typed) c = c == L'-' ? L' ' : wchar_t(std::towlower(c));
    Seed("recovery_key", "lower_case_spaced", plat::ToUtf8(typed));
    typed[3] = typed[3] == L'x' ? L'y' : L'x';
    Seed("recovery_key", "broken_typo", plat::ToUtf8(typed));

    // Three sizes: empty, less than one chunk, and two whole chunks plus 10 bytes; the 100-byte
    // output also gives a seed cut to its first 60 bytes.
    for (size_t size : {size_t(0), size_t(100), 2 * kChunkSize + 10}) {
        StringSink sink;
        ContentEncryptor enc(fuzzsupport::SecureContentKey(), sink);
        if (!enc.Write(Sample(size).data(), size) || !enc.Finish()) ++g_failed;
        Seed("secure_content", ("sealed_" + std::to_string(size)).c_str(), sink.bytes);
        if (size == 100) Seed("secure_content", "broken_cut", sink.bytes.substr(0, 60));
    }

    const StoreKeys& keys = fuzzsupport::SecureStoreKeys();
    FolderContext root{};
    EncryptedName shortName, longName;
    // A short name and a long one of 120 characters; the short one is seeded as its encrypted
    // name, the long one by its sidecar.
    if (!RootContext(keys, &root) || !EncryptName(keys, root, L"报告.doc", &shortName) ||
        !EncryptName(keys, root, std::wstring(120, L'长'), &longName)) {
        ++g_failed;
        return;
    }
    Seed("secure_name", "short", plat::ToUtf8(shortName.name));
    Seed("secure_name", "long_sidecar", longName.sidecar);
    Seed("secure_name", "broken_cut", plat::ToUtf8(shortName.name.substr(1)));
}

}  // namespace

// Downloads of the self-update: program headers, good and just wrong, and
// a description listing two files.
void UpdateSeeds() {
    // The base image has a 64-byte body; the variants change the subsystem, then start over from
    // defaults with three sections and cut the image to a fixed length.
    testsupport::PeFields f;
    f.bodySize = 64;
    Seed("update", "program", testsupport::PeImage(f));
    f.subsystem = 3;
    Seed("update", "broken_console_program", testsupport::PeImage(f));
    f = {};
    f.bodySize = 0;
    f.sections = 3;
    Seed("update", "broken_cut_sections", testsupport::PeImage(f).substr(0, 0x80 + 24 + 240 + 60));
    // A description listing two files, with a source and a length for each.
    Seed("update", "description",
         "[VERSION]\r\nDLLVER=1658\r\nVER=3070\r\nCOUNTS=2\r\n[FF]\r\nBCOUNTS=0\r\n"
         "[SOURCE]\r\nURL0=https://www.ulxjm.example/rlxjm/ulxjm.exe\r\n"
         "URL1=https://www.ulxjm.example/rlxjm/..%2fmima.dat\r\n"
         "[LENGTH]\r\nLEN0=300000\r\nLEN1=0\r\n");
}

// Takes exactly the corpus folder; a wrong argument count gives exit status 2, and any counted
// failure gives 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    fuzzsupport::MemFs fs;
    plat::ScopedFileSystem use(fs);
    // /t must exist before the trailer and fail-list seeds write into it.
    fs.MakeDirs(L"/t");
    TrailerSeeds(fs);
    RecordSeeds();
    FailListSeeds(fs);
    IniSeeds(fs);
    UpdateSeeds();
    JournalSeeds();
    DecorationSeeds();
    SecureSeeds();
    return g_failed ? 1 : 0;
}

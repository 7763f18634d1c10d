/*
 * Encrypts and decrypts single files with RC4 keyed from a digest of the password, appending a
 * trailer that holds an encrypted check block, the mode, the plain length, scrambled owner and
 * password texts and a maker word. Either only the first block is encrypted in place, or the whole
 * content is streamed into a working file that replaces the source. Each operation runs in three
 * steps sharing one FileChange: a Plan function checks the file, reads what the change needs and
 * frees the target name; Apply writes; Commit renames and deletes. The sink hears Begin during
 * planning and one OnFileDone from whichever step ends the file.
 */
#include "crypto/content_cipher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "crypto/digest.h"
#include "crypto/move_aside.h"
#include "crypto/rc4.h"
#include "crypto/records.h"
#include "platform/text.h"

namespace crypto {

namespace {

// Whole-file work moves this much per read; RC4 is a stream cipher, so the
// bytes written do not depend on it.
constexpr uint32_t kChunkSize = 256 * 1024;
// Length of the encrypted check block at the start of every trailer.
constexpr size_t kCheckSize = 16;
// Working files of at least 4 MiB are flushed in Apply rather than left to a batch sync.
constexpr uint64_t kOwnFlushSize = 4u << 20;

// Names ending in one of these are encrypted whole through a working file; all others only have
// their first block encrypted in place.
const wchar_t* const kWholeFileExtensions[] = {L".txt", L".ini", L".html", L".htm", L".cpp",
                                               L".h",   L".c",   L".php",  L".asp", L".xml"};

bool SeekTo(plat::File& f, uint64_t offset) {
    return f.Seek(int64_t(offset), SEEK_SET);
}

// Extension after the last dot of the leaf name.
std::wstring Extension(const std::wstring& path) {
    // "archive.tar.gz" gives "gz"; a leaf without a dot gives an empty extension.
    std::wstring leaf = plat::LeafName(path);
    size_t dot = leaf.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : leaf.substr(dot + 1);
}

// Reads a fixed-width decimal field of the trailer: any non-digit fails and a zero length gives 0;
// 18 digits always fit in uint64_t.
bool ParseDigits(const char* p, size_t len, uint64_t* out) {
    uint64_t v = 0;
    for (size_t k = 0; k < len; ++k) {
        if (p[k] < '0' || p[k] > '9') return false;
        v = v * 10 + uint64_t(p[k] - '0');
    }
    *out = v;
    return true;
}

// Example: 5 at width 18 gives seventeen zeros then "5"; a number with more digits than the width
// is kept whole.
std::string ZeroPadded(uint64_t value, size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

}  // namespace

// ---------------------------------------------------------------- names

int ClassifyName(const std::wstring& path) {
    // The extension's last character is dropped before comparing, so the current and lxm stems
    // match with any one character after them, while the legacy extension must match whole; a name
    // without a dot is plain.
    std::wstring ext = Extension(path);
    if (plat::EqualsNoCase(ext, L"elxjm")) return kClassLegacy;
    if (ext.empty()) return kClassPlain;
    std::wstring stem = ext.substr(0, ext.size() - 1);
    if (plat::EqualsNoCase(stem, L"zpwenc")) return kClassCurrent;
    if (plat::EqualsNoCase(stem, L"lxm")) return kClassLxm;
    return kClassPlain;
}

std::wstring AddSuffix(const std::wstring& path) {
    // A path of four characters or fewer comes back unchanged.
    return path.size() > 4 ? path + kEncryptedSuffix : path;
}

// Removes the dot and extension only from a name ClassifyName puts in an encrypted class; a plain
// name is returned as it is.
std::wstring StripSuffix(const std::wstring& path) {
    if (ClassifyName(path) == kClassPlain) return path;
    return path.substr(0, path.size() - Extension(path).size() - 1);
}

// Compared against the end of the whole path without regard to case, so "NOTES.TXT" is whole.
bool IsWholeFileName(const std::wstring& path) {
    for (const wchar_t* ext : kWholeFileExtensions)
        if (plat::EndsWithNoCase(path, ext)) return true;
    return false;
}

// ---------------------------------------------------------------- trailer

std::string TrailerText(char mode, uint64_t plainLength, const std::wstring& scrambledOwner,
                        const std::wstring& scrambledPassword) {
    // Layout in order: mode character, plain length as 18 digits, owner text, password text, both
    // lengths as two digits, maker word. With the 16-byte check block in front, the trailer is 48
    // bytes plus both text lengths: a 6-byte owner and 9-byte password give 63. Empty when the
    // owner is empty or either ANSI text exceeds 99 bytes.
    std::string owner = plat::ToAnsi(scrambledOwner);
    std::string password = plat::ToAnsi(scrambledPassword);
    // The reader finds the texts through two-digit lengths.
    if (owner.empty() || owner.size() > 99 || password.size() > 99) return {};
    std::string text;
    text += mode;
    text += ZeroPadded(plainLength, 18);
    text += owner;
    text += password;
    text += ZeroPadded(owner.size(), 2);
    text += ZeroPadded(password.size(), 2);
    text += kMakerWord;
    plat::Wipe(password);
    return text;
}

bool PasswordFitsTrailer(const std::wstring& password) {
    // Every shift scrambles to the same length: one more character.
    std::wstring scrambled = CSimpleMi::ScrambleWithShift(password, false, 1);
    // Builds a trailer for the scrambled password with owner "x" and length 0 only to see whether
    // TrailerText accepts its length; both temporary copies are wiped.
    std::string text = TrailerText(kModeWhole, 0, L"x", scrambled);
    const bool fits = !text.empty();
    plat::Wipe(scrambled);
    plat::Wipe(text);
    return fits;
}

// Appends the check block and then the trailer text, seeking to the end before each write; false
// when the text cannot be built or a write fails.
bool WriteTrailer(plat::File& file, const uint8_t check[16], const std::wstring& owner,
                  const std::wstring& password, char mode, uint64_t plainLength,
                  CSimpleMi& scrambler) {
    std::wstring scrambled = scrambler.Scramble(password, false);
    std::string text = TrailerText(mode, plainLength, scrambler.Scramble(owner, false), scrambled);
    plat::Wipe(scrambled);
    bool ok = !text.empty() && file.Seek(0, SEEK_END) && file.WriteAll(check, kCheckSize) &&
              file.Seek(0, SEEK_END) && file.WriteAll(text.data(), uint32_t(text.size()));
    plat::Wipe(text);
    return ok;
}

// Works backwards: the last 13 bytes hold both two-digit lengths and the 9-byte maker word, from
// which the whole length n1 + n2 + 48 follows, and that many bytes are read from the end. A file
// of 13 bytes or less, non-digit lengths, an empty owner or a file shorter than the computed
// trailer gives nothing. The maker word is returned, not checked.
std::optional<Trailer> ReadTrailer(plat::File& file) {
    uint64_t size = 0;
    if (!file.Size(&size) || size <= 13) return std::nullopt;
    char tail[13];
    if (!file.ReadExactAt(size - 13, tail, 13)) return std::nullopt;
    uint64_t n1 = 0, n2 = 0;
    if (!ParseDigits(tail, 2, &n1) || !ParseDigits(tail + 2, 2, &n2) || n1 == 0)
        return std::nullopt;
    Trailer t;
    t.n1 = int(n1);
    t.n2 = int(n2);
    t.maker.assign(tail + 4, 9);
    t.length = n1 + n2 + 48;
    if (size < t.length) return std::nullopt;
    std::string raw(size_t(t.length), '\0');
    if (!file.ReadExactAt(size - t.length, raw.data(), uint32_t(t.length))) return std::nullopt;
    std::memcpy(t.check.data(), raw.data(), kCheckSize);
    // Offsets inside raw: check block 0 to 15, mode 16, plain length 17 to 34, owner from 35,
    // password right after it.
    t.mode = raw[16];
    if (!ParseDigits(raw.data() + 17, 18, &t.plainLength)) {
        plat::Wipe(raw);
        return std::nullopt;
    }
    t.owner = CSimpleMi::Unscramble(plat::FromAnsi(raw.substr(35, size_t(n1))), false);
    // Scrambling hides nothing: every step's copy of the password is wiped.
    std::string bytes = raw.substr(35 + size_t(n1), size_t(n2));
    std::wstring scrambled = plat::FromAnsi(bytes);
    t.password = CSimpleMi::Unscramble(scrambled, false);
    plat::Wipe(bytes);
    plat::Wipe(scrambled);
    plat::Wipe(raw);
    return t;
}

namespace {
// Decrypts a copy of the stored check block and compares it with kCheckText; this consumes the
// first 16 keystream bytes, so rc4 is left exactly where the content's keystream begins.
bool CheckBlockMatches(const Trailer& t, Rc4& rc4) {
    uint8_t block[kCheckSize];
    std::memcpy(block, t.check.data(), kCheckSize);
    rc4.Process(block, kCheckSize);
    return std::memcmp(block, kCheckText, kCheckSize) == 0;
}
}  // namespace

// Only the maker word and the check block under the keystream InitCurrentRc4 derives from keyText
// decide; lengths and mode are not looked at.
bool VerifyFile(plat::File& file, const std::wstring& keyText) {
    std::optional<Trailer> t = ReadTrailer(file);
    if (!t || t->maker != kMakerWord) return false;
    Rc4 rc4;
    InitCurrentRc4(rc4, keyText);
    return CheckBlockMatches(*t, rc4);
}

// ---------------------------------------------------------------- cipher

struct ContentCipher::Plan {
    Rc4 rc4;                   // positioned at the first content byte
    char mode = 0;             // kModeFirstBlock or kModeWhole
    uint32_t blockSize = 0;    // first-block size of the format
    uint64_t contentEnd = 0;   // where the trailer starts
    uint64_t plainLength = 0;  // length of the decrypted file
};

ContentCipher::ContentCipher(const std::wstring& password, CipherSink& sink)
    : ContentCipher(password, sink, Options()) {}

// RC4 is keyed from a digest of the password; the password text itself is still kept for the
// legacy format and the scrambled trailer copy.
ContentCipher::ContentCipher(const std::wstring& password, CipherSink& sink, Options options)
    : password_(password),
      key_(DigestText(password)),
      sink_(sink),
      options_(std::move(options)),
      buffer_(kChunkSize) {
    // TrailerText refuses an empty owner, so an empty owner text is replaced here.
    if (options_.ownerText.empty()) options_.ownerText = L"ulxjm";
}

// The key and the last chunk of content pass through these buffers, so both are cleared before the
// memory goes.
ContentCipher::~ContentCipher() {
    plat::Wipe(key_);
    std::fill(buffer_.begin(), buffer_.end(), 0);
}

// Every Plan function starts here, so each file is seen before any OnFileDone for it.
void ContentCipher::Begin(const std::wstring& path) {
    sink_.SetCurrentObject(path);
    sink_.OnFileSeen();
}

void ContentCipher::Fail(const std::wstring& path, const wchar_t* reason, FailureKind kind) {
    sink_.AddFailure(path, reason, kind);
}

// True when the attributes are unknown or carry no read-only mark; otherwise clears the mark and
// reads the attributes back, so the answer reflects what the file system kept. Callers put the
// mark back with PutBackReadOnly on each path that leaves the file unchanged.
bool ContentCipher::MakeWritable(const std::wstring& path, uint32_t attrs) {
    plat::FileSystem& fs = plat::Fs();
    if (attrs == plat::kInvalidAttributes || !(attrs & plat::kAttrReadOnly)) return true;
    (void)fs.SetAttributes(path, attrs & ~plat::kAttrReadOnly);
    attrs = fs.GetAttributes(path);
    return attrs == plat::kInvalidAttributes || !(attrs & plat::kAttrReadOnly);
}

namespace {

// A file rewritten whole through a working file keeps what the user gave
// the one it replaces: hidden, system and read-only marks and permissions.
void KeepMarks(const std::wstring& from, const std::wstring& to, uint32_t original) {
    // Access is copied first; then only the hidden, system and read-only marks missing on the new
    // file are added to its bits, with the directory bit masked off.
    plat::FileSystem& fs = plat::Fs();
    (void)fs.CopyAccess(from, to);
    const uint32_t b = fs.GetAttributes(to);
    if (original == plat::kInvalidAttributes || b == plat::kInvalidAttributes) return;
    const uint32_t marks = original & (plat::kAttrHidden | plat::kAttrSystem | plat::kAttrReadOnly);
    if (marks && (b & marks) != marks)
        (void)fs.SetAttributes(to, (b | marks) & ~plat::kAttrDirectory);
}

// Restores the read-only mark only when the file had it at planning time and has lost it;
// attributes that cannot be read either time leave it alone.
void PutBackReadOnly(const std::wstring& path, uint32_t original) {
    if (original != plat::kInvalidAttributes && (original & plat::kAttrReadOnly)) {
        uint32_t now = plat::Fs().GetAttributes(path);
        if (now != plat::kInvalidAttributes && !(now & plat::kAttrReadOnly))
            (void)plat::Fs().SetAttributes(path,
                                           (now | plat::kAttrReadOnly) & ~plat::kAttrDirectory);
    }
}

// The name a planned change may take: free it first the way the hide pass
// frees names, so the rename that commits the change cannot fail on it. A
// `to` that may be `from` itself under a second name stays where it is
// (false, *sameObject set): moving either name would keep the damage.
bool FreeName(const std::wstring& from, const std::wstring& to, bool* sameObject) {
    *sameObject = false;
    // Same name (differing at most in case) or a free target: nothing to move.
    if (plat::EqualsNoCase(from, to) || !plat::Fs().Exists(to)) return true;
    if (plat::MayShareStorage(from, to)) {
        *sameObject = true;
        return false;
    }
    std::wstring aside;
    // RenameMovingAside moves `to` aside and then renames; here only the
    // first half is wanted, so move `to` onto itself through a numbered name.
    const std::wstring folder = plat::ParentWithSep(to);
    const std::wstring leaf = plat::LeafName(to);
    const bool isFolder = plat::Fs().IsDirectory(to);
    // Takes the first n from 1 on for which neither the numbered name nor that name with the
    // encrypted suffix exists; none free below 100000 gives false.
    for (int n = 1; n < 100000; ++n) {
        std::wstring candidate = folder + NumberedName(leaf, n, isFolder);
        if (!plat::Fs().Exists(candidate) && !plat::Fs().Exists(candidate + kEncryptedSuffix)) {
            aside = candidate;
            break;
        }
    }
    return !aside.empty() && plat::Fs().Move(to, aside);
}

}  // namespace

// Plan, Apply, Commit in order; a step that returns nothing or false has already reported the
// file's outcome, so nothing more is done.
void ContentCipher::Encrypt(const std::wstring& path) {
    std::unique_ptr<FileChange> c = PlanEncrypt(path);
    if (!c) return;
    if (!Apply(*c)) return;
    (void)Commit(*c);
}

void ContentCipher::EncryptFirstBlock(const std::wstring& path) {
    std::unique_ptr<FileChange> c = PlanEncrypt(path, false);
    if (c && Apply(*c)) (void)Commit(*c);
}

void ContentCipher::EncryptWhole(const std::wstring& path) {
    std::unique_ptr<FileChange> c = PlanEncrypt(path, true);
    if (c && Apply(*c)) (void)Commit(*c);
}

// When Apply fails it has already reported DecryptFailed to the sink; the result is only filled in
// here for the caller.
DecryptResult ContentCipher::DecryptInPlace(const std::wstring& path, bool renameToPlain) {
    DecryptResult ended;
    std::unique_ptr<FileChange> c = PlanDecrypt(path, renameToPlain, &ended);
    if (!c) return ended;
    if (!Apply(*c)) {
        ended.path = path;
        ended.outcome = FileOutcome::DecryptFailed;
        return ended;
    }
    return Commit(*c);
}

// Same pattern as DecryptInPlace, but the reported path is the copy's and the source is only read.
DecryptResult ContentCipher::DecryptToCopy(const std::wstring& path, const std::wstring& outPath) {
    DecryptResult ended;
    std::unique_ptr<FileChange> c = PlanCopy(path, outPath, &ended);
    if (!c) return ended;
    if (!Apply(*c)) {
        ended.path = outPath;
        ended.outcome = FileOutcome::DecryptFailed;
        return ended;
    }
    return Commit(*c);
}

// ---------------------------------------------------------------- planning

std::unique_ptr<FileChange> ContentCipher::PlanEncrypt(const std::wstring& path) {
    // The mode follows the name, as IsWholeFileName decides.
    return PlanEncrypt(path, IsWholeFileName(path));
}

// `known` carries attributes the caller already has, saving a lookup; kInvalidAttributes means
// fetch them. Already-suffixed names end as AlreadyEncrypted with no failure; then links and
// unreadable attributes, cancellation and the read-only mark are checked, and the mark cleared
// here is restored on each later early return.
std::unique_ptr<FileChange> ContentCipher::PlanEncrypt(const std::wstring& path, bool whole,
                                                       uint32_t known) {
    plat::FileSystem& fs = plat::Fs();
    Begin(path);
    auto stayPlain = [&](const wchar_t* reason) -> std::unique_ptr<FileChange> {
        if (reason) Fail(path, reason);
        sink_.OnFileDone(FileOutcome::NotStrengthEncrypted);
        return nullptr;
    };
    if (ClassifyName(path) != kClassPlain) {
        sink_.OnFileDone(FileOutcome::AlreadyEncrypted);
        return nullptr;
    }
    const uint32_t attrs = known != plat::kInvalidAttributes ? known : fs.GetAttributes(path);
    // A link is never opened: it could point anywhere, outside the folder too.
    if (attrs == plat::kInvalidAttributes || (attrs & plat::kAttrReparsePoint))
        return stayPlain(kReasonOpenSource);
    // Cancellation is checked before anything is opened or changed, so a cancelled file records no
    // failure, only the notice.
    if (sink_.IsCancelled()) {
        sink_.ShowMessageOnce(Notice::Cancelled);
        return stayPlain(nullptr);
    }
    if (!MakeWritable(path, attrs)) return stayPlain(kReasonReadOnly);
    auto c = std::make_unique<FileChange>();
    c->kind = whole ? ChangeKind::EncryptWhole : ChangeKind::EncryptFirstBlock;
    c->from = path;
    c->to = AddSuffix(path);
    c->attributes = attrs;
    if (whole) {
        // Apply creates this working file with CreateNew.
        c->temp = path + kTempSuffix;
        // An existing ".tmp" may be the user's: never touch it.
        if (fs.Exists(c->temp)) {
            PutBackReadOnly(path, attrs);
            return stayPlain(kReasonTempFile);
        }
        // Length, times, trailer and the first block's digests go into the
        // journal, so that the next run can tell a complete copy.
        std::unique_ptr<plat::File> in =
            fs.Open(path, plat::Access::Read, plat::Disposition::OpenExisting);
        if (!in || !in->SizeAndTimes(&c->oldSize, &c->times)) {
            in.reset();
            PutBackReadOnly(path, attrs);
            return stayPlain(kReasonOpenSource);
        }
        // BuildTrailer leaves c->rc4 just past the check block, where Apply starts encrypting;
        // cipherEnd equal to oldSize puts every content byte through it.
        if (!BuildTrailer(*c, kModeWhole, &c->rc4)) {
            in.reset();
            PutBackReadOnly(path, attrs);
            return stayPlain(kReasonWriteTrailer);
        }
        c->cipherEnd = c->oldSize;
        if (!DigestHeads(*c, *in)) {
            in.reset();
            PutBackReadOnly(path, attrs);
            return stayPlain(kReasonOpenSource);
        }
    } else {
        // First-block mode keeps this read-write handle in the change so Apply writes through the
        // same open file; only the head, up to kBlockSize bytes, is read and counted as progress.
        std::unique_ptr<plat::File> file =
            fs.Open(path, plat::Access::ReadWrite, plat::Disposition::OpenExisting);
        if (!file || !file->SizeAndTimes(&c->oldSize, &c->times)) {
            file.reset();
            PutBackReadOnly(path, attrs);
            return stayPlain(kReasonOpenSource);
        }
        sink_.SetCurrentLength(c->oldSize);
        Rc4 rc4;
        if (!BuildTrailer(*c, kModeFirstBlock, &rc4)) {
            file.reset();
            PutBackReadOnly(path, attrs);
            return stayPlain(kReasonWriteTrailer);
        }
        const uint32_t n = uint32_t(std::min<uint64_t>(c->oldSize, kBlockSize));
        c->oldHead.resize(n);
        if (n && !file->ReadExactAt(0, c->oldHead.data(), n)) {
            file.reset();
            PutBackReadOnly(path, attrs);
            return stayPlain(kReasonOpenSource);
        }
        sink_.AddBytesDone(n);
        c->newHead.resize(n);
        // The head is encrypted into newHead now; the file itself is not written until Apply.
        rc4.Process(c->oldHead.data(), c->newHead.data(), n);
        c->handle = std::move(file);
    }
    bool sameObject = false;
    // The target name is freed last, after every other check has passed, so an occupant is only
    // moved aside for a change that got this far.
    if (!FreeName(path, c->to, &sameObject)) {
        c->handle.reset();
        PutBackReadOnly(path, attrs);
        return stayPlain(sameObject ? kReasonSameObject : kReasonRename);
    }
    return c;
}

// Records digests of the source's first block and of what the output will start with, writing
// nothing. Processing a copy keeps c.rc4 at the content start for Apply. Example with a block
// larger than the file: 10 bytes encrypted whole with a 63-byte trailer give an output digest over
// all 73 bytes; decrypting that file cuts the head back to the 10 plain bytes, dropping the
// trailer bytes.
bool ContentCipher::DigestHeads(FileChange& c, plat::File& in) {
    const uint32_t n = uint32_t(std::min<uint64_t>(c.oldSize, kBlockSize));
    std::vector<uint8_t> head(n);
    if (n && !in.ReadExactAt(0, head.data(), n)) return false;
    c.sourceDigest = HeadDigest(head.data(), head.size());
    Rc4 rc4;
    rc4.CopyFrom(c.rc4);
    rc4.Process(head.data(), size_t(std::min<uint64_t>(c.cipherEnd, n)));
    // What the result starts with: the transformed head, then (a small file
    // encrypted whole) its trailer.
    if (c.kind == ChangeKind::EncryptWhole) head.insert(head.end(), c.tail.begin(), c.tail.end());
    head.resize(size_t(std::min<uint64_t>(c.newSize, std::min<uint64_t>(head.size(), kBlockSize))));
    c.outputDigest = HeadDigest(head.data(), head.size());
    // The head held plain content, so it is zeroed.
    std::fill(head.begin(), head.end(), uint8_t(0));
    return true;
}

// Starts rc4 from the key and encrypts the fixed check text with its first 16 keystream bytes,
// leaving rc4 where content encryption begins; CheckFile reaches the same point by decrypting the
// stored block. The tail is check block plus trailer text, and newSize is the old size plus the
// tail. False only when TrailerText refuses a length.
bool ContentCipher::BuildTrailer(FileChange& c, char mode, Rc4* rc4) {
    rc4->Init(key_.data(), key_.size());
    uint8_t check[kCheckSize];
    std::memcpy(check, kCheckText, kCheckSize);
    rc4->Process(check, kCheckSize);
    std::wstring scrambled = scrambler_.Scramble(password_.Text(), false);
    std::string text =
        TrailerText(mode, c.oldSize, scrambler_.Scramble(options_.ownerText, false), scrambled);
    plat::Wipe(scrambled);
    if (text.empty()) return false;
    c.tail.assign(check, check + kCheckSize);
    c.tail.insert(c.tail.end(), text.begin(), text.end());
    plat::Wipe(text);
    c.newSize = c.oldSize + c.tail.size();
    return true;
}

// `ended` carries path and outcome back to the caller whenever planning itself ends the file.
std::unique_ptr<FileChange> ContentCipher::PlanDecrypt(const std::wstring& path, bool renameToPlain,
                                                       DecryptResult* ended, uint32_t known) {
    plat::FileSystem& fs = plat::Fs();
    Begin(path);
    ended->path = path;
    const int cls = ClassifyName(path);
    auto finish = [&](FileOutcome outcome) -> std::unique_ptr<FileChange> {
        ended->outcome = outcome;
        sink_.OnFileDone(outcome);
        return nullptr;
    };
    const uint32_t attrs = known != plat::kInvalidAttributes ? known : fs.GetAttributes(path);
    if (attrs != plat::kInvalidAttributes && (attrs & plat::kAttrReparsePoint)) {
        // A link stays a link: it was never encrypted, and is not followed.
        return finish(FileOutcome::NotEncryptedFormat);
    }
    // A read-only mark is cleared before opening read-write; each later failure puts it back.
    if (!MakeWritable(path, attrs)) {
        Fail(path, kReasonDecryptReadOnly);
        return finish(FileOutcome::DecryptFailed);
    }
    std::unique_ptr<plat::File> file =
        fs.Open(path, plat::Access::ReadWrite, plat::Disposition::OpenExisting);
    auto c = std::make_unique<FileChange>();
    c->from = path;
    // The name loses its suffix only when asked to and when it has one.
    c->to = renameToPlain && cls != kClassPlain ? StripSuffix(path) : path;
    c->attributes = attrs;
    if (!file || !file->SizeAndTimes(&c->oldSize, &c->times)) {
        PutBackReadOnly(path, attrs);
        Fail(path, kReasonRead);
        return finish(FileOutcome::DecryptFailed);
    }
    sink_.SetCurrentLength(c->oldSize);

    Plan plan;
    // CheckFile records its own failure text when it returns Failed, so none is added here.
    Check check = CheckFile(*file, path, cls, &plan);
    if (check != Check::Ok) {
        file.reset();
        PutBackReadOnly(path, attrs);
        if (check == Check::Failed) return finish(FileOutcome::DecryptFailed);
        // Not in our format: the content stays; the name loses its suffix.
        if (cls != kClassPlain) {
            Fail(path, kReasonNotOurFormat, FailureKind::NotOurFormat);
            // The rename moves any object already holding the plain name aside; the reported path
            // changes only when it succeeds.
            if (c->to != path && RenameMovingAside(path, c->to)) ended->path = c->to;
        }
        return finish(FileOutcome::NotEncryptedFormat);
    }
    c->legacy = cls == kClassLegacy;
    c->mode = plan.mode;
    c->newSize = plan.plainLength;
    // Whole decryption streams only plainLength bytes through c->rc4 into a working file, so the
    // trailer is not copied; the trailer, or its last 1024 bytes when longer, is kept in the
    // change.
    if (plan.mode == kModeWhole) {
        c->kind = ChangeKind::DecryptWhole;
        c->temp = path + kTempSuffix;
        c->cipherEnd = plan.plainLength;
        c->rc4.CopyFrom(plan.rc4);
        const uint64_t tailSize = c->oldSize - plan.plainLength;
        c->tail.resize(size_t(std::min<uint64_t>(tailSize, 1024)));
        if (!file->ReadExactAt(c->oldSize - c->tail.size(), c->tail.data(),
                               uint32_t(c->tail.size())) ||
            !DigestHeads(*c, *file)) {
            file.reset();
            PutBackReadOnly(path, attrs);
            Fail(path, kReasonRead);
            return finish(FileOutcome::DecryptFailed);
        }
        // An existing working-file name is refused rather than reused, as in encryption.
        if (fs.Exists(c->temp)) {
            file.reset();
            PutBackReadOnly(path, attrs);
            Fail(path, kReasonDecryptTempFile);
            return finish(FileOutcome::DecryptFailed);
        }
    } else {
        c->kind = ChangeKind::DecryptFirstBlock;
        // Example: a 100-byte file with a 63-byte trailer under a block larger than 163 bytes: n
        // is 163 and m is 100, so only content bytes are decrypted into newHead and the 63 trailer
        // bytes go to tail.
        const uint32_t n = uint32_t(std::min<uint64_t>(c->oldSize, plan.blockSize));
        c->oldHead.resize(n);
        if (n && !file->ReadExactAt(0, c->oldHead.data(), n)) {
            file.reset();
            PutBackReadOnly(path, attrs);
            Fail(path, kReasonRead);
            return finish(FileOutcome::DecryptFailed);
        }
        sink_.AddBytesDone(n);
        const uint32_t m = uint32_t(std::min<uint64_t>(n, plan.plainLength));
        c->newHead.resize(m);
        plan.rc4.Process(c->oldHead.data(), c->newHead.data(), m);
        const uint64_t tailSize = c->oldSize - plan.plainLength;
        c->tail.resize(size_t(tailSize));
        if (tailSize && !file->ReadExactAt(plan.plainLength, c->tail.data(), uint32_t(tailSize))) {
            file.reset();
            PutBackReadOnly(path, attrs);
            Fail(path, kReasonRead);
            return finish(FileOutcome::DecryptFailed);
        }
        c->handle = std::move(file);
    }
    // Closes the handle in whole mode; in first-block mode it was already moved into the change,
    // so this does nothing.
    file.reset();
    bool sameObject = false;
    if (!FreeName(path, c->to, &sameObject)) {
        c->handle.reset();
        PutBackReadOnly(path, attrs);
        Fail(path, sameObject ? kReasonSameObject : kReasonWrite);
        return finish(FileOutcome::DecryptFailed);
    }
    return c;
}

// Decrypts into a new file and never changes or renames the source, so its read-only mark is left
// alone. A source not in any format is copied byte for byte and later reported as
// NotEncryptedFormat.
std::unique_ptr<FileChange> ContentCipher::PlanCopy(const std::wstring& path,
                                                    const std::wstring& outPath,
                                                    DecryptResult* ended) {
    plat::FileSystem& fs = plat::Fs();
    Begin(path);
    ended->path = outPath;
    auto finish = [&](FileOutcome outcome) -> std::unique_ptr<FileChange> {
        ended->outcome = outcome;
        sink_.OnFileDone(outcome);
        return nullptr;
    };
    // Unreadable attributes or a link fail the copy, while DecryptInPlace leaves a link untouched
    // and reports it as not encrypted.
    const uint32_t attrs = fs.GetAttributes(path);
    if (attrs == plat::kInvalidAttributes || (attrs & plat::kAttrReparsePoint)) {
        Fail(path, kReasonRead);
        return finish(FileOutcome::DecryptFailed);
    }
    std::unique_ptr<plat::File> in =
        fs.Open(path, plat::Access::Read, plat::Disposition::OpenExisting);
    auto c = std::make_unique<FileChange>();
    c->kind = ChangeKind::DecryptCopy;
    c->from = path;
    c->to = outPath;
    c->temp = outPath + kTempSuffix;
    c->attributes = attrs;
    if (!in || !in->SizeAndTimes(&c->oldSize, &c->times)) {
        Fail(path, kReasonRead);
        return finish(FileOutcome::DecryptFailed);
    }
    sink_.SetCurrentLength(c->oldSize);
    const int cls = ClassifyName(path);
    Plan plan;
    Check check = CheckFile(*in, path, cls, &plan);
    if (check == Check::Failed) return finish(FileOutcome::DecryptFailed);
    if (check == Check::Ok) {
        c->newSize = plan.plainLength;
        c->mode = plan.mode;
        // In first-block format only the first block, or the whole content when shorter, passes
        // through the cipher; the rest is copied as it is.
        c->cipherEnd = plan.mode == kModeWhole
                           ? plan.plainLength
                           : std::min<uint64_t>(plan.plainLength, plan.blockSize);
        c->rc4.CopyFrom(plan.rc4);
    } else {
        // Not our format: the copy is the file as it is.
        if (cls != kClassPlain) Fail(path, kReasonNotOurFormat, FailureKind::NotOurFormat);
        c->newSize = c->oldSize;
        // cipherEnd 0 makes Apply transform nothing; mode 0 is what Commit checks to report
        // NotEncryptedFormat.
        c->cipherEnd = 0;
        c->mode = 0;
    }
    const bool digested = DigestHeads(*c, *in);
    in.reset();
    if (!digested) {
        Fail(path, kReasonRead);
        return finish(FileOutcome::DecryptFailed);
    }
    // A working file nobody listed (a run killed where its list was lost) or
    // a file of the user's keeps its name: the copy takes another.
    for (int n = 1; n < 100 && fs.Exists(c->temp); ++n)
        c->temp = outPath + L"." + std::to_wstring(n) + kTempSuffix;
    // Up to 99 numbered working names are tried; an occupied output name is never overwritten.
    if (fs.Exists(c->temp) || fs.Exists(outPath)) {
        Fail(path, kReasonWrite);
        return finish(FileOutcome::DecryptFailed);
    }
    return c;
}

// ---------------------------------------------------------------- applying

bool ContentCipher::Verifies(const Trailer& t) const {
    // A fresh cipher from the key, so only the maker word and the check block decide, independent
    // of any cipher state in use.
    if (t.maker != kMakerWord) return false;
    Rc4 rc4(key_.data(), key_.size());
    return CheckBlockMatches(t, rc4);
}

// Writes the planned change, in place for changes InPlace reports, otherwise through the working
// file. Success reports nothing yet; Commit does that. On failure giveUp reports the outcome after
// asking SettleChange to put back whatever was written; if that fails too, the reason becomes
// kReasonRestore and the change is marked unsettled.
bool ContentCipher::Apply(FileChange& c) {
    plat::FileSystem& fs = plat::Fs();
    sink_.SetCurrentObject(c.from);
    const bool encrypting =
        c.kind == ChangeKind::EncryptFirstBlock || c.kind == ChangeKind::EncryptWhole;
    bool touched = false;
    auto giveUp = [&](const wchar_t* reason) {
        if (touched && !SettleChange(c)) {
            reason = kReasonRestore;
            c.unsettled = true;
        }
        PutBackReadOnly(c.from, c.attributes);
        if (reason) Fail(c.from, reason);
        sink_.OnFileDone(encrypting ? FileOutcome::NotStrengthEncrypted
                                    : FileOutcome::DecryptFailed);
        return false;
    };

    if (c.InPlace()) {
        // The handle opened during planning is used when present, so no second open happens
        // between planning and writing.
        std::unique_ptr<plat::File> f =
            c.handle ? std::move(c.handle)
                     : fs.Open(c.from, plat::Access::ReadWrite, plat::Disposition::OpenExisting);
        if (!f) return giveUp(encrypting ? kReasonOpenSource : kReasonRead);
        touched = true;
        bool ok;
        if (encrypting) {
            // The encrypted head overwrites the plain one and the tail goes at the old end, so the
            // file grows by exactly the tail.
            ok = f->WriteAllAt(0, c.newHead.data(), uint32_t(c.newHead.size())) &&
                 f->WriteAllAt(c.oldSize, c.tail.data(), uint32_t(c.tail.size()));
            if (!ok) {
                f.reset();
                return giveUp(kReasonWriteTrailer);
            }
            // The trailer was built and its check block made from our key
            // in memory; reading back what the page cache holds proves
            // nothing more, and would cost four calls per file.
        } else {
            // The plain head is written back and the file truncated at plainLength, which removes
            // the trailer.
            ok = f->WriteAllAt(0, c.newHead.data(), uint32_t(c.newHead.size())) &&
                 SeekTo(*f, c.newSize) && f->Truncate();
            if (!ok) {
                f.reset();
                return giveUp(kReasonWrite);
            }
        }
        (void)f->SetTimes(c.times);
        return true;
    }

    // Whole-file and copy changes stream into the working file.
    std::unique_ptr<plat::File> in =
        fs.Open(c.from, plat::Access::Read, plat::Disposition::OpenExisting);
    if (!in) return giveUp(encrypting ? kReasonOpenSource : kReasonRead);
    if (encrypting) {
        // The source must still be what was planned and journaled.
        uint64_t size = 0;
        if (!in->Size(&size) || size != c.oldSize) {
            in.reset();
            return giveUp(kReasonOpenSource);
        }
        sink_.SetCurrentLength(c.oldSize);
    }
    // CreateNew refuses an existing file, so the working file is never one already on disk.
    std::unique_ptr<plat::File> out =
        fs.Open(c.temp, plat::Access::ReadWrite, plat::Disposition::CreateNew);
    if (!out) return giveUp(encrypting ? kReasonTempFile : kReasonDecryptTempFile);
    touched = true;
    // Encryption streams the whole source and appends the tail afterwards; decryption and copying
    // stream only newSize bytes, so a trailer behind them is left out.
    const uint64_t length = encrypting ? c.oldSize : c.newSize;
    uint64_t done = 0;
    if (!SeekTo(*in, 0)) {
        out.reset();
        return giveUp(encrypting ? kReasonOpenSource : kReasonRead);
    }
    while (done < length) {
        // Only encryption can be cancelled mid-file; giveUp with no reason records no failure and
        // still asks SettleChange to put back what was written.
        if (encrypting && sink_.IsCancelled()) {
            sink_.ShowMessageOnce(Notice::Cancelled);
            out.reset();
            return giveUp(nullptr);
        }
        const uint32_t want = uint32_t(std::min<uint64_t>(length - done, kChunkSize));
        if (!in->ReadExact(buffer_.data(), want)) {
            out.reset();
            return giveUp(encrypting ? kReasonOpenSource : kReasonRead);
        }
        sink_.AddBytesDone(want);
        // Only bytes before cipherEnd go through the cipher. Example: cipherEnd 100 with 256 KiB
        // chunks transforms 100 bytes of the first chunk and none of any later one.
        if (done < c.cipherEnd)
            c.rc4.Process(buffer_.data(), size_t(std::min<uint64_t>(c.cipherEnd - done, want)));
        if (!out->WriteAll(buffer_.data(), want)) {
            out.reset();
            return giveUp(encrypting ? kReasonWriteTrailer : kReasonWrite);
        }
        done += want;
    }
    if (encrypting) {
        if (!out->Seek(0, SEEK_END) || !out->WriteAll(c.tail.data(), uint32_t(c.tail.size()))) {
            out.reset();
            return giveUp(kReasonWriteTrailer);
        }
        // The trailer is read back from the working file and checked against the plan before the
        // source is touched.
        std::optional<Trailer> t = ReadTrailer(*out);
        if (!t || t->mode != kModeWhole || t->plainLength != c.oldSize || !Verifies(*t)) {
            out.reset();
            return giveUp(kReasonVerify);
        }
    }
    (void)out->SetTimes(c.times);
    // A big file is flushed by itself: its data must reach the medium anyway,
    // and a whole-volume sync would also wait for everything else written
    // meanwhile. Small ones wait for their batch's single sync.
    if (length >= kOwnFlushSize) {
        if (!out->Flush()) {
            out.reset();
            return giveUp(encrypting ? kReasonWriteTrailer : kReasonWrite);
        }
        c.flushed = true;
    }
    return true;
}

// Makes an applied change final and reports it. In place: rename to the target and restore the
// read-only mark under the new name. Copy: rename the working file to the output. Whole: give the
// working file the source's marks, rename it, delete the source. With `keepSource` it stops after
// the rename with sourceKept set and no outcome reported; FinishCommit must follow for that file.
DecryptResult ContentCipher::Commit(FileChange& c, bool keepSource) {
    plat::FileSystem& fs = plat::Fs();
    DecryptResult r;
    r.path = c.from;
    const bool encrypting =
        c.kind == ChangeKind::EncryptFirstBlock || c.kind == ChangeKind::EncryptWhole;
    auto failed = [&](const wchar_t* reason) {
        // Put the file back the way it was; it stays for the next pass.
        if (!SettleChange(c)) {
            reason = kReasonRestore;
            c.unsettled = true;
        }
        PutBackReadOnly(c.from, c.attributes);
        Fail(c.from, reason);
        r.outcome = encrypting ? FileOutcome::NotStrengthEncrypted : FileOutcome::DecryptFailed;
        sink_.OnFileDone(r.outcome);
        // A change that could not be put back keeps its record for the journal.
        if (!c.unsettled) c.Wipe();
        return r;
    };
    const FileOutcome good =
        encrypting ? FileOutcome::StrengthEncrypted : FileOutcome::StrengthDecrypted;
    if (c.InPlace()) {
        if (c.to != c.from && !fs.Move(c.from, c.to))
            return failed(encrypting ? kReasonRename : kReasonWrite);
        PutBackReadOnly(c.to, c.attributes);
        r.path = c.to;
    } else if (c.kind == ChangeKind::DecryptCopy) {
        if (!fs.Move(c.temp, c.to)) return failed(kReasonWrite);
        r.path = c.to;
    } else {
        KeepMarks(c.from, c.temp, c.attributes);
        if (c.from == c.to) {
            // Same name: the source goes first; from then on the working
            // file is the only copy, and recovery renames it into place.
            uint32_t a = fs.GetAttributes(c.from);
            if (a != plat::kInvalidAttributes && (a & plat::kAttrReadOnly))
                (void)fs.SetAttributes(c.from, a & ~plat::kAttrReadOnly);
            // A failed delete changes nothing yet, so failed() settles as usual.
            if (!fs.DeleteFile(c.from)) return failed(kReasonWrite);
            // Past the delete the working file is the only copy: a failed rename records
            // kReasonRestore and the change is not wiped, so its record remains.
            if (!fs.Move(c.temp, c.to)) {
                Fail(c.from, kReasonRestore);
                r.outcome = FileOutcome::DecryptFailed;
                sink_.OnFileDone(r.outcome);
                return r;
            }
            r.path = c.to;
            r.outcome = good;
            sink_.OnFileDone(r.outcome);
            c.Wipe();
            return r;
        }
        if (!fs.Move(c.temp, c.to)) return failed(encrypting ? kReasonRename : kReasonWrite);
        r.path = c.to;
        if (keepSource) {
            c.sourceKept = true;
            return r;
        }
        {
            uint32_t a = fs.GetAttributes(c.from);
            if (a != plat::kInvalidAttributes && (a & plat::kAttrReadOnly))
                (void)fs.SetAttributes(c.from, a & ~plat::kAttrReadOnly);
            if (!fs.DeleteFile(c.from)) {
                // Both are whole; keep the source and drop the new file.
                (void)fs.Move(c.to, c.temp);
                return failed(encrypting ? kReasonDeleteSource : kReasonWrite);
            }
        }
    }
    // A copy of a file not in our format (mode 0) counts as NotEncryptedFormat; every other
    // success takes the kind's good outcome.
    r.outcome =
        c.mode == 0 && c.kind == ChangeKind::DecryptCopy ? FileOutcome::NotEncryptedFormat : good;
    sink_.OnFileDone(r.outcome);
    c.Wipe();
    return r;
}

// Second half of a Commit made with keepSource: clears the source's read-only mark, deletes it and
// reports the outcome. A source already gone (unreadable attributes) counts as deleted. Only
// EncryptWhole counts as encryption here.
DecryptResult ContentCipher::FinishCommit(FileChange& c) {
    plat::FileSystem& fs = plat::Fs();
    const bool encrypting = c.kind == ChangeKind::EncryptWhole;
    c.sourceKept = false;
    DecryptResult r;
    r.path = c.to;
    const uint32_t a = fs.GetAttributes(c.from);
    if (a != plat::kInvalidAttributes && (a & plat::kAttrReadOnly))
        (void)fs.SetAttributes(c.from, a & ~plat::kAttrReadOnly);
    if (a != plat::kInvalidAttributes && !fs.DeleteFile(c.from)) {
        // Both are whole; keep the source and drop the new file.
        r.path = c.from;
        // The new file goes back to its working-file name before SettleChange; if either step
        // fails the change stays unsettled and keeps its record.
        if (!fs.Move(c.to, c.temp) || !SettleChange(c)) c.unsettled = true;
        PutBackReadOnly(c.from, c.attributes);
        Fail(c.from,
             c.unsettled ? kReasonRestore : (encrypting ? kReasonDeleteSource : kReasonWrite));
        r.outcome = encrypting ? FileOutcome::NotStrengthEncrypted : FileOutcome::DecryptFailed;
        sink_.OnFileDone(r.outcome);
        if (!c.unsettled) c.Wipe();
        return r;
    }
    r.outcome = encrypting ? FileOutcome::StrengthEncrypted : FileOutcome::StrengthDecrypted;
    sink_.OnFileDone(r.outcome);
    c.Wipe();
    return r;
}

// Drops a planned change without applying it: nothing was written, so there is no settling, only
// the read-only mark, the failure when a reason is given, and the outcome.
DecryptResult ContentCipher::Abandon(FileChange& c, const wchar_t* reason) {
    const bool encrypting =
        c.kind == ChangeKind::EncryptFirstBlock || c.kind == ChangeKind::EncryptWhole;
    PutBackReadOnly(c.from, c.attributes);
    if (reason) Fail(c.from, reason);
    DecryptResult r;
    r.path = c.from;
    r.outcome = encrypting ? FileOutcome::NotStrengthEncrypted : FileOutcome::DecryptFailed;
    sink_.OnFileDone(r.outcome);
    c.Wipe();
    return r;
}

// ---------------------------------------------------------------- decryption

ContentCipher::Check ContentCipher::CheckFile(plat::File& file, const std::wstring& path, int cls,
                                              Plan* plan) {
    // Decides whether the open file is in a format this cipher reads under this password, filling
    // plan when it is. Failed means a failure was already recorded; NotInFormat records nothing.
    // Every class but legacy, plain names included, is checked against the current trailer, so a
    // file that lost its suffix is still recognised.
    uint64_t size = 0;
    if (!file.Size(&size)) {
        Fail(path, kReasonRead);
        return Check::Failed;
    }
    if (cls == kClassLegacy) {
        char tail[11];
        // Legacy files end in a fixed 11-byte marker compared without regard to case; a short file
        // or another ending is simply not in the format.
        if (size < kLegacyTrailerSize || !file.ReadExactAt(size - 11, tail, 11) ||
            !plat::EqualsNoCase(plat::FromAnsi(std::string(tail, 11)),
                                plat::FromAnsi(kLegacyMarker)))
            return Check::NotInFormat;
        // The 8-byte word at the legacy trailer's start must decrypt to kLegacyCheckWord in its
        // first seven bytes, and its eighth gives the mode; rc4 is left just after it.
        uint8_t word[8];
        if (!file.ReadExactAt(size - kLegacyTrailerSize, word, 8)) {
            Fail(path, kReasonLegacyCheck);
            return Check::Failed;
        }
        InitLegacyRc4(plan->rc4, password_.Text(), options_.legacyHash);
        plan->rc4.Process(word, 8);
        if (std::memcmp(word, kLegacyCheckWord, 7) != 0) {
            Fail(path, kReasonWrongPassword);
            sink_.ShowMessageOnce(Notice::LegacyWrongPassword);
            return Check::Failed;
        }
        if (word[7] != uint8_t(kModeFirstBlock) && word[7] != uint8_t(kModeWhole)) {
            sink_.ShowMessageOnce(Notice::LegacyUnknownMode);
            Fail(path, kReasonDecrypt);
            return Check::Failed;
        }
        plan->mode = char(word[7]);
        plan->blockSize = kLegacyBlockSize;
        // Legacy content ends where the fixed-size trailer starts, so the plain length follows
        // from the file size.
        plan->contentEnd = plan->plainLength = size - kLegacyTrailerSize;
        return Check::Ok;
    }

    std::optional<Trailer> t = ReadTrailer(file);
    if (!t || t->maker != kMakerWord) {
        // The maker word at the end says this was ours: a trailer that does
        // not parse is damaged, not absent, and the file stays as it is.
        char maker[9];
        if (size >= 9 && file.ReadExactAt(size - 9, maker, 9) &&
            std::memcmp(maker, kMakerWord, 9) == 0) {
            Fail(path, kReasonTrailerDamaged);
            return Check::Failed;
        }
        return Check::NotInFormat;
    }
    // As in BuildTrailer, the check block takes the first 16 keystream bytes, leaving plan->rc4 at
    // the content's start.
    plan->rc4.Init(key_.data(), key_.size());
    if (!CheckBlockMatches(*t, plan->rc4)) {
        Fail(path, kReasonWrongPassword);
        return Check::Failed;
    }
    // The check block proved the password. The scrambled copy in the trailer
    // is not compared: its alphabet order is each writer's own, so a file
    // another writer made with the same password would fail for nothing.
    // The plain length must end exactly where the trailer starts: anything
    // else would shorten, grow or garble the file. Refuse and leave it.
    if (t->plainLength != size - t->length) {
        Fail(path, kReasonTrailerDamaged);
        return Check::Failed;
    }
    if (t->mode != kModeFirstBlock && t->mode != kModeWhole) {
        Fail(path, kReasonDecrypt);
        return Check::Failed;
    }
    plan->mode = t->mode;
    plan->blockSize = kBlockSize;
    // Equal to plainLength here, after the length check above.
    plan->contentEnd = size - t->length;
    plan->plainLength = t->plainLength;
    return Check::Ok;
}

}  // namespace crypto

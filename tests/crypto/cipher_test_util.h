// Shared pieces of the content cipher tests: a sink that records, sample
// data and the expected bytes of an encrypted file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/cipher_sink.h"
#include "crypto/content_cipher.h"
#include "crypto/digest.h"
#include "crypto/rc4.h"
#include "platform/fs.h"

namespace cryptotest {

// Stores every callback a cipher makes so that a test can inspect outcomes, failures and notices
// after the call returns.
struct RecordingSink : crypto::CipherSink {
    std::wstring current;
    int seen = 0;
    std::vector<crypto::FileOutcome> outcomes;
    // Reasons are kept in order of report, duplicates included, so tests can count them as well as
    // look them up.
    std::vector<std::pair<std::wstring, std::wstring>> failures;  // path, reason
    std::vector<std::wstring> shown;
    int notOurFormat = 0;  // failures of that kind
    // length holds the last value given to SetCurrentLength, and bytes is the running sum of
    // AddBytesDone.
    uint64_t length = 0, bytes = 0;
    // IsCancelled returns this flag; tests set it before calling the cipher.
    bool cancel = false;

    void SetCurrentObject(const std::wstring& path) override { current = path; }
    void OnFileSeen() override { ++seen; }
    void OnFileDone(crypto::FileOutcome outcome) override { outcomes.push_back(outcome); }
    void AddFailure(const std::wstring& path, const std::wstring& reason,
                    crypto::FailureKind kind) override {
        if (kind == crypto::FailureKind::NotOurFormat) ++notOurFormat;
        failures.emplace_back(path, reason);
    }
    void SetCurrentLength(uint64_t n) override { length = n; }
    void AddBytesDone(uint64_t n) override { bytes += n; }
    bool IsCancelled() override { return cancel; }
    // Each distinct notice text is kept once, in the order first shown, however many times the
    // cipher reports it.
    void ShowMessageOnce(crypto::Notice notice) override {
        const std::wstring text = crypto::NoticeText(notice);
        if (std::find(shown.begin(), shown.end(), text) == shown.end()) shown.push_back(text);
    }
    // The reason text must match exactly, including its leading space.
    bool HasFailure(const std::wstring& reason) const {
        for (auto& f : failures)
            if (f.second == reason) return true;
        return false;
    }
};

// Deterministic bytes that are not all alike.
inline std::string SampleBytes(size_t n, uint32_t seed = 1) {
    // A linear congruential generator. Each byte takes bits 16 to 23 of the updated state, so the
    // same n and seed always give the same bytes, and a different seed gives a different sequence.
    std::string out(n, '\0');
    for (size_t k = 0; k < n; ++k) {
        seed = seed * 1103515245u + 12345u;
        out[k] = char(seed >> 16);
    }
    return out;
}

// The first n keystream bytes of the current format for `password`.
inline std::string CurrentKeystream(const std::wstring& password, size_t n) {
    // The buffer starts as zeros; XOR-ing the keystream into zeros leaves the raw keystream bytes.
    std::string ks(n, '\0');
    crypto::Rc4 rc4;
    crypto::InitCurrentRc4(rc4, password);
    rc4.Process(reinterpret_cast<uint8_t*>(ks.data()), n);
    return ks;
}

// Byte strings compared without dumping them: sizes and the first
// differing offset.
inline ::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
    if (a == b) return ::testing::AssertionSuccess();
    // k stops at the first differing byte, or at the shorter size when one string is a prefix of
    // the other.
    size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    // The missing notes flag a side that reads as the absent-file marker, so a failure reads as a
    // lost file rather than as differing content.
    return ::testing::AssertionFailure()
           << "sizes " << a.size() << " and " << b.size() << ", first difference at " << k
           << (a.substr(0, 9) == "<missing>" ? " (first missing)" : "")
           << (b.substr(0, 9) == "<missing>" ? " (second missing)" : "");
}

// XORs a with b starting at b[bOffset]; b must hold at least bOffset + a.size() bytes. For
// example, Xor(plain, ks, 16) applies keystream bytes from 16 on.
inline std::string Xor(std::string a, const std::string& b, size_t bOffset = 0) {
    for (size_t k = 0; k < a.size(); ++k) a[k] = char(a[k] ^ b[bOffset + k]);
    return a;
}

// A file system that fails the n-th Open of any kind (reads included).
class OpenFailingFs final : public plat::FileSystem {
  public:
    // opens counts from 1 after its increment, so failAt 0 never fails. That turns the object into
    // a counting probe of how many opens an operation makes.
    explicit OpenFailingFs(int failAt) : failAt_(failAt) {}
    int opens = 0;

    bool ListDir(const std::wstring& d, std::vector<plat::DirEntry>* o) override {
        return os().ListDir(d, o);
    }
    uint32_t GetAttributes(const std::wstring& p) override { return os().GetAttributes(p); }
    bool SetAttributes(const std::wstring& p, uint32_t a) override {
        return os().SetAttributes(p, a);
    }
    bool CreateDir(const std::wstring& p) override { return os().CreateDir(p); }
    bool RemoveDir(const std::wstring& p) override { return os().RemoveDir(p); }
    bool Move(const std::wstring& a, const std::wstring& b) override { return os().Move(a, b); }
    bool Copy(const std::wstring& a, const std::wstring& b, bool f) override {
        return os().Copy(a, b, f);
    }
    bool DeleteFile(const std::wstring& p) override { return os().DeleteFile(p); }
    std::unique_ptr<plat::File> Open(const std::wstring& p, plat::Access a,
                                     plat::Disposition d) override {
        // Only the call whose count equals failAt fails, with a sharing-violation error and no
        // file; every open before and after it passes through.
        if (++opens == failAt_) {
            plat::SetLastError(plat::kErrSharingViolation);
            return nullptr;
        }
        return os().Open(p, a, d);
    }
    std::wstring LongPathName(const std::wstring& p) override { return os().LongPathName(p); }
    bool CopyAccess(const std::wstring& f, const std::wstring& t) override {
        return os().CopyAccess(f, t);
    }
    bool RestrictToOwner(const std::wstring& p) override { return os().RestrictToOwner(p); }
    bool SyncVolume(const std::wstring& p) override { return os().SyncVolume(p); }

  private:
    // Every call except Open goes straight to the OS file system.
    static plat::FileSystem& os() { return plat::OsFileSystem(); }
    int failAt_;
};

}  // namespace cryptotest

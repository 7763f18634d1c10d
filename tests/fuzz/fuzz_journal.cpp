// The pass journal as recovery finds it in a folder somebody handed us:
// input = the bytes of "journalff.ulxjm", then, with its checksums and the
// store's identity made right (so mutations reach the records), the bytes
// of "journalff.ulxjm.new". Each is settled over a fresh small store.
//
// Checked: a file of the store that no record names at a size it could
// have in one of its states stays byte for byte as it was; nothing outside
// the store changes; the store's records stay as they were.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "crypto/file_change.h"
#include "engine/detail/pass_journal.h"
#include "engine/pass_log.h"
#include "engine/pass_ui.h"
#include "fuzz_check.h"
#include "journal_fixture.h"
#include "mem_fs.h"
#include "platform/fs.h"
#include "platform/settings.h"

namespace {

using fuzzsupport::JournalFixture;

uint32_t U32(const std::string& b, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.data() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void SetU32(std::string* b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) (*b)[at + k] = char((v >> (8 * k)) & 0xFF);
}

// The input with the store's identity, the header checksum and every whole
// record's checksum made right.
std::string Repaired(std::string b) {
    const size_t header = JournalFixture::kHeaderSize;
    if (b.size() < header || b.compare(0, 8, JournalFixture::kMagic, 8) != 0) return b;
    b.replace(header - 16, 16, JournalFixture::StoreId());
    SetU32(&b, 8, crypto::Crc32(b.data() + 12, header - 12));
    for (size_t at = header; b.size() - at >= 8;) {
        const uint32_t len = U32(b, at);
        if (len > b.size() - at - 8) break;
        SetU32(&b, at + 4 + len, crypto::Crc32(b.data() + at + 4, len));
        at += 8 + len;
    }
    return b;
}

// What the check needs of a record: its names and sizes.
struct Named {
    std::wstring from, to, temp;
    uint64_t oldSize, newSize;
};

// Every record either form of the journal could hold, found the way the
// writer frames them; a superset is fine, it only weakens the check.
std::vector<Named> Records(const std::string& b) {
    std::vector<Named> out;
    size_t at = 0, step = 0;
    if (b.size() >= 20 && b.compare(0, 8, JournalFixture::kMagicV1, 8) == 0) {
        at = 20;
    } else if (b.size() >= JournalFixture::kHeaderSize &&
               b.compare(0, 8, JournalFixture::kMagic, 8) == 0) {
        at = JournalFixture::kHeaderSize;
        step = 4;  // the record's checksum
    } else {
        return out;
    }
    while (b.size() - at >= 4) {
        const uint32_t len = U32(b, at);
        if (len > b.size() - at - 4) break;
        crypto::FileChange c;
        size_t used = 0;
        if (crypto::ParseChange(reinterpret_cast<const uint8_t*>(b.data() + at + 4), len, &used,
                                &c))
            out.push_back({c.from, c.to, c.temp, c.oldSize, c.newSize});
        c.Wipe();
        at += 4 + len + step;
        if (at > b.size()) break;
    }
    return out;
}

std::wstring Slashed(std::wstring s) {
    std::replace(s.begin(), s.end(), L'\\', L'/');
    return s;
}

// Whether a record names `rel` (below the data folder) at a size it may
// have in one of the record's states (or between them, in place).
bool MayBeJournaled(const std::vector<Named>& records, const std::wstring& rel, uint64_t size) {
    for (const auto& c : records) {
        const bool named = Slashed(c.from) == rel || Slashed(c.to) == rel ||
                           (!c.temp.empty() && Slashed(c.temp) == rel);
        if (named && size >= std::min(c.oldSize, c.newSize) &&
            size <= std::max(c.oldSize, c.newSize))
            return true;
    }
    return false;
}

void Settle(const std::string& bytes, const wchar_t* slot) {
    fuzzsupport::MemFs fs;
    plat::ScopedFileSystem use(fs);
    fs.MakeDirs(L"/cfg");
    auto settings = plat::MakeIniSettings(L"/cfg");
    plat::ScopedSettings useSettings(*settings);
    JournalFixture fixture(fs);
    fixture.Build();
    fs.Put(plat::JoinPath(fixture.Param(), slot), bytes);
    const auto before = fixture.Files();

    engine::RecordingUi ui;
    engine::PassLog log;
    engine::PassState state;
    (void)engine::RecoverFolder(JournalFixture::kRoot, L"", ui, engine::Host(), log, state);

    const auto records = Records(bytes);
    const auto after = fixture.Files();
    for (const auto& [path, content] : before) {
        const std::wstring rel = JournalFixture::BelowData(path);
        if (!rel.empty() && MayBeJournaled(records, rel, content.size())) continue;
        auto now = after.find(path);
        FUZZ_CHECK(now != after.end());
        FUZZ_CHECK(now->second == content);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Settle(bytes, engine::kJournalName);
    Settle(Repaired(bytes), L"journalff.ulxjm.new");
    return 0;
}

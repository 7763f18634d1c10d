#include "engine/detail/pass_journal.h"

#include <cstring>

#include "crypto/content_cipher.h"
#include "crypto/crc32.h"
#include "crypto/records.h"
#include "engine/detail/fail_name_list.h"
#include "engine/detail/hide_pass.h"
#include "engine/detail/naming.h"
#include "engine/detail/recovery_guard.h"
#include "engine/detail/restore_pass.h"
#include "engine/pass_state.h"
#include "engine/pass_texts.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"

namespace engine {

namespace {

// Journals of earlier versions: header, then records without checksums.
constexpr char kMagicV1[8] = {'U', 'L', 'X', 'J', 'R', 'N', 'L', '1'};
constexpr size_t kHeaderSizeV1 = 8 + 4 + 4 + 4;
// Now: magic, header checksum, then sequence, pass, strength, record count,
// body length and the store's identity; each record is its length, its
// bytes and their checksum.
constexpr char kMagic[8] = {'U', 'L', 'X', 'J', 'R', 'N', 'L', '2'};
constexpr size_t kIdSize = 16;
constexpr size_t kHeaderSize = 8 + 4 + 5 * 4 + kIdSize;
// A journal holds one batch; anything far larger was not written by us.
constexpr uint64_t kMaxJournalSize = 64ull << 20;
constexpr uint32_t kMaxRecords = 100000;

void PutU32(std::string* o, uint32_t v) {
    for (int k = 0; k < 4; ++k) o->push_back(char((v >> (8 * k)) & 0xFF));
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The strength as the header keeps it: 0 normal, 1 higher, 2 highest, 3 secure.
uint32_t JournalNumber(store::Strength s) {
    switch (s) {
        case store::Strength::Higher:
            return 1;
        case store::Strength::Highest:
            return 2;
        case store::Strength::Secure:
            return 3;
        case store::Strength::Normal:
            break;
    }
    return 0;
}
store::Strength FromJournalNumber(int n) {
    return n == 1   ? store::Strength::Higher
           : n == 2 ? store::Strength::Highest
           : n == 3 ? store::Strength::Secure
                    : store::Strength::Normal;
}

// `path` relative to `base` (with its separator), or empty when outside.
std::wstring Below(const std::wstring& path, const std::wstring& base) {
    const std::wstring b = plat::WithSep(base);
    if (path.size() <= b.size() || !plat::StartsWithNoCase(path, b)) return {};
    return path.substr(b.size());
}

bool NoLinkOnTheWay(const std::wstring& root, const std::wstring& rel) {
    std::wstring at = plat::WithoutSep(root);
    size_t start = 0;
    for (;;) {
        size_t end = rel.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) return true;  // the last part is the file itself
        at = plat::JoinPath(at, rel.substr(start, end - start));
        const uint32_t a = plat::Fs().GetAttributes(at);
        if (a != plat::kInvalidAttributes && (a & plat::kAttrReparsePoint)) return false;
        start = end + 1;
    }
}

std::wstring Resolve(const std::wstring& root, const std::wstring& rel) {
    if (rel.empty() || !JournalPathWithinBounds(rel)) return {};
    // The rule of the rename-failure list: no root, drive or parent parts;
    // and no link on the way, so a crafted journal cannot reach outside.
    if (!CFailNameList::UsablePath(rel) || rel.find(L':') != std::wstring::npos ||
        !NoLinkOnTheWay(root, rel))
        return {};
    std::wstring native = rel;
    for (auto& ch : native)
        if (ch == L'\\' || ch == L'/') ch = plat::kSep;
    return plat::JoinPath(root, native);
}

}  // namespace

PassJournal::PassJournal(std::wstring root, std::wstring dataFolder, std::wstring paramFolder)
    : root_(std::move(root)), data_(std::move(dataFolder)), param_(std::move(paramFolder)) {
    if (data_.empty() || param_.empty()) {
        const store::Location at = store::Locate(root_);
        if (data_.empty()) data_ = at.dataDir;
        if (param_.empty()) param_ = at.paramDir;
    }
}

void PassJournal::SetPass(JournalPass pass, store::Strength strength) {
    pass_ = pass;
    strength_ = strength;
}

std::wstring PassJournal::Path() const {
    return plat::JoinPath(param_, kJournalName);
}

bool PassJournal::Write(const std::vector<const crypto::FileChange*>& batch) {
    const std::wstring& data = data_;
    // Grown once: a batch's records run to megabytes, and each regrowth
    // would copy them and touch fresh pages.
    size_t estimate = 0;
    for (const crypto::FileChange* c : batch)
        estimate += 128 + 4 * (c->from.size() + c->to.size() + c->temp.size()) + c->oldHead.size() +
                    c->newHead.size() + c->tail.size() + c->sourceDigest.size() +
                    c->outputDigest.size();
    std::string records;
    records.reserve(estimate);
    uint32_t count = 0;
    for (const crypto::FileChange* c : batch) {
        crypto::FileChange rel;
        rel.kind = c->kind;
        rel.from = Below(c->from, data);
        rel.to = Below(c->to, data);
        rel.temp = c->temp.empty() ? std::wstring() : Below(c->temp, data);
        if (rel.from.empty() || rel.to.empty() || (!c->temp.empty() && rel.temp.empty()))
            continue;  // outside the store: recovery would not touch it anyway
        rel.oldSize = c->oldSize;
        rel.newSize = c->newSize;
        rel.oldHead = c->oldHead;
        rel.newHead = c->newHead;
        rel.tail = c->tail;
        rel.sourceDigest = c->sourceDigest;
        rel.outputDigest = c->outputDigest;
        rel.times = c->times;
        rel.attributes = c->attributes;
        // Length, record, checksum: the record is written in place after
        // room for its length.
        const size_t at = records.size();
        PutU32(&records, 0);
        crypto::SerializeChange(rel, &records);
        rel.Wipe();
        const size_t size = records.size() - at - 4;
        std::string length;
        PutU32(&length, uint32_t(size));
        records.replace(at, 4, length);
        PutU32(&records, crypto::Crc32(records.data() + at + 4, size));
        ++count;
    }
    plat::FileSystem& fs = plat::Fs();
    std::string id = store::StoreId(param_, false);
    if (id.empty()) {
        // A new identity is on the medium before any journal names it.
        id = store::StoreId(param_, true);
        if (id.size() != kIdSize || !Durable(param_)) return false;
    }
    if (id.size() != kIdSize) return false;
    if (!slotsRead_) {
        // Continue the numbering of whatever journal is in force.
        slotsRead_ = true;
        const std::wstring slots[2] = {Path(), NextPath()};
        for (int k = 0; k < 2; ++k) {
            std::string head;
            uint64_t size = 0;
            if (!plat::ReadSmallFile(slots[k], kMaxJournalSize, &head, &size) ||
                head.size() < kHeaderSize || std::memcmp(head.data(), kMagic, 8) != 0)
                continue;
            const auto* h = reinterpret_cast<const uint8_t*>(head.data());
            if (GetU32(h + 8) != crypto::Crc32(h + 12, kHeaderSize - 12)) continue;
            const uint32_t seq = GetU32(h + 12);
            if (latest_ < 0 || seq > sequence_) {
                sequence_ = seq;
                latest_ = k;
            }
            plat::Wipe(head);
        }
    }
    std::string bytes;
    bytes.reserve(sizeof kMagic + 4 + kHeaderSize + records.size());
    bytes.append(kMagic, sizeof kMagic);
    std::string header;
    PutU32(&header, sequence_ + 1);
    PutU32(&header, uint32_t(pass_));
    PutU32(&header, JournalNumber(strength_));
    PutU32(&header, count);
    PutU32(&header, uint32_t(records.size()));
    header += id;
    PutU32(&bytes, crypto::Crc32(header.data(), header.size()));
    bytes += header;
    bytes += records;
    plat::Wipe(records);
    // Into the other slot, in place: a longer journal that was there leaves
    // bytes past the body, which the body length tells from ours.
    const int slot = latest_ == 0 ? 1 : 0;
    const std::wstring target = slot == 0 ? Path() : NextPath();
    std::unique_ptr<plat::File> f =
        fs.Open(target, plat::Access::ReadWrite, plat::Disposition::OpenAlways);
    bool ok = f && fs.RestrictToOwner(target) && f->Seek(0, SEEK_SET) &&
              f->WriteAll(bytes.data(), uint32_t(bytes.size()));
    f.reset();
    plat::Wipe(bytes);
    // Durable, with everything before it, before the batch changes anything.
    ok = ok && Durable(param_);
    if (ok) {
        ++sequence_;
        latest_ = slot;
    }
    return ok;
}

std::wstring PassJournal::NextPath() const {
    return Path() + L".new";
}

bool PassJournal::Remove() {
    plat::FileSystem& fs = plat::Fs();
    bool ok = true;
    for (const std::wstring& slot : {NextPath(), Path()})
        if (fs.Exists(slot)) ok = fs.DeleteFile(slot) && ok;
    latest_ = -1;
    return Durable(fs.IsDirectory(param_) ? param_ : root_) && ok;
}

bool PassJournal::Durable(const std::wstring& path) {
    if (state_) return MakeDurable(path, *state_, log_);
    return plat::Fs().SyncVolume(path);
}

// ---------------------------------------------------------------- recovery

namespace {

// One slot of the journal as read from disk.
struct Slot {
    enum State { Absent, Torn, Foreign, Valid, Unreadable } state = Absent;
    uint32_t sequence = 0;
    JournalPass pass = JournalPass::Files;
    int strength = 0;
    std::vector<std::unique_ptr<crypto::FileChange>> changes;
    int outside = 0;  // records naming paths outside the data folder
};

// Turns a record's store-relative paths into full ones; false when a path
// would leave the data folder.
bool ResolveChange(const std::wstring& data, crypto::FileChange* c) {
    c->from = Resolve(data, c->from);
    c->to = Resolve(data, c->to);
    if (!c->temp.empty()) c->temp = Resolve(data, c->temp);
    return !c->from.empty() && !c->to.empty() && (c->InPlace() || !c->temp.empty());
}

Slot ReadSlot(const std::wstring& path, const std::wstring& data, const std::string& storeId) {
    Slot slot;
    plat::FileSystem& fs = plat::Fs();
    const uint32_t attrs = fs.GetAttributes(path);
    if (attrs == plat::kInvalidAttributes) return slot;
    if (attrs & (plat::kAttrDirectory | plat::kAttrReparsePoint)) {
        slot.state = Slot::Foreign;
        return slot;
    }
    std::string raw;
    uint64_t size = 0;
    if (!plat::ReadSmallFile(path, kMaxJournalSize, &raw, &size)) {
        slot.state = size > kMaxJournalSize ? Slot::Foreign : Slot::Unreadable;
        return slot;
    }
    std::vector<uint8_t> bytes(raw.begin(), raw.end());
    plat::Wipe(raw);
    struct Wiper {
        std::vector<uint8_t>& b;
        ~Wiper() { std::fill(b.begin(), b.end(), uint8_t(0)); }
    } wiper{bytes};
    // Nothing, or zeros where a write was cut short: no batch of it began.
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) {
        slot.state = Slot::Torn;
        return slot;
    }
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kMagicV1, 8) == 0) {
        // An earlier version's journal: no checksums to go by.
        if (bytes.size() < kHeaderSizeV1) {
            slot.state = Slot::Torn;
            return slot;
        }
        const uint32_t p = GetU32(bytes.data() + 8);
        const uint32_t strength = GetU32(bytes.data() + 12);
        const uint32_t count = GetU32(bytes.data() + 16);
        if (p > 3 || strength > 2 || count > kMaxRecords) {
            slot.state = Slot::Foreign;
            return slot;
        }
        slot.pass = JournalPass(p);
        slot.strength = int(strength);
        size_t at = kHeaderSizeV1;
        for (uint32_t k = 0; k < count; ++k) {
            if (bytes.size() - at < 4) break;
            const uint32_t len = GetU32(bytes.data() + at);
            if (len > bytes.size() - at - 4) break;
            auto c = std::make_unique<crypto::FileChange>();
            size_t used = 0;
            if (!crypto::ParseChange(bytes.data() + at + 4, len, &used, c.get()) || used != len) {
                slot.state = Slot::Foreign;
                return slot;
            }
            at += 4 + len;
            if (ResolveChange(data, c.get()))
                slot.changes.push_back(std::move(c));
            else
                ++slot.outside;
        }
        slot.state = Slot::Valid;
        return slot;
    }
    if (bytes.size() < kHeaderSize) {
        slot.state = std::memcmp(bytes.data(), kMagic, std::min<size_t>(8, bytes.size())) == 0
                         ? Slot::Torn
                         : Slot::Foreign;
        return slot;
    }
    if (std::memcmp(bytes.data(), kMagic, 8) != 0 ||
        GetU32(bytes.data() + 8) != crypto::Crc32(bytes.data() + 12, kHeaderSize - 12)) {
        slot.state = Slot::Foreign;
        return slot;
    }
    // Another store's journal (copied in, or crafted) is not this one's.
    if (storeId.size() != kIdSize ||
        std::memcmp(bytes.data() + kHeaderSize - kIdSize, storeId.data(), kIdSize) != 0) {
        slot.state = Slot::Foreign;
        return slot;
    }
    slot.sequence = GetU32(bytes.data() + 12);
    const uint32_t p = GetU32(bytes.data() + 16);
    const uint32_t strength = GetU32(bytes.data() + 20);
    const uint32_t count = GetU32(bytes.data() + 24);
    const uint32_t body = GetU32(bytes.data() + 28);
    if (p > 4 || strength > 3 || count > kMaxRecords) {
        slot.state = Slot::Foreign;
        return slot;
    }
    // A body cut short: the write of this journal did not end, so no file
    // of its batch was touched.
    if (body > bytes.size() - kHeaderSize) {
        slot.state = Slot::Torn;
        return slot;
    }
    slot.pass = JournalPass(p);
    slot.strength = int(strength);
    size_t at = kHeaderSize;
    const size_t end = kHeaderSize + body;
    for (uint32_t k = 0; k < count; ++k) {
        if (end - at < 8) {
            slot.state = Slot::Foreign;
            return slot;
        }
        const uint32_t len = GetU32(bytes.data() + at);
        if (len > end - at - 8 ||
            GetU32(bytes.data() + at + 4 + len) != crypto::Crc32(bytes.data() + at + 4, len)) {
            slot.state = Slot::Foreign;
            return slot;
        }
        auto c = std::make_unique<crypto::FileChange>();
        size_t used = 0;
        if (!crypto::ParseChange(bytes.data() + at + 4, len, &used, c.get()) || used != len) {
            slot.state = Slot::Foreign;
            return slot;
        }
        at += 8 + len;
        if (ResolveChange(data, c.get()))
            slot.changes.push_back(std::move(c));
        else
            ++slot.outside;
    }
    if (at != end) {
        slot.state = Slot::Foreign;
        return slot;
    }
    slot.state = Slot::Valid;
    return slot;
}

// Keeps a journal that is not ours to apply out of the way, under a name
// that says so; returns that name (empty when it could not be moved).
std::wstring SetAside(const std::wstring& path) {
    plat::FileSystem& fs = plat::Fs();
    for (int n = 0; n < 100; ++n) {
        const std::wstring to =
            path + L".damaged" + (n ? L"[" + std::to_wstring(n) + L"]" : std::wstring());
        if (fs.Exists(to)) continue;
        return fs.Move(path, to) ? to : std::wstring();
    }
    return {};
}

}  // namespace

RecoveryReport RecoverFolder(const std::wstring& root, const std::wstring& exePath, PassUi& ui,
                             const Host& host, PassLog& log, PassState& state) {
    RecoveryReport report;
    plat::FileSystem& fs = plat::Fs();
    StartJournalBudget();
    // The store under whichever root name it has (an earlier version's too).
    const store::Location at = store::Locate(root);
    PassJournal journal(root, at.dataDir, at.paramDir);
    journal.ReportTo(state, log);
    const std::wstring paths[2] = {journal.Path(), journal.NextPath()};
    const std::wstring& data = at.dataDir;
    const std::string storeId = store::StoreId(at.paramDir, false);
    Slot slots[2] = {ReadSlot(paths[0], data, storeId), ReadSlot(paths[1], data, storeId)};
    if (slots[0].state == Slot::Absent && slots[1].state == Slot::Absent) {
        // No journal. Records without a data folder are what a store's
        // removal leaves when it is stopped half-way: finish it.
        const std::wstring& storeRoot = at.root;
        if (!fs.IsDirectory(data) && fs.IsDirectory(storeRoot)) {
            if (!CheckLeftoversAreOurs(at, &report, log)) return report;
            RemoveStoreLeftovers(root, at.paramDir);
            (void)fs.RemoveDir(storeRoot);  // only when nothing else is in it
            report.storeRemoved = !fs.Exists(storeRoot);
            if (!fs.SyncVolume(root)) ++report.unsettled;
        }
        return report;
    }
    report.journal = true;
    for (int k = 0; k < 2; ++k) {
        if (slots[k].state != Slot::Unreadable) continue;
        // A read error is not a verdict: leave everything for a later run.
        report.damaged = true;
        log.Append(paths[k] + texts::kJournalUnreadable);
        log.Append(log.TakeError());
        return report;
    }
    int use = -1;
    for (int k = 0; k < 2; ++k)
        if (slots[k].state == Slot::Valid && (use < 0 || slots[k].sequence > slots[use].sequence))
            use = k;
    for (int k = 0; k < 2; ++k) {
        if (k == use || slots[k].state == Slot::Absent) continue;
        // The older slot, or a write cut short: nothing of it is in force.
        // A slot that is not ours at all (no journal, damaged, crafted) is
        // kept aside and never applied.
        if (slots[k].state == Slot::Foreign && (use < 0 || slots[k].sequence == 0)) {
            const std::wstring kept = SetAside(paths[k]);
            report.setAside = kept.empty() ? paths[k] : kept;
            log.Append(paths[k] + L",不是这个文件夹完整的操作记录，没有使用" +
                       (kept.empty() ? std::wstring(L"。") : L"，已另存为" + kept + L"。"));
        } else {
            (void)fs.DeleteFile(paths[k]);
        }
    }
    JournalPass pass = JournalPass::Files;
    int strength = 0;
    std::vector<std::unique_ptr<crypto::FileChange>> changes;
    if (use >= 0) {
        pass = slots[use].pass;
        strength = slots[use].strength;
        changes = std::move(slots[use].changes);
        if (slots[use].outside) log.Append(paths[use] + L",含有存储区以外的路径，已忽略。");
    }
    if (JournalBudgetExceeded()) {
        // A journal too costly to check (paths of thousands of parts) is
        // left as it is, for a look by hand.
        report.damaged = true;
        log.Append(paths[use < 0 ? 0 : use] + texts::kJournalUnreadable);
        return report;
    }

    // Settling a change can take space (a trailer put back) or give it back
    // (a trailer cut off, a copy removed). What takes space goes first and
    // is on the medium before anything gives space back: on FAT and exFAT a
    // cluster given back could otherwise be handed out again and written
    // while the file that gave it back still names it on the medium.
    auto takesSpace = [&](const crypto::FileChange& c) {
        if (!c.InPlace()) return false;
        const bool atFrom = fs.Exists(c.from);
        return c.kind == crypto::ChangeKind::EncryptFirstBlock ? !atFrom : atFrom;
    };
    std::vector<crypto::FileChange*> rounds[2];
    for (auto& c : changes) rounds[takesSpace(*c) ? 0 : 1].push_back(c.get());
    std::vector<const crypto::FileChange*> left;
    bool roundsSynced = true;
    for (int round = 0; round < 2 && roundsSynced; ++round) {
        if (round == 1 && !rounds[0].empty() && !rounds[1].empty() && !fs.SyncVolume(root)) {
            roundsSynced = false;
            break;
        }
        for (crypto::FileChange* c : rounds[round]) {
            uint64_t dropped = 0;
            switch (crypto::Settle(*c, &dropped)) {
                case crypto::Settled::Done:
                    ++report.settled;
                    if (dropped != 0) {
                        ++report.tailsDropped;
                        log.Append(
                            c->from + L" 末尾多出的 " + std::to_wstring(dropped) +
                            L" 字节（断电时磁盘留下的，或中断后写入的）不在上次操作的记录中，"
                            L"已按记录恢复该文件，这些字节没有保留。");
                    }
                    break;
                case crypto::Settled::LeftAlone:
                    ++report.leftAlone;
                    log.Append(c->from + L" 与上次操作的记录不符，已原样保留（包括" +
                               plat::LeafName(c->to) + texts::kAnd +
                               plat::LeafName(c->temp.empty() ? c->from : c->temp) + L"）。");
                    break;
                case crypto::Settled::SameObject: {
                    ++report.leftAlone;
                    std::wstring a, b;
                    if (crypto::TwinNames(*c, &a, &b)) log.Append(SameObjectText(a, b));
                    break;
                }
                case crypto::Settled::Failed:
                    ++report.unsettled;
                    left.push_back(c);
                    log.Append(c->from + crypto::kReasonRestore);
                    break;
            }
        }
    }
    // What was settled is on the medium before the journal says so; when
    // the medium does not confirm it, the journal stays for the next run.
    if (!changes.empty() && (!roundsSynced || !fs.SyncVolume(root))) {
        log.Append(root + texts::kSyncFailedBecause);
        log.Append(log.TakeError());
        ++report.unsettled;
        return report;
    }

    const bool haveData = fs.IsDirectory(data);
    if (!haveData) {
        // The store was being made (nothing of the user's moved yet), or
        // being removed: either way only records of ours are left.
        if (report.unsettled == 0 && CheckLeftoversAreOurs(at, &report, log)) {
            RemoveStoreLeftovers(root, at.paramDir);
            (void)fs.RemoveDir(at.root);
            report.storeRemoved = true;
        }
        return report;
    }
    if (pass == JournalPass::NewStore) {
        // Finish hiding what the interrupted pass had not moved yet; the
        // records are in place, so no password is needed.
        CJiaMiWeiZhuang hide(ui, state, host);
        HideJob job;
        job.root = root;
        job.mode = PutMode::NewStore;
        job.storeReady = true;
        job.exePath = exePath;
        job.strength = FromJournalNumber(strength);
        (void)hide.Run(job);
        report.hidingFinished = true;
        if (strength > 0) pass = JournalPass::PendingStrength;
    }
    if ((pass == JournalPass::PendingStrength || pass == JournalPass::ImageOpen) && haveData) {
        report.pendingStrength = true;
        report.imageOpen = pass == JournalPass::ImageOpen;
        report.pendingStrengthKind = FromJournalNumber(strength);
        journal.SetPass(pass, FromJournalNumber(strength));
        if (!journal.Write(left)) report.unsettled += 1;
        return report;
    }
    if (pass == JournalPass::Decrypting) {
        report.decryptionUnfinished = true;
        journal.SetPass(pass, FromJournalNumber(strength));
        if (!journal.Write(left)) report.unsettled += 1;
        return report;
    }
    if (!left.empty()) {
        journal.SetPass(JournalPass::Files, store::Strength::Normal);
        (void)journal.Write(left);
        return report;
    }
    if (!journal.Remove()) ++report.unsettled;
    return report;
}

// ---------------------------------------------------------------- new store

bool CreateNewStore(const std::wstring& root, const std::wstring& password,
                    const std::wstring& mail, store::Strength strength, PassLog& log,
                    PassState& state, const std::string& secureHeader) {
    plat::FileSystem& fs = plat::Fs();
    // A new store always takes the current form.
    const store::Location at = store::CurrentForm(root);
    const std::wstring& storeRoot = at.root;
    const std::wstring& param = at.paramDir;
    const std::wstring& data = at.dataDir;
    if (root.empty() || fs.Exists(data)) {
        log.Append(texts::kMakeStoreFailed);
        return false;
    }
    const bool hadStoreRoot = fs.IsDirectory(storeRoot);
    const bool hadParam = fs.IsDirectory(param);
    auto undo = [&](const std::wstring& line) {
        const uint32_t code = plat::LastError();
        log.Append(line);
        if (code != 0) log.Append(ErrorCodeText(code));
        store::DeleteStoreMetadata(param);
        (void)fs.DeleteFile(plat::JoinPath(param, store::kPasswordRecord) + L".tmp");
        (void)fs.DeleteFile(plat::JoinPath(param, kJournalName));
        if (!hadParam) (void)fs.RemoveDir(param);
        if (!hadStoreRoot) (void)fs.RemoveDir(storeRoot);
        return false;
    };
    if ((!hadStoreRoot && !fs.CreateDir(storeRoot)) || (!hadParam && !fs.CreateDir(param)))
        return undo(texts::kMakeStoreFailed);
    const uint32_t a = fs.GetAttributes(storeRoot);
    if (a != plat::kInvalidAttributes)
        (void)fs.SetAttributes(storeRoot, a | plat::kAttrHidden | plat::kAttrSystem);

    PassJournal journal(root, data, param);
    journal.ReportTo(state, log);
    journal.SetPass(JournalPass::NewStore, strength);
    if (!journal.Write({})) return undo(texts::kMakeStoreFailed);
    if (strength == store::Strength::Secure) {
        // No password and nothing quick to test one: the header only.
        if (secureHeader.empty() || !store::WriteSecureStoreRecords(root, secureHeader))
            return undo(plat::JoinPath(param, store::kSecureHeaderRecord) +
                        texts::kWriteFailedBecause);
    } else if (!store::WriteStoreMetadata(root, password, mail, strength)) {
        return undo(plat::JoinPath(param, store::kPasswordRecord) + L",写密码记录失败，原因如下：");
    }
    if (store::EncryptsContent(strength) && !crypto::SealPasswordRecord(param, password))
        return undo(plat::JoinPath(param, store::kPasswordRecord) + texts::kEncryptFailedBecause);
    // The records must be on the medium before the folder counts as encrypted.
    if (!MakeDurable(param, state, log)) return undo(texts::kMakeStoreFailed);
    if (!fs.CreateDir(data)) return undo(texts::kMakeStoreFailed);
    // The data folder is on the medium before anything moves into it or the
    // folder is decorated: a cut then finds a store to finish, never
    // decorations around a folder that does not count as encrypted.
    if (!MakeDurable(param, state, log)) {
        (void)fs.RemoveDir(data);
        return undo(texts::kMakeStoreFailed);
    }
    return true;
}

}  // namespace engine

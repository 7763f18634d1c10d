#include "engine/engine.h"

#include <algorithm>

#include "crypto/records.h"
#include "engine/detail/copy_temps.h"
#include "engine/detail/hide_pass.h"
#include "engine/detail/medium.h"
#include "engine/detail/naming.h"
#include "engine/detail/pass_journal.h"
#include "engine/detail/recovery_guard.h"
#include "engine/detail/restore_pass.h"
#include "engine/detail/secure_pass.h"
#include "engine/detail/store_reader.h"
#include "engine/detail/strength_pass.h"
#include "engine/pass_texts.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"

namespace engine {

namespace {

const plat::Secret& NoSecret() {
    static const plat::Secret none;
    return none;
}

}  // namespace

PassContext::PassContext(Host host, std::wstring folder, PassUi& ui, PassState& state)
    : PassContext(std::move(host), std::move(folder), NoSecret(), ui, state) {}

PassContext::PassContext(Host host, std::wstring folder, const plat::Secret& secret, PassUi& ui,
                         PassState& state)
    : host(std::move(host)),
      folder(std::move(folder)),
      secret(secret),
      ui(ui),
      state(state),
      programPath(this->host.programPath) {}

namespace {

// Says what the pass is, for the display (PassState::announcements): from the
// door's own inputs, before the pass does anything that takes time.
void Announce(PassState& st, int kind, int operation) {
    st.kind = kind;
    st.operation = operation;
    ++st.announcements;
}

// The operation a decryption in `mode` shows when its caller named none:
// image use for Image, a full decryption out of the whole store, else the
// browse window's.
int DecryptOperation(DecryptMode mode, const DecryptOptions& options) {
    if (options.operation >= 0) return options.operation;
    return mode == DecryptMode::Image ? kOpImageDecrypt
           : mode == DecryptMode::OutOfStore && options.items.empty() &&
                   options.destination.empty() && options.subPath.empty()
               ? kOpFullDecrypt
               : kOpBrowse;
}

}  // namespace

PassSummary& PassSummary::operator+=(const PassSummary& o) {
    started = started || o.started;
    if (refused == Refusal::None) refused = o.refused;
    total += o.total;
    handled += o.handled;
    moved += o.moved;
    moveFailed += o.moveFailed;
    strengthDone += o.strengthDone;
    strengthPlain += o.strengthPlain;
    strengthSkipped += o.strengthSkipped;
    renamed += o.renamed;
    keptOut += o.keptOut;
    notOurFormat += o.notOurFormat;
    cancelled = cancelled || o.cancelled;
    storeVisible = storeVisible || o.storeVisible;
    notDurable = notDurable || o.notDurable;
    broken = broken || o.broken;
    return *this;
}

PassSummary SummaryOf(const PassState& st, bool started) {
    PassSummary s;
    s.started = started;
    s.total = st.total;
    s.handled = st.handled;
    s.moved = st.moved;
    s.moveFailed = st.moveFailed;
    s.strengthDone = st.strengthDone;
    s.strengthPlain = st.strengthPlain;
    s.strengthSkipped = st.strengthSkipped;
    s.renamed = st.renamed;
    s.keptOut = st.keptOut;
    s.notOurFormat = st.notOurFormat;
    s.storeVisible = st.marksError != 0;
    s.notDurable = st.syncError != 0;
    s.cancelled = st.cancelRequested;
    s.broken = st.broken;
    return s;
}

namespace {

// A pass that did not start, and why.
PassSummary NotStarted(const PassState& st, PassSummary::Refusal why) {
    PassSummary s = SummaryOf(st, false);
    s.refused = why;
    return s;
}

// What a door whose pass may not have started returns.
PassSummary Ended(const PassState& st, bool started) {
    return started ? SummaryOf(st, true) : NotStarted(st, PassSummary::Refusal::Store);
}

// A store that did not open for a pass: told why (there is none, its
// folders are not safe to touch, or `passwordText` for a refused password);
// nothing started.
PassSummary RefuseUnopened(const PassContext& ctx, const OpenedStore& store,
                           const wchar_t* passwordText) {
    PassSummary::Refusal why = PassSummary::Refusal::Store;
    if (store.verdict == StoreVerdict::Damaged) {
        ctx.ui.ShowMessage(UnsafeStoreText(ctx.folder, store.unsafe), MessageIcon::Error);
    } else if (store.verdict == StoreVerdict::Unreadable) {
        ctx.ui.ShowMessage(store.problem, MessageIcon::Error);
    } else if (store.kind == store::Strength::Secure) {
        ctx.ui.ShowMessage(texts::kSecurePasswordWrong, MessageIcon::Error);
        why = PassSummary::Refusal::Password;
    } else if (!store.where.found) {
        ctx.ui.ShowMessage(NoStoreText(ctx.folder), MessageIcon::Error);
    } else {
        ctx.ui.ShowMessage(passwordText, MessageIcon::Error);
        why = PassSummary::Refusal::Password;
    }
    ctx.state.done = true;
    return NotStarted(ctx.state, why);
}

// A strength store refused the password: nothing started.
PassSummary RefuseStrengthPassword(const PassContext& ctx) {
    ctx.ui.ShowMessage(crypto::kMsgStrengthPasswordWrong, MessageIcon::Error);
    ctx.state.done = true;
    return NotStarted(ctx.state, PassSummary::Refusal::Password);
}

// What a secure store cannot do yet (the drive letter, the browse window's
// single items, putting files in): told, nothing started.
PassSummary RefuseSecureUse(const PassContext& ctx) {
    ctx.ui.ShowMessage(texts::kSecureUseNotAvailable, MessageIcon::Exclamation);
    ctx.state.done = true;
    return NotStarted(ctx.state, PassSummary::Refusal::Store);
}

// A write-protected medium, or one with less than `need` bytes free: told,
// nothing started.
bool MediumRefused(const std::wstring& folder, uint64_t need, const PassContext& ctx) {
    const std::wstring why = MediumRefusal(folder, need);
    if (why.empty()) return false;
    ctx.ui.ShowMessage(why, MessageIcon::Exclamation);
    ctx.state.done = true;
    return true;
}

// What a strength pass over `dir` needs free: the highest strength rewrites
// each file through a whole copy.
uint64_t StrengthNeed(store::Strength kind, const std::wstring& dir) {
    return kPassReserveBytes + (kind == store::Strength::Highest || kind == store::Strength::Secure
                                    ? LargestFileBelow(dir)
                                    : 0);
}

}  // namespace

namespace {

// Unwraps a secure store's key with the password: the one slow derivation
// of the open, after which the passes use the keys it gives.
void OpenSecureStore(OpenedStore& s, const plat::Secret& password) {
    namespace secure = crypto::secure;
    std::string bytes;
    secure::StoreHeader header;
    secure::HeaderParse parsed = secure::HeaderParse::NotAHeader;
    if (plat::ReadSmallFile(plat::JoinPath(s.where.paramDir, store::kSecureHeaderRecord), 4096,
                            &bytes))
        parsed = secure::ParseHeader(bytes, &header);
    if (parsed != secure::HeaderParse::Ok) {
        s.verdict = StoreVerdict::Unreadable;
        s.problem = parsed == secure::HeaderParse::NewerVersion ? texts::kSecureHeaderNewer
                                                                : texts::kSecureHeaderMissing;
        return;
    }
    plat::Secret storeKey;
    const secure::Unlock u = secure::OpenWithPassword(header, password, &storeKey);
    auto keys = std::make_shared<secure::StoreKeys>();
    if (u == secure::Unlock::Opened && secure::DeriveStoreKeys(storeKey, keys.get())) {
        s.secureKeys = std::move(keys);
        s.verdict = StoreVerdict::Opened;
    } else if (u == secure::Unlock::Refused) {
        s.verdict = StoreVerdict::WrongPassword;
    } else {
        s.verdict = StoreVerdict::Unreadable;
        s.problem = texts::kSecureLibraryFailed;
    }
}

}  // namespace

std::wstring PasswordRefusalText(const OpenedStore& store, bool decrypting) {
    if (store.verdict == StoreVerdict::Unreadable) return store.problem;
    if (store.kind == store::Strength::Secure) return texts::kSecurePasswordWrong;
    if (store.kind == store::Strength::Normal) return texts::kPasswordWrong;
    return decrypting ? crypto::kMsgStrengthPasswordWrong : texts::kPasswordWrong;
}

OpenedStore FindStore(const std::wstring& folder) {
    OpenedStore s;
    s.unsafe = UnsafeStoreFolder(folder);
    if (!s.unsafe.empty()) {
        s.verdict = StoreVerdict::Damaged;
        return s;
    }
    s.where = store::Locate(folder);
    if (!s.where.found) return s;
    s.records = crypto::ReadStoreRecords(s.where.paramDir, s.where.Earlier(), false);
    s.kind = s.records.kind;
    s.legacyHash = s.records.legacyHash;
    s.verdict = StoreVerdict::WrongPassword;
    return s;
}

void CheckStorePassword(OpenedStore& s, const plat::Secret& password, OpenMode mode) {
    if (!s.where.found || s.verdict == StoreVerdict::Damaged) return;
    const std::wstring& param = s.where.paramDir;
    const std::wstring& typed = password.Text();
    s.verdict = StoreVerdict::WrongPassword;
    if (s.kind == store::Strength::Normal) {
        // A normal store has no sealed record: an empty or missing password
        // record takes any password. The secondary password counts only
        // where the store's own does not.
        const crypto::NormalMatch m = crypto::MatchNormalPassword(s.records, typed);
        if (m == crypto::NormalMatch::ResetPassword)
            s.verdict = StoreVerdict::ResetPassword;
        else if (crypto::Accepted(m))
            s.verdict = StoreVerdict::Opened;
        else if (crypto::CheckSecondaryPassword(s.records, typed))
            s.verdict = StoreVerdict::SecondaryPassword;
    } else if (s.kind == store::Strength::Secure) {
        OpenSecureStore(s, password);
    } else if (crypto::CheckStrengthPassword(param, typed, s.legacyHash)) {
        s.verdict = StoreVerdict::Opened;
    }
    if (mode != OpenMode::ForPasses || !s.Opened()) return;
    // Opening a store brings earlier record names up to date, and a reset
    // password becomes the store's password; only once it was accepted.
    store::MigrateMetadataNames(param);
    if (s.verdict == StoreVerdict::ResetPassword)
        (void)crypto::AdoptResetPassword(s.records, param, typed);
}

OpenedStore OpenStore(const std::wstring& folder, const plat::Secret& password, OpenMode mode) {
    OpenedStore s = FindStore(folder);
    CheckStorePassword(s, password, mode);
    return s;
}

PassSummary EncryptFolder(const PassContext& ctx) {
    // Below the folder nothing is reached through a link, even one put
    // there while the pass runs.
    const auto pin = plat::PinFolder(ctx.folder);
    PassState& st = ctx.state;
    st.Reset();
    Announce(st, KindOnDisplay(ctx.strength, false), kOpEncrypt);
    if (MediumRefused(ctx.folder,
                      EncryptionNeed(ctx.folder, ctx.strength == store::Strength::Highest ||
                                                     ctx.strength == store::Strength::Secure),
                      ctx))
        return NotStarted(st, PassSummary::Refusal::Medium);
    bool started;
    if (ctx.strength == store::Strength::Secure) {
        started = EncryptIntoNewSecureStore(ctx);
    } else if (store::EncryptsContent(ctx.strength)) {
        StrengthEncryption pass(ctx.ui, st, ctx.host);
        StrengthJob job;
        job.root = ctx.folder;
        job.password = ctx.secret;
        job.mail = ctx.mail;
        job.strength = ctx.strength;
        job.exePath = ctx.programPath;
        job.mode = PutMode::NewStore;
        started = pass.Run(job);
        job.password.Clear();
    } else {
        CJiaMiWeiZhuang pass(ctx.ui, st, ctx.host);
        HideJob job;
        job.root = ctx.folder;
        job.password = ctx.secret;
        job.mail = ctx.mail;
        job.strength = store::Strength::Normal;
        job.exePath = ctx.programPath;
        job.mode = PutMode::NewStore;
        started = pass.Run(job);
        job.password.Clear();
    }
    return Ended(st, started);
}

PassSummary PutIntoStore(const PassContext& ctx, const PutInOptions& options) {
    const auto pin = plat::PinFolder(ctx.folder);
    PassState& st = ctx.state;
    st.Reset();
    Announce(st, KindOnDisplay(ctx.strength, false), kOpBrowse);
    if (ctx.strength == store::Strength::Secure) return RefuseSecureUse(ctx);
    // Both jobs take the same description; only the name of the mode differs.
    auto describe = [&](auto& job) {
        job.root = options.from;
        job.items = options.items;
        job.password = ctx.secret;
        job.mail = ctx.mail;
        job.strength = ctx.strength;
        job.storeFolder = ctx.folder;
        if (!options.workingCopies) job.subPath = options.subPath;
    };
    const PutMode mode = options.workingCopies ? PutMode::FromWorkingArea : PutMode::AddToStore;
    bool started;
    if (store::EncryptsContent(ctx.strength)) {
        StrengthEncryption pass(ctx.ui, st, ctx.host);
        StrengthJob job;
        describe(job);
        job.mode = mode;
        started = pass.Run(job);
    } else {
        CJiaMiWeiZhuang pass(ctx.ui, st, ctx.host);
        HideJob job;
        describe(job);
        job.mode = mode;
        started = pass.Run(job);
    }
    return Ended(st, started);
}

PassSummary RestoreFolder(const PassContext& ctx) {
    const auto pin = plat::PinFolder(ctx.folder);
    PassState& st = ctx.state;
    st.Reset();
    Announce(st, kKindNormalDecrypt, kOpFullDecrypt);
    const OpenedStore store = OpenStore(ctx.folder, ctx.secret);
    if (!store.Opened()) return RefuseUnopened(ctx, store, texts::kPasswordWrong);
    if (MediumRefused(ctx.folder, kPassReserveBytes, ctx))
        return NotStarted(st, PassSummary::Refusal::Medium);
    RestorePass pass(ctx.ui, st, ctx.host);
    pass.SetFolder(ctx.folder, store.where.dataDir, store.where.paramDir);
    pass.Run();
    return SummaryOf(st, true);
}

PassSummary DecryptStore(const PassContext& ctx, DecryptMode mode, const DecryptOptions& options) {
    const std::wstring& folder = ctx.folder;
    const auto pin = plat::PinFolder(folder);
    PassState& st = ctx.state;
    st.Reset();
    const OpenedStore store = OpenStore(folder, ctx.secret);
    const store::Strength kind = store.kind;
    const int op = DecryptOperation(mode, options);
    Announce(st, KindOnDisplay(store::ContentStrength(kind), true), op);
    if (!store.Opened()) return RefuseUnopened(ctx, store, crypto::kMsgStrengthPasswordWrong);
    if (kind == store::Strength::Secure) {
        if (op != kOpFullDecrypt) return RefuseSecureUse(ctx);
        if (MediumRefused(folder, StrengthNeed(kind, store.where.dataDir), ctx))
            return NotStarted(st, PassSummary::Refusal::Medium);
        DecryptSecureStoreFully(store, ctx);
        return SummaryOf(st, true);
    }
    const std::wstring& data = store.where.dataDir;
    // Copies (to a destination or the working area) are written whole where
    // they go; everything else is decrypted in the store first, and only
    // what this pass takes is walked: the browse window opens one file at a
    // time and must not walk the whole store for it.
    if (mode == DecryptMode::Copies && !options.destination.empty() &&
        MediumRefused(options.destination, kPassReserveBytes, ctx))
        return NotStarted(st, PassSummary::Refusal::Medium);
    uint64_t need = kPassReserveBytes;
    if (mode != DecryptMode::Copies) {
        const std::wstring base =
            options.subPath.empty() ? data : plat::JoinPath(data, options.subPath);
        if (options.items.empty()) need = StrengthNeed(kind, base);
        for (const auto& item : options.items)
            need = std::max(need, StrengthNeed(kind, plat::JoinPath(base, item)));
    }
    if (MediumRefused(folder, need, ctx)) return NotStarted(st, PassSummary::Refusal::Medium);
    StrengthDecryption pass(ctx.ui, st, ctx.host);
    DecryptJob job;
    job.root = folder;
    job.items = options.items;
    job.password = ctx.secret;
    job.destination = options.destination;
    job.mode = mode;
    job.subPath = options.subPath;
    job.legacyHash = store.legacyHash;
    job.full = op == kOpFullDecrypt;
    job.dataFolder = store.where.dataDir;
    job.paramFolder = store.where.paramDir;
    (void)pass.Run(job);
    job.password.Clear();
    return SummaryOf(st, true);
}

PassSummary DecryptFolder(const PassContext& ctx) {
    if (FindStore(ctx.folder).kind == store::Strength::Normal) return RestoreFolder(ctx);
    return DecryptStore(ctx, DecryptMode::OutOfStore);
}

RecoveryReport Recover(const PassContext& ctx) {
    const std::wstring& folder = ctx.folder;
    PassLog log(ctx.host.LogPath());
    RecoveryReport report;
    report.unsafeFolder = UnsafeStoreFolder(folder);
    if (!report.unsafeFolder.empty()) {
        log.Append(UnsafeStoreText(folder, report.unsafeFolder));
        return report;
    }
    const auto pin = plat::PinFolder(folder);
    report = RecoverFolder(folder, ctx.programPath, ctx.ui, ctx.host, log, ctx.state);
    // Working files a killed copy left outside the folder.
    report.settled += RemoveCopyTemps(folder, log);
    return report;
}

namespace {

// Content encryption of what is plain in an existing strength store, with
// the store's own kind. `resume`: an encryption interrupted after its store
// was made; otherwise the store after image use.
PassSummary EncryptStoreAgain(const PassContext& ctx, bool resume) {
    const std::wstring& folder = ctx.folder;
    const auto pin = plat::PinFolder(folder);
    PassState& st = ctx.state;
    st.Reset();
    const OpenedStore store = OpenStore(folder, ctx.secret);
    const store::Strength kind = store.kind;
    Announce(st, KindOnDisplay(store::ContentStrength(kind), false),
             resume ? kOpEncrypt : kOpImageDecrypt);
    if (!store.Opened()) return RefuseUnopened(ctx, store, crypto::kMsgStrengthPasswordWrong);
    if (kind == store::Strength::Normal) return RefuseStrengthPassword(ctx);
    // Encrypting again what lies plain is never put off for want of room:
    // every file it manages is one fewer left plain. Only a medium that
    // takes no writes at all is told up front.
    if (MediumRefused(folder, 0, ctx)) return NotStarted(st, PassSummary::Refusal::Medium);
    if (kind == store::Strength::Secure) {
        EncryptSecureStore(store, ctx, resume);
        return SummaryOf(st, true);
    }
    StrengthEncryption pass(ctx.ui, st, ctx.host);
    StrengthJob job = ReEncryptJob(folder, ctx.secret, kind);
    job.resume = resume;
    const bool started = pass.Run(job);
    job.password.Clear();
    return Ended(st, started);
}

}  // namespace

PassSummary ResumeEncryption(const PassContext& ctx) {
    return EncryptStoreAgain(ctx, true);
}

StrengthJob ReEncryptJob(const std::wstring& folder, const plat::Secret& password,
                         store::Strength kind) {
    StrengthJob job;
    job.root = folder;
    job.password = password;
    job.mail = FindStore(folder).records.mail;
    job.strength = store::ContentStrength(kind);
    job.mode = PutMode::NewStore;
    job.moveIn = false;  // everything is in the store already
    return job;
}

PassSummary ReEncryptAfterImage(const PassContext& ctx) {
    return EncryptStoreAgain(ctx, false);
}

PassSummary RestoreOpenedStore(const OpenedStore& store, const PassContext& ctx) {
    Announce(ctx.state, kKindNormalDecrypt, kOpFullDecrypt);
    RestorePass pass(ctx.ui, ctx.state, ctx.host);
    pass.SetFolder(store.where.folder, store.where.dataDir, store.where.paramDir);
    pass.Run();
    return SummaryOf(ctx.state, true);
}

PassSummary DecryptOpenedStore(const OpenedStore& store, const PassContext& ctx, DecryptMode mode,
                               const DecryptOptions& options) {
    const int op = DecryptOperation(mode, options);
    Announce(ctx.state, KindOnDisplay(store.kind, true), op);
    if (store.kind == store::Strength::Secure) {
        if (op != kOpFullDecrypt || !store.secureKeys) return RefuseSecureUse(ctx);
        DecryptSecureStoreFully(store, ctx);
        return SummaryOf(ctx.state, true);
    }
    DecryptJob job;
    job.root = store.where.folder;
    job.items = options.items;
    job.password = ctx.secret;
    job.destination = options.destination;
    job.mode = mode;
    job.subPath = options.subPath;
    job.full = op == kOpFullDecrypt;
    job.legacyHash = store.legacyHash;
    job.dataFolder = store.where.dataDir;
    job.paramFolder = store.where.paramDir;
    StrengthDecryption pass(ctx.ui, ctx.state, ctx.host);
    (void)pass.Run(job);
    job.password.Clear();
    return SummaryOf(ctx.state, true);
}

bool InterruptedPassLeft(const store::Location& where) {
    PassJournal journal(where.folder, where.dataDir, where.paramDir);
    return plat::Fs().Exists(journal.Path()) || plat::Fs().Exists(journal.NextPath());
}

bool MarkPendingStrength(const std::wstring& folder, store::Strength kind) {
    PassJournal journal(folder);
    journal.SetPass(JournalPass::PendingStrength, kind);
    return journal.Write({});
}

std::unique_ptr<StoreView> OpenStoreView(const std::wstring& dataFolder,
                                         std::shared_ptr<const crypto::FileKeys> keys) {
    return std::make_unique<StoreReader>(dataFolder, std::move(keys));
}

std::wstring StorePartsRemoved(const std::wstring& path) {
    return store::DataPartsRemoved(path);
}

}  // namespace engine

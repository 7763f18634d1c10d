#include "cli/commands.h"

#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <utility>

#include "app/encrypt_checks.h"
#include "app/globals.h"
#include "app/settings_keys.h"
#include "app/shared_texts.h"
#include "app/startup.h"
#include "cli/cli_texts.h"
#include "cli/console.h"
#include "cli/listing.h"
#include "cli/mount_fuse.h"
#include "cli/progress.h"
#include "cli/store_view.h"
#include "crypto/content_cipher.h"
#include "crypto/digest.h"
#include "crypto/records.h"
#include "crypto/recovery_key.h"
#include "engine/engine.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "store/layout.h"

namespace cli {

namespace {

// Quotes a path the way every message names it.
std::wstring Q(const std::wstring& path) {
    return L"“" + path + L"”";
}

// `text` ended by exactly one full stop: the system's error texts carry
// their own.
std::wstring Sentence(const std::wstring& text) {
    std::wstring t = plat::Trim(text);
    if (t.empty() || t.back() == L'。' || t.back() == L'.') return t;
    return t + L"。";
}

std::wstring NoCr(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text)
        if (c != L'\r') out += c;
    return out;
}

// The folder this command works on: locked for the whole run (one pass per
// folder at a time, across processes), and what an interrupted pass left
// there settled before anything else.
struct FolderSession {
    std::wstring folder;
    std::unique_ptr<plat::FolderLock> lock;
    // Below the folder nothing is reached through a link (plat::PinFolder).
    std::unique_ptr<plat::FolderPin> pin;
    bool busy = false;  // another run holds the folder (read-only commands go on)
    engine::RecoveryReport report;
};

FolderSession& Session() {
    static FolderSession session;
    return session;
}

std::wstring BusyText(const std::wstring& folder);

bool LockAndSettle(const std::wstring& folder, bool readOnly, int* exitCode);

// A folder argument that must be an existing folder.
bool ResolveFolder(const std::wstring& arg, std::wstring* folder, int* exitCode) {
    if (arg.empty()) {
        *exitCode = Refuse(L"没有给出文件夹。请给出文件夹的路径。");
        return false;
    }
    *folder = AbsolutePath(arg);
    const uint32_t a = plat::Fs().GetAttributes(*folder);
    if (a == plat::kInvalidAttributes) {
        *exitCode = Refuse(L"找不到文件夹" + Q(*folder) + texts::kCheckPath);
        return false;
    }
    if (!(a & plat::kAttrDirectory)) {
        *exitCode = Refuse(Q(*folder) + L"是一个文件，不是文件夹。请给出它所在的文件夹。");
        return false;
    }
    return true;
}

std::wstring BusyText(const std::wstring& folder) {
    return app::texts::kFolder + Q(folder) + L"：" + app::texts::kFolderBusy;
}

bool LockAndSettle(const std::wstring& folder, bool readOnly, int* exitCode) {
    FolderSession& s = Session();
    if (s.lock && plat::EqualsNoCase(s.folder, folder)) return true;
    // Before anything is read: a store folder leading elsewhere would have
    // recovery and every pass work on what it leads to.
    const std::wstring unsafe = engine::UnsafeStoreFolder(folder);
    if (!unsafe.empty()) {
        *exitCode = Refuse(engine::UnsafeStoreText(folder, unsafe));
        return false;
    }
    s.pin = plat::PinFolder(folder);
    uint32_t error = 0;
    s.folder = folder;
    s.lock = plat::TryLockFolder(folder, &error);
    if (!s.lock) {
        if (error == plat::kErrSharingViolation) {
            s.busy = true;
            if (readOnly) return true;
            *exitCode = Refuse(BusyText(folder));
            return false;
        }
        // A folder that cannot be locked (a file system without locks):
        // go on, as nothing else could lock it either.
    }
    ConsoleUi ui;
    engine::PassState state;
    engine::PassContext ctx(app::PassHost(), folder, ui, state);
    ctx.programPath = FindWindowsProgram(plat::ModulePath());
    s.report = engine::Recover(ctx);
    const engine::RecoveryReport& r = s.report;
    if (r.settled || r.storeRemoved || r.hidingFinished)
        Con().Err(app::texts::kFolder + Q(folder) + L"：上次中断的操作已经处理完毕。\n");
    if (!r.setAside.empty())
        Con().Err(app::texts::kFolder + Q(folder) +
                  L"：上次操作的记录不完整或不属于这个文件夹，没有使用，已另存为" + Q(r.setAside) +
                  L"。\n");
    if (r.leftAlone)
        Con().Err(app::texts::kFolder + Q(folder) + texts::kFolderHas +
                  std::to_wstring(r.leftAlone) + L"个文件与上次操作的记录不符，已原样保留，详见 " +
                  app::LogPath() + L"。\n");
    if (r.tailsDropped)
        Con().Err(app::texts::kFolder + Q(folder) + texts::kFolderHas +
                  std::to_wstring(r.tailsDropped) +
                  L"个文件末尾多出的字节不在上次操作的记录中，已按记录恢复，详见 " +
                  app::LogPath() + L"。\n");
    if (r.decryptionUnfinished)
        Con().Err(app::texts::kFolder + Q(folder) +
                  L"：上次的完全解密没有完成，存储中已有解密的文件。请再次运行 ulxjm decrypt "
                  L"完成解密。\n");
    if (r.imageOpen)
        Con().Err(app::texts::kFolder + Q(folder) +
                  L"：上次映像解密没有正常结束，存储中的文件还没有重新加密。请运行 ulxjm encrypt "
                  L"并输入原来的密码重新加密。\n");
    else if (r.pendingStrength)
        Con().Err(app::texts::kFolder + Q(folder) +
                  L"：上次的加密没有完成，存储中还有文件没有强度加密。请再次运行 ulxjm encrypt "
                  L"并输入原来的密码完成加密。\n");
    if (!r.ok()) {
        Con().Err(L"ulxjm: 文件夹" + Q(folder) + L"中有上次中断的操作没能恢复，详见 " +
                  app::LogPath() + L"。\n");
        if (!readOnly) {
            *exitCode = kExitFailures;
            return false;
        }
    }
    return true;
}

bool Confirm(const Options& o, const std::wstring& question) {
    Console& con = Con();
    if (o.yes) {
        con.Err(NoCr(question) + L"\n（--yes：继续）\n");
        return true;
    }
    std::wstring answer;
    if (!con.ReadAnswer(NoCr(question) + L" [y/N] ", &answer)) return false;
    answer = plat::Trim(answer);
    return plat::EqualsNoCase(answer, L"y") || plat::EqualsNoCase(answer, L"yes") ||
           answer == L"是";
}

// Reads a password straight into the secret that holds it from then on:
// one line of standard input with --password-stdin, otherwise the hidden
// prompt, twice when `twice`.
bool ReadPassword(const Options& o, bool twice, const std::wstring& label, plat::Secret* out,
                  int* exitCode) {
    Console& con = Con();
    if (o.passwordStdin) {
        if (!con.ReadStdinSecret(out)) {
            *exitCode =
                Refuse(L"标准输入中没有密码。--password-stdin 需要在标准输入的第一行给出密码。");
            return false;
        }
    } else {
        if (!con.ReadSecret(label, out)) {
            *exitCode =
                Refuse(L"无法读取密码：没有可用的终端。请用 --password-stdin 从标准输入给出密码。");
            return false;
        }
        if (twice && !out->empty()) {
            plat::Secret again;
            if (!con.ReadSecret(L"确认密码:", &again) || again.Text() != out->Text()) {
                out->Clear();
                *exitCode = Refuse(app::texts::kPasswordsDiffer);
                return false;
            }
        }
    }
    if (out->empty()) {
        *exitCode = Refuse(app::texts::kEmptyPassword);
        return false;
    }
    return true;
}

// A protected folder opened with its password, as the decrypt window opens it.
struct OpenedFolder {
    engine::OpenedStore store;
    plat::Secret password;
};

std::wstring NoStoreText(const std::wstring& folder) {
    return engine::NoStoreText(folder);
}

bool FindStoreOrRefuse(const std::wstring& folder, store::Location* loc, int* exitCode) {
    *loc = store::Locate(folder);
    if (loc->found) return true;
    *exitCode = Refuse(NoStoreText(folder));
    return false;
}

// What the command does not do yet with a secure store: it is refused
// before anything is read or asked (only encrypt, decrypt and status are
// built for that kind).
bool SecureStoreRefused(const std::wstring& folder, int* exitCode) {
    if (engine::FindStore(folder).kind != store::Strength::Secure) return false;
    *exitCode = Refuse(app::texts::kFolder + Q(folder) + L"：" + texts::kSecureOnlyDecrypt);
    return true;
}

// A store found and its records read, before its password is asked for;
// false (refused) for a folder without one or with an unsafe store folder.
bool FindOpenableStore(const std::wstring& folder, engine::OpenedStore* s, int* exitCode) {
    *s = engine::FindStore(folder);
    if (s->verdict == engine::StoreVerdict::Damaged)
        *exitCode = Refuse(engine::UnsafeStoreText(folder, s->unsafe));
    else if (!s->where.found)
        *exitCode = Refuse(NoStoreText(folder));
    else
        return true;
    return false;
}

// A pass that writes is refused before the password when the medium holding
// `folder` is read-only or has less than `need` bytes free.
bool MediumTakes(const std::wstring& folder, uint64_t need, int* exitCode) {
    const std::wstring why = engine::MediumRefusal(folder, need);
    if (why.empty()) return true;
    *exitCode = Refuse(why);
    return false;
}

// What a pass on an opened store needs free on the folder's medium, by the
// store's kind; null for commands that write nothing there.
using NeedOf = std::function<uint64_t(const store::Location&, store::Strength kind)>;

// `decrypts`: the command decrypts files, and a refused password says that
// this decryption failed; others (verify, add) only say it is wrong. `need`:
// see NeedOf.
// The refusal of a password the store did not open with.
std::wstring PasswordRefusal(const std::wstring& folder, const engine::OpenedStore& s,
                             bool decrypts) {
    if (s.verdict == engine::StoreVerdict::SecondaryPassword)
        return app::texts::kFolder + Q(folder) + L"：" + NoCr(crypto::kMsgSecondaryPasswordUse) +
               L" 请输入文件夹的密码。";
    if (s.kind == store::Strength::Normal)
        return app::texts::kFolder + Q(folder) + L"：输入的密码不正确。请检查密码后再试。";
    if (s.verdict == engine::StoreVerdict::Unreadable || s.kind == store::Strength::Secure)
        return app::texts::kFolder + Q(folder) + L"：" +
               NoCr(engine::PasswordRefusalText(s, decrypts));
    return app::texts::kFolder + Q(folder) + L"：" +
           (decrypts ? crypto::kMsgStrengthPasswordWrong : texts::kPasswordWrong) +
           texts::kCheckPasswordAgain;
}

bool OpenStore(const Options& o, OpenedFolder* s, int* exitCode, bool decrypts = true,
               const NeedOf& need = nullptr) {
    std::wstring folder;
    if (!ResolveFolder(o.folder, &folder, exitCode)) return false;
    if (!LockAndSettle(folder, false, exitCode)) return false;
    if (!FindOpenableStore(folder, &s->store, exitCode)) return false;
    if (need && !MediumTakes(folder, need(s->store.where, s->store.kind), exitCode)) return false;
    if (!ReadPassword(o, false, texts::kEnterPassword, &s->password, exitCode)) return false;
    // Accepted, the store's earlier record names are brought up to date and
    // a reset password becomes its password, as in the decrypt window.
    engine::CheckStorePassword(s->store, s->password);
    if (s->store.Opened()) return true;
    *exitCode = Refuse(PasswordRefusal(folder, s->store, decrypts));
    return false;
}

// The encrypt window's prompts on the terminal: a refusal is kept for the
// exit message, questions are asked (or answered by --yes).
class CommandPrompts final : public app::StartPrompts {
  public:
    CommandPrompts(const Options& o, const std::wstring& folder) : o_(o), folder_(folder) {}
    void Message(const std::wstring& text, app::Icon) override {
        refusal = Q(folder_) + L"：" + text;
    }
    bool AskYesNo(const std::wstring& text) override {
        if (Confirm(o_, Q(folder_) + L"：" + text)) return true;
        refusal =
            Q(folder_) + L"：" + text + L"\n没有加密" + Q(folder_) + L"。确定要加密时请加 --yes。";
        return false;
    }
    void FocusPassword() override {}

    std::wstring refusal;

  private:
    const Options& o_;
    std::wstring folder_;
};

// The folder the system calls its own: the parent of the system folder
// ("C:\Windows" beside "C:\Windows\system32"; "/usr" on posix).
std::wstring WindowsDir() {
    const std::wstring system = plat::WithoutSep(plat::SystemDir());
    const std::wstring parent = plat::ParentWithSep(system);
    return parent.empty() ? L"" : plat::WithoutSep(parent);
}

void StartLog() {
    // The log holds only the latest operation, as after every start.
    const std::wstring log = app::LogPath();
    if (!log.empty()) (void)plat::Fs().DeleteFile(log);
}

}  // namespace

int Refuse(const std::wstring& message) {
    Con().Err(L"ulxjm: " + NoCr(message) + L"\n");
    return kExitRefused;
}

void InitGlobals() {
    app::AppGlobals& g = app::Globals();
    std::wstring text;
    (void)app::GetOsVersionText(g, plat::GetOsVersion(), &text);
    g.ModulePath.clear();  // the program placed into folders is the Windows one, see encrypt
    g.SystemDir = plat::SystemDir();
    g.LogFilePath = engine::DefaultLogPath();
}

std::wstring FindWindowsProgram(const std::wstring& selfPath) {
    plat::FileSystem& fs = plat::Fs();
    std::wstring dir = plat::WithoutSep(plat::ParentWithSep(selfPath));
    const std::wstring beside = plat::JoinPath(dir, store::kExeName);
    if (fs.IsFile(beside) && !plat::EqualsNoCase(beside, selfPath)) return beside;
    // An installed command keeps it in <prefix>/share/ulxjm.
    const std::wstring shared = plat::JoinPath(
        plat::WithoutSep(plat::ParentWithSep(dir)),
        std::wstring(L"share") + plat::kSep + L"ulxjm" + plat::kSep + store::kExeName);
    if (fs.IsFile(shared)) return shared;
    // build/<preset>/src/cli/ulxjm finds build/win/src/ui/ulxjm.exe.
    const std::wstring rel = std::wstring(L"win") + plat::kSep + L"src" + plat::kSep + L"ui" +
                             plat::kSep + store::kExeName;
    for (int up = 0; up < 4 && !dir.empty(); ++up) {
        dir = plat::WithoutSep(plat::ParentWithSep(dir));
        if (dir.empty()) break;
        const std::wstring candidate = plat::JoinPath(dir, rel);
        if (fs.IsFile(candidate)) return candidate;
    }
    return L"";
}

// ---------------------------------------------------------------- encrypt

int ResumeEncrypt(const Options& o, const std::wstring& folder);

int RunEncrypt(const Options& o) {
    int code = 0;
    std::wstring folder;
    if (!ResolveFolder(o.folder, &folder, &code)) return code;
    if (!LockAndSettle(folder, false, &code)) return code;

    store::Strength strength;
    if (o.strength == L"normal")
        strength = store::Strength::Normal;
    else if (o.strength == L"higher")
        strength = store::Strength::Higher;
    else if (o.strength == L"highest")
        strength = store::Strength::Highest;
    else if (o.strength == L"secure")
        strength = store::Strength::Secure;
    else
        return Refuse(L"未知的强度" + Q(o.strength) +
                      L"。请用 normal、higher、highest 或 secure。");
    const bool content = strength != store::Strength::Normal;
    if (o.secondPassword && content)
        return Refuse(NoCr(crypto::kMsgSecondaryPasswordUse) +
                      L" 请去掉 --second-password 或用 normal。");

    std::wstring exe;
    // The program may be reached through a link (an installed copy, say):
    // the copy placed into the folder is made from where the link leads.
    if (!o.exe.empty()) {
        exe = plat::FollowLink(AbsolutePath(o.exe));
        if (!plat::Fs().IsFile(exe))
            return Refuse(L"找不到 --exe 指定的程序" + Q(exe) +
                          L"。请给出 Windows 版 ulxjm.exe 的路径。");
    } else {
        exe = FindWindowsProgram(plat::ModulePath());
        if (!exe.empty()) exe = plat::FollowLink(exe);
    }

    // The encrypt window's checks, in its order.
    if (store::IsEncryptedFolder(folder)) {
        if (Session().report.pendingStrength) return ResumeEncrypt(o, folder);
        return Refuse(Q(folder) + L"：" + app::texts::kAlreadyEncrypted);
    }
    const std::wstring placed = plat::JoinPath(folder, store::kExeName);
    CommandPrompts prompts(o, folder);
    bool unhide = false;
    if (!app::CheckFolder(folder, app::SystemPlaces::Current(WindowsDir()), prompts, &unhide))
        return Refuse(prompts.refusal);
    // The highest and the secure strength write each file through a whole copy.
    if (!MediumTakes(folder,
                     engine::EncryptionNeed(folder, strength == store::Strength::Highest ||
                                                        strength == store::Strength::Secure),
                     &code))
        return code;

    plat::Secret secret, second;
    if (!ReadPassword(o, true, texts::kEnterPassword, &secret, &code)) return code;
    if (!app::CheckPasswords(secret, secret, content, prompts)) return Refuse(prompts.refusal);
    if (o.secondPassword) {
        bool ok = o.passwordStdin ? Con().ReadStdinSecret(&second)
                                  : Con().ReadSecret(L"二级密码:", &second);
        if (!ok || second.empty())
            return Refuse(L"没有读到二级密码。--second-password 需要再输入一行二级密码。");
        if (!plat::FitsAnsi(second.Text()))
            return Refuse(Q(folder) + L"：二级" + app::texts::kPasswordNotAnsi);
    }
    // Only now does anything change on disk.
    if (unhide && !app::Unhide(folder, prompts)) return Refuse(prompts.refusal);
    StartLog();
    std::wstring mail = o.mailGiven ? o.mail : app::Settings::MailAddress();

    ConsoleUi ui;
    plat::Secret recoveryKey;
    engine::PassSummary c = RunPass([&](engine::PassState& st) {
        engine::PassContext ctx(app::PassHost(), folder, secret, ui, st);
        ctx.strength = strength;
        ctx.mail = mail;
        ctx.recoveryKey = &recoveryKey;
        return engine::EncryptFolder(ctx);
    });
    secret.Clear();
    if (!recoveryKey.empty()) {
        // Shown once, here: the store keeps it only wrapped.
        Con().Out(texts::kRecoveryKeyIntro);
        Con().Out(crypto::secure::FormatRecoveryKey(recoveryKey).Text() + L"\n");
        recoveryKey.Clear();
    }
    const bool started = c.started;
    if (!started) {
        // Nothing was changed: the store was taken away again; so is the
        // hidden mark's change.
        if (unhide) {
            const uint32_t a = plat::Fs().GetAttributes(folder);
            (void)plat::Fs().SetAttributes(folder, a | uint32_t(plat::kAttrHidden));
        }
        std::wstring why;
        for (const auto& line : engine::LogLinesOf(app::LogPath())) why += L"\n  " + line;
        return Refuse(app::texts::kFolder + Q(folder) +
                      L"：建立基本目录失败，文件夹没有改变。请检查是否有写入权限和足够的空间。" +
                      why);
    }
    if (!second.empty()) {
        if (!store::WriteSecondPassword(folder, second.Text())) {
            Con().Err(L"ulxjm: 二级密码没有写入" + Q(store::Locate(folder).paramDir) + L"。\n");
            ++c.moveFailed;
        }
        second.Clear();
    }

    // The program copy is part of the protection: on the medium before the
    // summary says done.
    std::wstring placedNote;
    bool placeFailed = false;
    if (exe.empty()) {
        placedNote =
            L"ulxjm: 没有找到 Windows 版 ulxjm.exe，文件夹" + Q(folder) +
            L"中没有放入 ulxjm.exe。Windows 用户需要把 ulxjm.exe 复制到该文件夹后运行它来解密；"
            L"也可以用 --exe 指定它的路径。\n";
    } else if (!plat::EqualsNoCase(exe, placed)) {
        if (plat::Fs().Copy(exe, placed, false)) {
            placedNote = L"已放入 " + placed + L"（来自 " + exe + L"）。\n";
        } else {
            placedNote = L"ulxjm: 不能把 " + exe + L" 复制为 " + placed + L"：" +
                         Sentence(engine::LastErrorText()) + L"请手动复制。\n";
            placeFailed = true;
        }
    }
    // The program copy is part of what "done" promises.
    engine::PassState placing;
    if (!engine::MakeDurable(folder, placing, engine::PassLog())) c.notDurable = true;
    int result =
        PrintSummary(c, engine::texts::kEncryptVerb, content ? engine::texts::kEncryptVerb : L"");
    Con().Err(placedNote);
    if (placeFailed) result = kExitFailures;
    return result;
}

// Finishes an encryption that was interrupted after its store was made.
int ResumeEncrypt(const Options& o, const std::wstring& folder) {
    int code = 0;
    Con().Err(app::texts::kFolder + Q(folder) + L"：继续完成上次没有完成的加密。\n");
    plat::Secret secret;
    if (!ReadPassword(o, false, L"输入原来的密码:", &secret, &code)) return code;
    // Checked here, as every command does, so that a wrong password is told
    // once, in the command's words.
    engine::OpenedStore store = engine::FindStore(folder);
    engine::CheckStorePassword(store, secret);
    if (!store.Opened())
        return Refuse(app::texts::kFolder + Q(folder) + L"：" +
                      NoCr(engine::PasswordRefusalText(store, true)) + texts::kCheckPasswordAgain);
    StartLog();
    ConsoleUi ui;
    const engine::PassSummary c = RunPass([&](engine::PassState& st) {
        return engine::ResumeEncryption(
            engine::PassContext(app::PassHost(), folder, secret, ui, st));
    });
    if (!c.started) return kExitRefused;  // the pass said why
    return PrintSummary(c, engine::texts::kEncryptVerb, engine::texts::kEncryptVerb);
}

// ---------------------------------------------------------------- status

int RunStatus(const Options& o) {
    int code = 0;
    std::wstring folder;
    if (!ResolveFolder(o.folder, &folder, &code)) return code;
    if (!LockAndSettle(folder, true, &code)) return code;
    Console& con = Con();
    con.Out(L"文件夹: " + folder + L"\n");
    if (Session().busy)
        con.Out(L"注意: 该文件夹正在被另一个岚栩只读加密处理，以下内容可能正在变化。\n");
    const engine::OpenedStore store = engine::FindStore(folder);
    const store::Location& loc = store.where;
    if (!loc.found) {
        con.Out(L"状态: 未加密\n");
        return kExitOk;
    }
    const crypto::StoreRecords& rec = store.records;
    con.Out(L"状态: 已加密\n");
    con.Out(L"存储: " + loc.rootName + (loc.Earlier() ? L"（旧版本的存储）" : L"") + L"\n");
    con.Out(L"强度: " + KindName(rec.kind) +
            (rec.kindLine.empty() ? L"（没有类型记录）" : L"（" + rec.kindLine + L"）") + L"\n");
    std::wstring names;
    for (const auto& n : RecordFilesPresent(loc.paramDir))
        names += (names.empty() ? L"" : L", ") + n;
    con.Out(L"记录: " + (names.empty() ? std::wstring(texts::kNone) : names) + L"\n");
    if (!rec.mail.empty()) con.Out(L"邮箱: " + rec.mail + L"\n");
    con.Out(std::wstring(L"二级密码: ") + (rec.second.empty() ? texts::kNone : texts::kSome) +
            L"\n");
    const StoreCounts c = CountStore(loc.dataDir);
    con.Out(L"对象: " + std::to_wstring(c.folders) + texts::kFoldersCount +
            std::to_wstring(c.files) + texts::kFilesCount + SizeText(c.bytes) + L"\n");
    con.Out(L"强度加密的文件: " + std::to_wstring(c.strengthFiles) + L"\n");
    if (c.workingItems) con.Out(L"工作区中的文件: " + std::to_wstring(c.workingItems) + L"\n");
    if (Session().report.pendingStrength) con.Out(texts::kEncryptUnfinished);
    if (Session().report.decryptionUnfinished) con.Out(texts::kDecryptUnfinished);
    if (!Session().report.ok()) con.Out(L"恢复: 上次中断的操作没能恢复，详见日志。\n");
    if (c.unreadable) con.Out(L"无法读取的文件夹: " + std::to_wstring(c.unreadable) + L"\n");
    con.Out(
        std::wstring(L"ulxjm.exe: ") +
        (plat::Fs().IsFile(plat::JoinPath(folder, store::kExeName)) ? texts::kSome : texts::kNone) +
        L"\n");
    return Session().report.pendingStrength || Session().report.decryptionUnfinished ||
                   !Session().report.ok() || c.unreadable
               ? kExitFailures
               : kExitOk;
}

// ---------------------------------------------------------------- list

int RunList(const Options& o) {
    int code = 0;
    std::wstring folder;
    if (!ResolveFolder(o.folder, &folder, &code)) return code;
    if (!LockAndSettle(folder, true, &code)) return code;
    if (SecureStoreRefused(folder, &code)) return code;
    store::Location loc;
    if (!FindStoreOrRefuse(folder, &loc, &code)) return code;
    const int column = ColumnByName(o.sort);
    if (column < 0)
        return Refuse(L"不能按" + Q(o.sort) +
                      L"排序。请用 name、type、size、date、flag 或 state。");
    std::wstring dir = loc.dataDir;
    std::wstring working =
        plat::JoinPath(loc.dataDir, std::wstring(store::kWorkingFolderName) + plat::kSep +
                                        store::kNotDeleteFolderName);
    const bool atRoot = o.subPath.empty() || AbsolutePath(L"/" + o.subPath).size() <= 1;
    if (!atRoot) {
        std::wstring stored = StoredItemPath(loc, o.subPath);
        if (stored.empty() || !plat::Fs().IsDirectory(stored))
            return Refuse(app::texts::kFolder + Q(folder) + texts::kNotInStore + Q(o.subPath) +
                          texts::kSeeList);
        working = plat::JoinPath(working, stored.substr(loc.dataDir.size() + 1));
        dir = stored;
    }
    if (!plat::Fs().IsDirectory(working)) working.clear();
    std::vector<ListRow> rows = ListFolder(dir, atRoot, working);
    SortRows(rows, column, !o.descending);
    if (o.json) {
        Con().Out(RowsToJson(rows));
        return kExitOk;
    }
    Con().Out(RowsToTable(rows));
    int files = 0, folders = 0;
    uint64_t bytes = 0;
    for (const auto& r : rows) {
        if (r.folder) {
            ++folders;
        } else {
            ++files;
            bytes += r.bytes;
        }
    }
    Con().Out(std::to_wstring(folders) + texts::kFoldersCount + std::to_wstring(files) +
              texts::kFilesCount + SizeText(bytes) + L"\n");
    return kExitOk;
}

// ---------------------------------------------------------------- extract / take

namespace {

// Adds the sizes of the files at or below `path` (links not followed) to
// `total`, and raises `largest` to the largest of them.
void SizesBelow(const std::wstring& path, uint64_t* total, uint64_t* largest) {
    plat::FileSystem& fs = plat::Fs();
    const uint32_t attrs = fs.GetAttributes(path);
    if (attrs == plat::kInvalidAttributes || (attrs & plat::kAttrReparsePoint)) return;
    if (!(attrs & plat::kAttrDirectory)) {
        std::vector<plat::DirEntry> one;
        if (!fs.ListDir(plat::ParentWithSep(path), &one)) return;
        for (const auto& e : one)
            if (plat::EqualsNoCase(e.name, plat::LeafName(path))) {
                *total += e.size;
                *largest = std::max(*largest, e.size);
            }
        return;
    }
    std::vector<plat::DirEntry> entries;
    if (!fs.ListDir(path, &entries)) return;
    for (const auto& e : entries) {
        if (e.attributes & plat::kAttrReparsePoint) continue;
        if (e.IsDirectory()) {
            SizesBelow(plat::JoinPath(path, e.name), total, largest);
        } else {
            *total += e.size;
            *largest = std::max(*largest, e.size);
        }
    }
}

// Destinations of the items' files that something already holds: a copy
// mirrors the tree, so every file counts (folders that exist merge); a take
// moves each item whole, so the item's own name counts. At most `limit`.
void FindClashes(const std::wstring& stored, const std::wstring& out, bool wholeItem, size_t limit,
                 std::vector<std::wstring>* clashes) {
    plat::FileSystem& fs = plat::Fs();
    if (clashes->size() >= limit) return;
    const bool folder = fs.IsDirectory(stored);
    if (wholeItem || !folder) {
        if (fs.Exists(out)) clashes->push_back(out);
        return;
    }
    if (fs.Exists(out) && !fs.IsDirectory(out)) {
        clashes->push_back(out);
        return;
    }
    std::vector<plat::DirEntry> entries;
    if (!fs.ListDir(stored, &entries)) return;
    for (const auto& e : entries) {
        const std::wstring name =
            e.IsDirectory() ? e.name : plat::LeafName(crypto::StripSuffix(e.name));
        FindClashes(plat::JoinPath(stored, e.name), plat::JoinPath(out, name), false, limit,
                    clashes);
    }
}

}  // namespace

int RunExtract(const Options& o, bool take) {
    int code = 0;
    std::wstring folder;
    if (!ResolveFolder(o.folder, &folder, &code)) return code;
    if (!LockAndSettle(folder, false, &code)) return code;
    if (SecureStoreRefused(folder, &code)) return code;
    store::Location loc;
    if (!FindStoreOrRefuse(folder, &loc, &code)) return code;
    if (o.to.empty()) return Refuse(L"没有给出目标文件夹。请用 --to 给出。");
    const std::wstring dest = AbsolutePath(o.to);
    if (plat::Fs().IsFile(dest))
        return Refuse(Q(dest) + L"是一个文件，不是文件夹。请给出目标文件夹。");
    const std::wstring storeRoot = plat::WithSep(plat::JoinPath(folder, loc.rootName));
    if (plat::StartsWithNoCase(plat::WithSep(dest), storeRoot))
        return Refuse(texts::kDestination + Q(dest) + L"在存储之中。请选择存储以外的文件夹。");

    // Items grouped by their folder in the store: the browse window works on
    // one folder at a time, and copies mirror what lies below that folder.
    std::map<std::wstring, std::vector<std::wstring>> groups;
    for (const auto& item : o.items) {
        const std::wstring stored = StoredItemPath(loc, item);
        if (stored.empty())
            return Refuse(app::texts::kFolder + Q(folder) + L"的存储中没有" + Q(item) +
                          L"。请用 ulxjm list 查看其中的名字。");
        const std::wstring rel = stored.substr(loc.dataDir.size() + 1);
        const std::wstring parent = plat::WithoutSep(plat::ParentWithSep(rel));
        groups[parent == rel ? L"" : parent].push_back(plat::LeafName(rel));
    }

    // Nothing is written beside a file the user already has unless asked:
    // known before the password, with nothing decrypted yet.
    if (!o.rename) {
        constexpr size_t kShown = 10;
        std::vector<std::wstring> clashes;
        for (const auto& [sub, names] : groups)
            for (const auto& name : names) {
                const std::wstring stored = plat::JoinPath(
                    sub.empty() ? loc.dataDir : plat::JoinPath(loc.dataDir, sub), name);
                const std::wstring leaf = plat::Fs().IsDirectory(stored)
                                              ? name
                                              : plat::LeafName(crypto::StripSuffix(name));
                FindClashes(stored, plat::JoinPath(dest, leaf), take, kShown + 1, &clashes);
            }
        if (!clashes.empty()) {
            std::wstring text = texts::kDestination + Q(dest) + L"中已有同名的文件或文件夹：\n";
            for (size_t i = 0; i < clashes.size() && i < kShown; ++i)
                text += L"  " + clashes[i] + L"\n";
            if (clashes.size() > kShown) text += L"  ……\n";
            return Refuse(text +
                          L"没有取出任何东西。请换一个目标文件夹，或者加 --rename "
                          L"让取出的文件改名（如“名字[1].txt”）放在旁边。");
        }
    }

    // Copies need their whole size at the destination; a take of the highest
    // strength decrypts each file through a whole copy in the store first.
    uint64_t bytes = 0, largest = 0;
    for (const auto& [sub, names] : groups)
        for (const auto& name : names) {
            const std::wstring stored =
                plat::JoinPath(sub.empty() ? loc.dataDir : plat::JoinPath(loc.dataDir, sub), name);
            SizesBelow(stored, &bytes, &largest);
        }
    if (!take && !MediumTakes(dest, engine::kPassReserveBytes + bytes, &code)) return code;

    OpenedFolder s;
    if (!OpenStore(o, &s, &code, true, [&](const store::Location&, store::Strength kind) {
            return engine::kPassReserveBytes +
                   (take && kind == store::Strength::Highest ? largest : 0);
        }))
        return code;
    if (!plat::Fs().IsDirectory(dest) && !engine::MakeDirs(dest))
        return Refuse(L"不能建立目标文件夹" + Q(dest) + L"：" + engine::LastErrorText());
    StartLog();
    ConsoleUi ui;
    const bool strength = s.store.kind != store::Strength::Normal;
    engine::PassSummary total;
    for (const auto& [sub, names] : groups) {
        engine::DecryptOptions what;
        what.items = names;
        what.destination = dest;
        what.subPath = sub;
        total += RunPass([&](engine::PassState& st) {
            return engine::DecryptOpenedStore(
                s.store, engine::PassContext(app::PassHost(), folder, s.password, ui, st),
                take ? engine::DecryptMode::OutOfStore : engine::DecryptMode::Copies, what);
        });
    }
    return PrintSummary(total, take ? L"取出" : L"解密复制",
                        strength ? engine::texts::kDecryptVerb : L"");
}

// ---------------------------------------------------------------- add

int RunAdd(const Options& o) {
    int code = 0;
    std::wstring folder;
    if (!ResolveFolder(o.folder, &folder, &code)) return code;
    if (!LockAndSettle(folder, false, &code)) return code;
    if (SecureStoreRefused(folder, &code)) return code;
    store::Location loc;
    if (!FindStoreOrRefuse(folder, &loc, &code)) return code;
    if (o.items.empty()) return Refuse(L"没有给出要移入的文件。");

    // Sources grouped by their folder: one pass moves the items of one folder.
    std::map<std::wstring, std::vector<std::wstring>> groups;
    const std::wstring storeRoot = plat::WithSep(plat::JoinPath(folder, loc.rootName));
    for (const auto& item : o.items) {
        const std::wstring path = AbsolutePath(item);
        if (!plat::Fs().Exists(path)) return Refuse(L"找不到" + Q(path) + texts::kCheckPath);
        if (plat::StartsWithNoCase(storeRoot, plat::WithSep(path)) ||
            plat::StartsWithNoCase(plat::WithSep(path), storeRoot))
            return Refuse(Q(path) + L"是加密文件夹本身或它的存储，不能移入。");
        const std::wstring parent = plat::WithoutSep(plat::ParentWithSep(path));
        groups[parent].push_back(plat::LeafName(path));
    }
    // Files from another drive arrive whole; the highest strength then
    // rewrites each through a whole copy.
    uint64_t bytes = 0, largest = 0;
    for (const auto& item : o.items) SizesBelow(AbsolutePath(item), &bytes, &largest);
    std::wstring sub;
    if (!o.into.empty()) {
        const std::wstring stored = StoredItemPath(loc, o.into);
        if (stored.empty() || !plat::Fs().IsDirectory(stored))
            return Refuse(app::texts::kFolder + Q(folder) + texts::kNotInStore + Q(o.into) +
                          texts::kSeeList);
        sub = stored.substr(loc.dataDir.size() + 1);
    }

    OpenedFolder s;
    if (!OpenStore(o, &s, &code, false, [&](const store::Location&, store::Strength kind) {
            return engine::kPassReserveBytes + (kind == store::Strength::Highest ? largest : 0);
        }))
        return code;
    const store::Strength kind = s.store.kind;
    StartLog();

    ConsoleUi ui;
    engine::PassSummary total;
    for (const auto& [parent, names] : groups) {
        engine::PutInOptions put;
        put.from = parent;
        put.items = names;
        put.subPath = sub;
        total += RunPass([&](engine::PassState& st) {
            engine::PassContext ctx(app::PassHost(), folder, s.password, ui, st);
            ctx.strength = kind;
            return engine::PutIntoStore(ctx, put);
        });
    }
    return PrintSummary(total, app::texts::kMoveIn,
                        kind != store::Strength::Normal ? engine::texts::kEncryptVerb : L"");
}

// ---------------------------------------------------------------- decrypt

int RunDecrypt(const Options& o) {
    int code = 0;
    OpenedFolder s;
    if (!OpenStore(o, &s, &code, true, [](const store::Location& loc, store::Strength kind) {
            return engine::kPassReserveBytes +
                   (kind == store::Strength::Highest || kind == store::Strength::Secure
                        ? engine::LargestFileBelow(loc.dataDir)
                        : 0);
        }))
        return code;
    StartLog();
    ConsoleUi ui;
    const store::Strength kind = s.store.kind;
    const store::Location& at = s.store.where;
    const engine::PassSummary c = RunPass([&](engine::PassState& st) {
        if (kind == store::Strength::Normal)
            return engine::RestoreOpenedStore(
                s.store, engine::PassContext(app::PassHost(), at.folder, ui, st));
        return engine::DecryptOpenedStore(
            s.store, engine::PassContext(app::PassHost(), at.folder, s.password, ui, st),
            engine::DecryptMode::OutOfStore);
    });
    int result = PrintSummary(c, engine::texts::kDecryptVerb,
                              kind != store::Strength::Normal ? engine::texts::kDecryptVerb : L"");
    if (result == kExitOk && plat::Fs().IsDirectory(at.dataDir)) {
        Con().Err(L"ulxjm: 存储" + Q(at.dataDir) + L"没有完全移除。请查看其中剩下的内容。\n");
        result = kExitFailures;
    }
    return result;
}

// ---------------------------------------------------------------- verify

namespace {

struct VerifyTally {
    int checked = 0;
    int plain = 0;
    std::vector<std::pair<std::wstring, std::wstring>> failures;  // path, reason
};

std::wstring CheckStrengthFile(const std::wstring& path, const std::wstring& password,
                               bool legacyHash) {
    auto file = plat::Fs().Open(path, plat::Access::Read, plat::Disposition::OpenExisting);
    if (!file) return L" 不能打开：" + engine::LastErrorText();
    uint64_t size = 0;
    if (!file->Size(&size)) return crypto::kReasonRead;
    if (crypto::ClassifyName(path) == crypto::kClassLegacy) {
        if (size < crypto::kLegacyTrailerSize) return L" 文件太短，不是强度加密的格式";
        std::string tail(crypto::kLegacyTrailerSize, '\0');
        if (!file->Seek(int64_t(size - crypto::kLegacyTrailerSize), 0) ||
            !file->ReadExact(tail.data(), uint32_t(tail.size())))
            return crypto::kReasonRead;
        if (!plat::EqualsNoCase(plat::FromAnsi(tail.substr(9)),
                                plat::FromAnsi(crypto::kLegacyMarker)))
            return texts::kNoTrailer;
        crypto::Rc4 rc4;
        crypto::InitLegacyRc4(rc4, password, legacyHash);
        std::string word = tail.substr(0, 8);
        rc4.Process(reinterpret_cast<uint8_t*>(word.data()), word.size());
        if (word.compare(0, 7, crypto::kLegacyCheckWord) != 0) return crypto::kReasonWrongPassword;
        if (word[7] != '1' && word[7] != '9') return L" " + NoCr(crypto::kMsgLegacyUnknownMode);
        return L"";
    }
    const std::optional<crypto::Trailer> t = crypto::ReadTrailer(*file);
    if (!t || t->maker != crypto::kMakerWord) return texts::kNoTrailer;
    if (!crypto::VerifyFile(*file, password)) return crypto::kReasonWrongPassword;
    if (t->mode != crypto::kModeFirstBlock && t->mode != crypto::kModeWhole)
        return L" " + NoCr(crypto::kMsgLegacyUnknownMode);
    if (t->plainLength + t->length != size) return L" 文件长度与加密信息不符，文件可能不完整";
    return L"";
}

void VerifyWalk(const std::wstring& dir, const std::wstring& rel, const OpenedFolder& s,
                VerifyTally* tally, bool top) {
    std::vector<plat::DirEntry> entries;
    if (!plat::Fs().ListDir(dir, &entries)) {
        tally->failures.push_back(
            {rel.empty() ? dir : rel, L" 不能列出：" + engine::LastErrorText()});
        return;
    }
    for (const auto& e : entries) {
        const std::wstring path = plat::JoinPath(dir, e.name);
        const std::wstring r = rel.empty() ? e.name : rel + plat::kSep + e.name;
        if (e.IsDirectory() && !(e.attributes & plat::kAttrReparsePoint)) {
            if (top && plat::EqualsNoCase(e.name, store::kWorkingFolderName)) continue;
            VerifyWalk(path, r, s, tally, false);
            continue;
        }
        // A link is never followed, and was never encrypted.
        if ((e.attributes & plat::kAttrReparsePoint) ||
            crypto::ClassifyName(e.name) == crypto::kClassPlain) {
            ++tally->plain;
            continue;
        }
        ++tally->checked;
        std::wstring reason = CheckStrengthFile(path, s.password.Text(), s.store.legacyHash);
        if (!reason.empty()) tally->failures.push_back({r, reason});
    }
}

}  // namespace

int RunVerify(const Options& o) {
    int code = 0;
    OpenedFolder s;
    if (!OpenStore(o, &s, &code, false)) return code;
    if (s.store.kind == store::Strength::Secure)
        return Refuse(app::texts::kFolder + Q(s.store.where.folder) + L"：" +
                      texts::kSecureOnlyDecrypt);
    Console& con = Con();
    con.Err(L"密码正确。\n");
    VerifyTally tally;
    VerifyWalk(s.store.where.dataDir, L"", s, &tally, true);
    for (const auto& [path, reason] : tally.failures) con.Out(path + reason + L"\n");
    con.Out(L"校验完成：" + std::to_wstring(tally.checked) + L" 个强度加密的文件，" +
            std::to_wstring(tally.checked - int(tally.failures.size())) + L" 个可以解密，" +
            std::to_wstring(tally.failures.size()) + L" 个会失败；" + std::to_wstring(tally.plain) +
            L" 个文件没有强度加密。\n");
    // Plain files a strength encryption still owes are not a sound store.
    const bool pending = Session().report.pendingStrength || Session().report.decryptionUnfinished;
    if (Session().report.pendingStrength) con.Out(texts::kEncryptUnfinished);
    if (Session().report.decryptionUnfinished) con.Out(texts::kDecryptUnfinished);
    return tally.failures.empty() && !pending ? kExitOk : kExitFailures;
}

// ---------------------------------------------------------------- mount

namespace {

bool IsEmptyFolder(const std::wstring& path) {
    std::vector<plat::DirEntry> entries;
    return plat::Fs().ListDir(path, &entries) && entries.empty();
}

}  // namespace

int RunMount(const Options& o) {
    int code = 0;
    std::wstring folder;
    if (!ResolveFolder(o.folder, &folder, &code)) return code;
    if (!MountSupported()) return Refuse(FuseDeviceProblem());
    // From here on nothing this process reads gets a new access time.
    plat::KeepAccessTimes();

    // The lock is held for as long as the view is mounted: no pass may change
    // what it shows. Unlike every other command, the mount settles nothing
    // (that would write); an interrupted pass's leftovers refuse it.
    uint32_t error = 0;
    std::unique_ptr<plat::FolderLock> lock = plat::TryLockFolder(folder, &error);
    if (!lock && error == plat::kErrSharingViolation) return Refuse(BusyText(folder));
    engine::OpenedStore store;
    if (!FindOpenableStore(folder, &store, &code)) return code;
    if (store.kind == store::Strength::Secure)
        return Refuse(app::texts::kFolder + Q(folder) + L"：" + texts::kSecureOnlyDecrypt);
    const store::Location& loc = store.where;
    if (engine::InterruptedPassLeft(loc))
        return Refuse(app::texts::kFolder + Q(folder) +
                      L"中有上次中断的操作还没有处理，挂载不会改动它。请先运行 ulxjm status " +
                      folder + L"，再挂载。");

    if (o.mountPoint.empty()) return Refuse(L"没有给出挂载点。请给出一个空文件夹。");
    const std::wstring point = AbsolutePath(o.mountPoint);
    const uint32_t a = plat::Fs().GetAttributes(point);
    if (a == plat::kInvalidAttributes)
        return Refuse(L"找不到挂载点" + Q(point) + L"。请先建立一个空文件夹。");
    if (!(a & plat::kAttrDirectory) || (a & plat::kAttrReparsePoint))
        return Refuse(texts::kMountPoint + Q(point) + L"不是文件夹。请给出一个空文件夹。");
    if (plat::StartsWithNoCase(plat::WithSep(point), plat::WithSep(folder)))
        return Refuse(texts::kMountPoint + Q(point) +
                      L"在加密文件夹之中。请选择加密文件夹以外的空文件夹。");
    if (FindOurMount(point, nullptr))
        return Refuse(texts::kMountPoint + Q(point) +
                      L"上已经挂载了一个加密文件夹。请先卸载或换一个空文件夹。");
    if (!IsEmptyFolder(point))
        return Refuse(texts::kMountPoint + Q(point) + L"不是空文件夹。请给出一个空文件夹。");
    const std::wstring device = FuseDeviceProblem();
    if (!device.empty()) return Refuse(device);

    plat::Secret password;
    if (!ReadPassword(o, false, texts::kEnterPassword, &password, &code)) return code;
    // The view writes nothing: a reset password opens it but is not made the
    // password; the secondary password opens it too (it only shows files).
    engine::CheckStorePassword(store, password, engine::OpenMode::ReadOnly);
    const bool strength = store.kind != store::Strength::Normal;
    const bool opens = store.Readable();
    std::shared_ptr<const crypto::FileKeys> keys;
    if (opens && strength)
        keys = std::make_shared<crypto::FileKeys>(password.Text(), store.legacyHash);
    password.Clear();
    if (!opens)
        return Refuse(app::texts::kFolder + Q(folder) + L"：" +
                      (strength ? std::wstring(texts::kPasswordWrong)
                                : std::wstring(engine::texts::kPasswordWrong)) +
                      texts::kCheckPasswordAgain);

    const std::unique_ptr<engine::StoreView> reader = engine::OpenStoreView(loc.dataDir, keys);
    std::vector<engine::ViewEntry> top;
    if (!reader->List(L"", &top))
        return Refuse(L"不能读取存储" + Q(loc.dataDir) + L"：" + engine::LastErrorText());
    StartLog();
    MountRequest request;
    request.folder = folder;
    request.mountPoint = point;
    request.foreground = o.foreground;
    request.logPath = app::LogPath();
    return ServeMount(*reader, request);
}

int RunUmount(const Options& o) {
    if (!MountSupported()) return Refuse(FuseDeviceProblem());
    if (o.mountPoint.empty()) return Refuse(L"没有给出挂载点。");
    const std::wstring point = AbsolutePath(o.mountPoint);
    std::wstring folder;
    if (!FindOurMount(point, &folder))
        return Refuse(Q(point) + L"不是岚栩只读加密的挂载点。请给出 ulxjm mount 用过的挂载点。");
    const std::wstring why = Unmount(point);
    if (!why.empty()) return Refuse(L"不能卸载" + Q(point) + L"：" + why);
    // The mount's process lets go of the folder once the view is gone:
    // wait for that, so a command right after this one finds it free.
    for (int k = 0; k < 500; ++k) {
        uint32_t error = 0;
        if (plat::TryLockFolder(folder, &error) || error != plat::kErrSharingViolation) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Con().Err(L"已卸载" + Q(point) + L"。\n");
    return kExitOk;
}

}  // namespace cli

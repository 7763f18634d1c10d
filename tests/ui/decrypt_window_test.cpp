// The decrypt side driven as a person would: type the password, choose how
// to open the folder, press 解密; use the drive Explorer shows, close it;
// then look at what is on disk.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/startup.h"
#include "crypto/content_cipher.h"
#include "engine/detail/pass_journal.h"
#include "engine/engine.h"
#include "platform/drive_map.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "resource.h"
#include "store/layout.h"
#include "support/door_context.h"
#include "ui/decrypt/logic/decrypt_texts.h"
#include "ui/decrypt/logic/jiemi_logic.h"
#include "ui/driver.h"

namespace uitest {
namespace {

using testsupport::Ctx;
using testsupport::RecoverCtx;

namespace texts = ui::texts;

constexpr const wchar_t* kPassword = L"开门pw1";
constexpr UINT kTrayMessage = WM_USER + 1;

void SetProfile(const wchar_t* name, const wchar_t* value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kProfileKey, name, REG_SZ, value,
                    DWORD((wcslen(value) + 1) * sizeof(wchar_t)));
}

// Any top-level window of `pid` titled `title` (or, with `prefix`, whose
// title starts so), shown or not.
HWND FindOwnWindow(DWORD pid, const std::wstring& title, DWORD timeoutMs = kWaitMs,
                   bool prefix = false) {
    struct Args {
        DWORD pid;
        const std::wstring* title;
        bool prefix;
        HWND found;
    } args{pid, &title, prefix, nullptr};
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        EnumWindows(
            [](HWND h, LPARAM lp) -> BOOL {
                auto* a = reinterpret_cast<Args*>(lp);
                DWORD owner = 0;
                GetWindowThreadProcessId(h, &owner);
                const std::wstring text = WindowText(h);
                if (owner == a->pid &&
                    (a->prefix ? text.rfind(*a->title, 0) == 0 : text == *a->title)) {
                    a->found = h;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&args));
        if (args.found || GetTickCount64() >= end) return args.found;
        Sleep(50);
    }
}

// A visible dialog of `pid` that is neither `except` nor a message box;
// with `item`, only one holding that control.
HWND WaitForOtherDialog(DWORD pid, HWND except, DWORD timeoutMs = kWaitMs, int item = 0) {
    struct Args {
        DWORD pid;
        HWND except;
        int item;
        HWND found;
    } args{pid, except, item, nullptr};
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        EnumWindows(
            [](HWND h, LPARAM lp) -> BOOL {
                auto* a = reinterpret_cast<Args*>(lp);
                DWORD owner = 0;
                GetWindowThreadProcessId(h, &owner);
                wchar_t cls[32] = {};
                GetClassNameW(h, cls, 32);
                if (owner == a->pid && h != a->except && IsWindowVisible(h) &&
                    std::wstring(cls) == L"#32770" && !GetDlgItem(h, 0xFFFF) &&
                    (!a->item || GetDlgItem(h, a->item))) {
                    a->found = h;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&args));
        if (args.found || GetTickCount64() >= end) return args.found;
        Sleep(50);
    }
}

// Wine's explorer window on a drive root (Windows: CabinetWClass).
HWND WaitForExplorer(DWORD timeoutMs = 60000) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        for (const wchar_t* cls : {L"ExplorerWClass", L"CabinetWClass"}) {
            HWND h = FindWindowW(cls, nullptr);
            if (h && IsWindowVisible(h)) return h;
        }
        if (GetTickCount64() >= end) return nullptr;
        Sleep(100);
    }
}

wchar_t NewDrive(DWORD before) {
    const DWORD now = GetLogicalDrives();
    for (int i = 25; i >= 0; --i)
        if ((now & (1u << i)) && !(before & (1u << i))) return wchar_t(L'A' + i);
    return 0;
}

bool DriveDefined(wchar_t letter) {
    return letter && (GetLogicalDrives() & (1u << (letter - L'A')));
}

bool WaitDriveGone(wchar_t letter, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (DriveDefined(letter)) {
        if (GetTickCount64() >= end) return false;
        Sleep(50);
    }
    return true;
}

void CtrlRight(HWND dlg) {
    INPUT in[4] = {};
    const WORD keys[4] = {VK_CONTROL, VK_RIGHT, VK_RIGHT, VK_CONTROL};
    for (int i = 0; i < 4; ++i) {
        in[i].type = INPUT_KEYBOARD;
        in[i].ki.wVk = keys[i];
        in[i].ki.dwFlags = (i >= 2) ? KEYEVENTF_KEYUP : 0;
    }
    SendInput(4, in, sizeof(INPUT));
    ASSERT_TRUE(Settle(dlg));
}

bool Checked(HWND dlg, int id) {
    return SendMessageW(GetDlgItem(dlg, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

class QuietUi : public engine::PassUi {
  public:
    void ShowMessage(const std::wstring& text, engine::MessageIcon) override {
        ADD_FAILURE() << plat::ToUtf8(text);
    }
};

class DecryptWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "window tests need a display: run tools/test-ui";
        ASSERT_FALSE(dir_.path().empty());
        // A known profile: not the first run, nothing remembered.
        RegDeleteTreeW(HKEY_CURRENT_USER, kProfileKey);
        RegSetKeyValueW(HKEY_CURRENT_USER, kProfileKey, L"u2088", REG_DWORD, &kZero, sizeof kZero);
        folder_ = dir_ / L"保护";
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
        originals_ = {
            {L"a.txt", "hello"},
            {L"子目录\\b.bin", std::string(3000, 'b')},
            {L"照片.jpg", Varied(70000)},
        };
        ASSERT_TRUE(CreateDirectoryW((folder_ + L"\\子目录").c_str(), nullptr));
        for (const auto& [rel, bytes] : originals_)
            ASSERT_TRUE(WriteBytes(folder_ + L"\\" + rel, bytes));
    }
    void TearDown() override {
        program_.Kill();
        if (HWND e = FindWindowW(L"ExplorerWClass", nullptr)) PostMessageW(e, WM_CLOSE, 0, 0);
    }

    static std::string Varied(size_t n) {
        std::string s(n, '\0');
        uint32_t x = 12345;
        for (char& c : s) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        return s;
    }

    // `strength` as the cases count it: 0 normal, 1 higher, 2 highest.
    void MakeStore(int strength) {
        QuietUi ui;
        engine::PassState passState;
        const store::Strength kStrengths[] = {store::Strength::Normal, store::Strength::Higher,
                                              store::Strength::Highest};
        ASSERT_TRUE(engine::EncryptFolder(
                        Ctx(folder_, plat::Secret(kPassword), ui, passState, kStrengths[strength]))
                        .ok());
        ASSERT_TRUE(plat::Fs().IsDirectory(store::DataDir(folder_)));
    }
    std::wstring Data() const { return store::DataDir(folder_); }

    void Start(const std::wstring& args = L"") {
        const std::wstring exe = folder_ + L"\\ulxjm.exe";
        ASSERT_TRUE(CopyFileW((OwnFolder() + L"ulxjm.exe").c_str(), exe.c_str(), FALSE));
        ASSERT_TRUE(program_.Start(exe, args, folder_));
    }
    HWND Main() {
        HWND dlg = WaitForMainDialog(program_.pid());
        EXPECT_NE(dlg, nullptr) << "no decrypt window";
        return dlg;
    }
    void Decrypt(HWND dlg, int modeRadio, const std::wstring& password) {
        ClickButton(dlg, modeRadio);
        ASSERT_TRUE(Settle(dlg));
        SetItemText(dlg, IDC_JIEMI_PASSWORD, password);
        ClickButton(dlg, IDC_JIEMI_START);
    }
    // A decryption's progress window stays until the user closes it. The
    // small re-encryption window that may come first closes by itself and
    // has no 关闭 button.
    // Returns the one-line result it showed.
    std::wstring CloseProgress(HWND dlg) {
        HWND p = WaitForOtherDialog(program_.pid(), dlg, 60000, IDC_ZQ_CLOSE);
        EXPECT_TRUE(p) << "no progress window";
        if (!p) return L"";
        const ULONGLONG end = GetTickCount64() + 120000;
        while (IsWindow(p) && !IsWindowEnabled(GetDlgItem(p, IDC_ZQ_CLOSE)) &&
               GetTickCount64() < end)
            Sleep(50);
        const std::wstring result = ItemText(p, IDC_ZQ_RESULT);
        ClickButton(p, IDC_ZQ_CLOSE);
        EXPECT_TRUE(WaitForWindowGone(p));
        return result;
    }
    std::wstring Answer(HWND except, int button = IDOK) {
        return AnswerNextBox(program_.pid(), except, button);
    }
    void ExpectEnds(DWORD ms = 90000) {
        DWORD code = 1234;
        const bool ended = program_.WaitForExit(ms, &code);
        if (!ended)
            Screenshot(
                L"stuck-" +
                plat::FromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_TRUE(ended) << "the program did not end";
        EXPECT_EQ(code, 0u);
    }
    // The store holds every file encrypted: suffixed names with a trailer
    // that takes the password, and the whole folder decrypts to the originals.
    void ExpectEncryptedAsBefore() {
        QuietUi ui;
        engine::PassState passState;
        int plain = 0;
        for (const auto& [rel, bytes] : ReadTree(Data()))
            if (crypto::ClassifyName(rel) == crypto::kClassPlain) ++plain;
        EXPECT_EQ(0, plain) << "files left plain in the store";
        EXPECT_FALSE(engine::Recover(RecoverCtx(folder_, L"", ui, passState)).pendingStrength);
        ASSERT_TRUE(
            engine::DecryptFolder(Ctx(folder_, plat::Secret(kPassword), ui, passState)).ok());
        Files back = ReadTree(folder_);
        back.erase(L"ulxjm.exe");
        back.erase(L"desktop.ini");
        EXPECT_EQ(originals_, back);
    }

    // Any file of the store already decrypted (its name lost the suffix).
    bool AnyPlainInStore() const {
        for (const auto& [rel, info] : ListTree(Data()))
            if (!(info.first & FILE_ATTRIBUTE_DIRECTORY) &&
                crypto::ClassifyName(rel) == crypto::kClassPlain)
                return true;
        return false;
    }

    static constexpr DWORD kZero = 0;
    TempDir dir_;
    std::wstring folder_;
    Files originals_;
    Program program_;
};

// Image use: the drive shows the folder, and closing its window makes the
// folder safe again and releases the letter within a tick of the watch.
TEST_F(DecryptWindowTest, ImageUseOpensADriveAndClosingItsWindowEncryptsAgain) {
    for (int strength : {0, 2}) {
        SCOPED_TRACE(strength == 0 ? "normal store" : "highest store");
        if (strength == 2) {
            RemoveTree(folder_);
            ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
            ASSERT_TRUE(CreateDirectoryW((folder_ + L"\\子目录").c_str(), nullptr));
            for (const auto& [rel, bytes] : originals_)
                ASSERT_TRUE(WriteBytes(folder_ + L"\\" + rel, bytes));
        }
        MakeStore(strength);
        const Files storeBefore = ReadTree(Data());
        const DWORD drivesBefore = GetLogicalDrives();
        Start();
        HWND dlg = Main();
        ASSERT_TRUE(dlg);
        Decrypt(dlg, IDC_JIEMI_MODE_IMAGE, kPassword);
        if (strength == 2) CloseProgress(dlg);
        HWND explorer = WaitForExplorer();
        ASSERT_TRUE(explorer) << "no explorer window on the drive";
        const wchar_t letter = NewDrive(drivesBefore);
        ASSERT_NE(letter, 0) << "no new drive letter";
        const std::wstring root = std::wstring(1, letter) + L":\\";
        // The drive shows the folder's content, readable as it was.
        for (const auto& [rel, bytes] : originals_) EXPECT_EQ(bytes, FileBytes(root + rel));
        EXPECT_NE(std::wstring::npos, ProfileString(L"MapDriver").find(root.substr(0, 2)));
        EXPECT_FALSE(IsWindowVisible(dlg)) << "the decrypt window hides during image use";
        ASSERT_TRUE(Settle(explorer));
        Screenshot(strength == 0 ? L"image-explorer-normal" : L"image-explorer-highest");
        if (strength == 2) {
            // The watch window lives in the tray; a click there shows it.
            HWND watch = FindOwnWindow(program_.pid(), texts::kWatchCaption);
            ASSERT_TRUE(watch);
            PostMessageW(watch, kTrayMessage, 8, WM_LBUTTONUP);
            ASSERT_TRUE(Settle(watch));
            EXPECT_TRUE(IsWindowVisible(watch));
            Screenshot(L"watch-window");
        }

        // Closed once the watch has found it: only then does it count within a tick.
        ASSERT_TRUE(WaitUntil([&] { return GetPropW(dlg, ui::logic::kWatchFoundProp) != nullptr; }))
            << "the watch never found the drive's window";
        PostMessageW(explorer, WM_CLOSE, 0, 0);
        ASSERT_TRUE(WaitForWindowGone(explorer));
        const ULONGLONG closed = GetTickCount64();
        EXPECT_TRUE(WaitDriveGone(letter, 8000)) << "the letter stays";
        // One tick of the 1888 ms watch, and a loaded machine's slack.
        EXPECT_LT(GetTickCount64() - closed, 4000u);
        ExpectEnds();
        EXPECT_EQ(L"", ProfileString(L"MapDriver"));
        if (strength == 0) {
            EXPECT_EQ(storeBefore, ReadTree(Data())) << "a normal store is not touched";
        } else {
            // Same names as before, suffix and all; contents checked by decrypting.
            Files after = ReadTree(Data());
            ASSERT_EQ(storeBefore.size(), after.size());
            auto b = after.begin();
            for (const auto& [name, bytes] : storeBefore) EXPECT_EQ(name, (b++)->first);
            const DWORD rootAttrs = GetFileAttributesW((folder_ + L"\\ulxjm").c_str());
            EXPECT_EQ(rootAttrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                      DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
            ExpectEncryptedAsBefore();
        }
    }
}

// "立即加密" from the watch window ends the wait at once.
TEST_F(DecryptWindowTest, EncryptNowFromTheWatchWindowCutsTheWaitShort) {
    // Many files make the re-encryption long enough to look at.
    ASSERT_TRUE(CreateDirectoryW((folder_ + L"\\许多").c_str(), nullptr));
    for (int i = 0; i < 300; ++i) {
        const std::wstring rel = L"许多\\" + std::to_wstring(i) + L".txt";
        originals_[rel] = std::to_string(i);
        ASSERT_TRUE(WriteBytes(folder_ + L"\\" + rel, originals_[rel]));
    }
    MakeStore(2);
    const DWORD drivesBefore = GetLogicalDrives();
    Start();
    HWND dlg = Main();
    ASSERT_TRUE(dlg);
    Decrypt(dlg, IDC_JIEMI_MODE_IMAGE, kPassword);
    CloseProgress(dlg);
    HWND explorer = WaitForExplorer();
    ASSERT_TRUE(explorer);
    const wchar_t letter = NewDrive(drivesBefore);
    HWND watch = FindOwnWindow(program_.pid(), texts::kWatchCaption);
    ASSERT_TRUE(watch);
    PostMessageW(watch, WM_COMMAND, MAKEWPARAM(IDC_TEMP_ENCRYPT_NOW, STN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(watch, IDC_TEMP_ENCRYPT_NOW)));
    // The progress of encrypting again, shown from the tray.
    HWND progress = FindOwnWindow(program_.pid(), L"加密中", 20000, true);
    EXPECT_TRUE(progress) << "no progress of encrypting again";
    if (progress && IsWindow(progress)) {
        PostMessageW(progress, kTrayMessage, 8, WM_LBUTTONUP);
        ASSERT_TRUE(Settle(progress));
        Screenshot(L"reencrypt-progress");
    }
    EXPECT_TRUE(WaitDriveGone(letter, 8000));
    ExpectEnds();
    EXPECT_TRUE(IsWindow(explorer)) << "the user's window is left alone";
    PostMessageW(explorer, WM_CLOSE, 0, 0);
    ExpectEncryptedAsBefore();
}

// Both strengths, in a store of this version and in one an earlier version
// made, reached through the short name of its root: the window decrypts it
// in full, removes the store root and ends on what it did.
TEST_F(DecryptWindowTest, FullDecryptionRestoresTheFolderAndEnds) {
    for (const wchar_t* root : {L"ulxjm", L"岚栩目~1"}) {
        for (int strength : {0, 2}) {
            SCOPED_TRACE(plat::ToUtf8(root) + " " + std::to_string(strength));
            // What the round before left beside the restored files.
            DeleteFileW((folder_ + L"\\ulxjm.exe").c_str());
            DeleteFileW((folder_ + L"\\desktop.ini").c_str());
            MakeStore(strength);
            const std::wstring storeRoot = folder_ + L"\\" + root;
            if (storeRoot != folder_ + L"\\ulxjm") {
                ASSERT_TRUE(MoveFileW((folder_ + L"\\ulxjm").c_str(), storeRoot.c_str()));
            }
            Start();
            HWND dlg = Main();
            ASSERT_TRUE(dlg);
            if (strength == 2 && storeRoot != folder_ + L"\\ulxjm")
                Screenshot(L"decrypt-window-earlier-store");
            Decrypt(dlg, IDC_JIEMI_MODE_FULL, kPassword);
            // It ends on what it did, not only a full bar.
            const std::wstring result = CloseProgress(dlg);
            EXPECT_EQ(result.rfind(L"解密完成：共 ", 0), 0u) << plat::ToUtf8(result);
            ExpectEnds();
            EXPECT_FALSE(plat::Fs().Exists(storeRoot));
            EXPECT_FALSE(plat::Fs().Exists(folder_ + L"\\ulxjm"));
            Files back = ReadTree(folder_);
            back.erase(L"ulxjm.exe");
            EXPECT_EQ(originals_, back);
        }
    }
}

TEST_F(DecryptWindowTest, WrongPasswordsAreRefusedAndChangeNothing) {
    struct Case {
        int strength;
        const wchar_t* typed;
        const wchar_t* message;
    };
    const Case cases[] = {
        {0, L"开门PW1", L"密码不正确。\r\n\r\n请检查大小写和输入法后重新输入。"},
        {2, L"wrong", L"密码不正确，本次解密失败。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        RemoveTree(folder_);
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(folder_ + L"\\a.txt", "hello"));
        MakeStore(c.strength);
        const Files before = ReadTree(folder_);
        const DWORD drives = GetLogicalDrives();
        Start();
        HWND dlg = Main();
        ASSERT_TRUE(dlg);
        for (int mode : {IDC_JIEMI_MODE_IMAGE, IDC_JIEMI_MODE_FULL}) {
            Decrypt(dlg, mode, c.typed);
            EXPECT_EQ(c.message, Answer(dlg));
            EXPECT_EQ(c.typed, ItemText(dlg, IDC_JIEMI_PASSWORD)) << "the typed text stays";
        }
        EXPECT_EQ(drives, GetLogicalDrives());
        ClickButton(dlg, IDC_JIEMI_CANCEL);
        ExpectEnds();
        Files after = ReadTree(folder_);
        EXPECT_EQ(before.size() + 1, after.size());  // the program copied in
        after.erase(L"ulxjm.exe");
        Files was = before;
        was.erase(L"ulxjm.exe");
        EXPECT_EQ(was, after);
    }
}

// The first run uses image mode once; the mode is remembered; Ctrl+Right
// cycles and puts the pointer on the chosen radio.
TEST_F(DecryptWindowTest, FirstRunRememberedModeAndCtrlRight) {
    MakeStore(2);
    RegDeleteTreeW(HKEY_CURRENT_USER, kProfileKey);  // a machine that never ran it
    Start();
    HWND dlg = Main();
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(Settle(dlg));
    EXPECT_TRUE(Checked(dlg, IDC_JIEMI_MODE_IMAGE));
    EXPECT_EQ(L"2", ProfileString(L"jiemitype"));
    EXPECT_EQ(0u, ProfileInt(L"u2088"));
    EXPECT_EQ(texts::kStatusEnterPassword, ItemText(dlg, IDC_JIEMI_STATUS));
    Screenshot(L"decrypt-window-first-run");
    // The mouse on a radio shows its tip.
    RECT r = {};
    GetWindowRect(GetDlgItem(dlg, IDC_JIEMI_MODE_IMAGE), &r);
    SetCursorPos(r.left + 18, r.top + 8);
    EXPECT_TRUE(WaitForPopup(program_.pid(), L"tooltips_class32")) << "no tip";
    Screenshot(L"decrypt-window-tip");

    CtrlRight(dlg);
    EXPECT_TRUE(Checked(dlg, IDC_JIEMI_MODE_FULL));
    EXPECT_FALSE(Checked(dlg, IDC_JIEMI_MODE_IMAGE));
    EXPECT_EQ(L"3", ProfileString(L"jiemitype"));
    GetWindowRect(GetDlgItem(dlg, IDC_JIEMI_MODE_FULL), &r);
    POINT pt = {};
    GetCursorPos(&pt);
    EXPECT_EQ(pt.x, r.left + 18);
    EXPECT_EQ(pt.y, r.top + 8);
    // Full goes on to browse, browse to image.
    CtrlRight(dlg);
    EXPECT_TRUE(Checked(dlg, IDC_JIEMI_MODE_BROWSE));
    EXPECT_EQ(L"2", ProfileString(L"jiemitype"));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, IDC_JIEMI_MODE_BROWSE)));
    CtrlRight(dlg);
    EXPECT_TRUE(Checked(dlg, IDC_JIEMI_MODE_IMAGE));
    EXPECT_EQ(L"0", ProfileString(L"jiemitype"));
    ClickButton(dlg, IDC_JIEMI_CANCEL);
    ExpectEnds();

    // The next run starts in the remembered mode.
    SetProfile(L"jiemitype", L"3");
    Start();
    dlg = Main();
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(Checked(dlg, IDC_JIEMI_MODE_FULL));
    // Enter from a radio button decrypts with the typed text.
    SetItemText(dlg, IDC_JIEMI_PASSWORD, L"wrong");
    SetFocus(GetDlgItem(dlg, IDC_JIEMI_MODE_FULL));
    PostMessageW(GetDlgItem(dlg, IDC_JIEMI_MODE_FULL), WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(L"密码不正确，本次解密失败。", Answer(dlg));
    ClickButton(dlg, IDC_JIEMI_CANCEL);
    ExpectEnds();
}

// A folder reached by a network path opens in image mode only.
TEST_F(DecryptWindowTest, NetworkPathOpensInImageModeOnly) {
    MakeStore(0);
    const std::wstring doubled = dir_.path() + L"\\\\保护";
    const std::wstring exe = dir_ / L"ulxjm.exe";
    ASSERT_TRUE(CopyFileW((OwnFolder() + L"ulxjm.exe").c_str(), exe.c_str(), FALSE));
    ASSERT_TRUE(program_.Start(exe, L"," + doubled, dir_.path()));
    HWND dlg = Main();
    ASSERT_TRUE(dlg);
    EXPECT_NE(std::wstring::npos, ItemText(dlg, IDC_JIEMI_FOLDER).find(L"\\\\"));
    Decrypt(dlg, IDC_JIEMI_MODE_FULL, kPassword);
    EXPECT_EQ(texts::kNetworkFolder, Answer(dlg));
    EXPECT_TRUE(plat::Fs().IsDirectory(Data())) << "nothing was decrypted";
    ClickButton(dlg, IDC_JIEMI_CANCEL);
    ExpectEnds();
}

// A program still holding a file on the drive when its window closes: the
// letter stays until the user has closed it, so its last save lands in the
// store; "取消" leaves the drive for the next start to take back.
TEST_F(DecryptWindowTest, FilesStillOpenOnTheDriveKeepItUntilTheyAreClosed) {
    MakeStore(2);
    // Image use up to the closed drive window, with a.txt held open by an
    // editor (sharing, as editors on Windows do). Returns the open handle.
    auto useWithAnOpenFile = [&](HWND dlg, wchar_t* letter, HANDLE* held) {
        const DWORD drivesBefore = GetLogicalDrives();
        Decrypt(dlg, IDC_JIEMI_MODE_IMAGE, kPassword);
        CloseProgress(dlg);
        HWND explorer = WaitForExplorer(120000);
        ASSERT_TRUE(explorer);
        *letter = NewDrive(drivesBefore);
        ASSERT_NE(*letter, 0);
        const std::wstring root = std::wstring(1, *letter) + L":\\";
        *held = CreateFileW((root + L"a.txt").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(*held, INVALID_HANDLE_VALUE);
        PostMessageW(explorer, WM_CLOSE, 0, 0);
        ASSERT_TRUE(WaitForWindowGone(explorer));
    };
    auto stillOpenBox = [&](wchar_t letter) {
        HWND box = WaitForMessageBox(program_.pid());
        EXPECT_TRUE(box) << "nothing said of the open file";
        if (!box) return box;
        const std::wstring text = MessageBoxText(box);
        EXPECT_NE(std::wstring::npos, text.find(L"a.txt")) << plat::ToUtf8(text);
        EXPECT_NE(std::wstring::npos, text.find(std::wstring(1, letter) + L":"))
            << plat::ToUtf8(text);
        EXPECT_TRUE(DriveDefined(letter));
        return box;
    };

    // 取消: the program ends as not finished, the drive stays.
    Start();
    HWND dlg = Main();
    ASSERT_TRUE(dlg);
    wchar_t letter = 0;
    HANDLE held = INVALID_HANDLE_VALUE;
    useWithAnOpenFile(dlg, &letter, &held);
    if (HasFatalFailure()) return;
    HWND box = stillOpenBox(letter);
    ASSERT_TRUE(box);
    AnswerMessageBox(box, IDCANCEL);
    DWORD code = 1234;
    ASSERT_TRUE(program_.WaitForExit(kWaitMs, &code));
    EXPECT_EQ(1u, code) << "a drive left behind is not a finished use";
    EXPECT_TRUE(DriveDefined(letter)) << "the letter went with the file still open";
    DWORD read = 0;
    char first = 0;
    EXPECT_TRUE(ReadFile(held, &first, 1, &read, nullptr) && read == 1);
    CloseHandle(held);

    // The next start takes the letter back and encrypts the folder again
    // before it opens it once more.
    Start();
    dlg = Main();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(texts::kImageLeftovers, Answer(dlg));
    EXPECT_FALSE(DriveDefined(letter)) << "the letter left behind is still there";
    useWithAnOpenFile(dlg, &letter, &held);
    if (HasFatalFailure()) return;
    box = stillOpenBox(letter);
    ASSERT_TRUE(box);
    Screenshot(L"image-files-still-open");
    // 重试 with the file still open: asked again, the drive stays.
    AnswerMessageBox(box, IDRETRY);
    ASSERT_TRUE(WaitForWindowGone(box));
    box = stillOpenBox(letter);
    ASSERT_TRUE(box) << "a retry with the file still open went on";
    // The editor's last save, then it closes; 重试 ends the use.
    const char saved[] = "saved at the end";
    DWORD wrote = 0;
    ASSERT_TRUE(WriteFile(held, saved, DWORD(sizeof saved - 1), &wrote, nullptr));
    ASSERT_TRUE(SetEndOfFile(held));
    CloseHandle(held);
    originals_[L"a.txt"] = saved;
    AnswerMessageBox(box, IDRETRY);
    ExpectEnds(120000);
    EXPECT_FALSE(DriveDefined(letter));
    ExpectEncryptedAsBefore();
}

// One run per folder: a second start while the decrypt window is open is
// told the folder is busy and ends; the first run and the store go on.
TEST_F(DecryptWindowTest, ASecondRunOnAnOpenFolderIsToldItIsBusy) {
    MakeStore(2);
    const Files storeBefore = ReadTree(Data());
    Start();
    HWND dlg = Main();
    ASSERT_TRUE(dlg);
    Program second;
    ASSERT_TRUE(second.Start(folder_ + L"\\ulxjm.exe", L"", folder_));
    HWND box = WaitForMessageBox(second.pid());
    ASSERT_TRUE(box) << "the second run said nothing";
    EXPECT_EQ(app::kFolderBusyText, MessageBoxText(box));
    Screenshot(L"decrypt-folder-busy");
    AnswerMessageBox(box, IDOK);
    DWORD code = 1234;
    EXPECT_TRUE(second.WaitForExit(kWaitMs, &code)) << "the second run did not end";
    EXPECT_TRUE(IsWindowVisible(dlg)) << "the first run's window went";
    EXPECT_EQ(storeBefore, ReadTree(Data()));
    ClickButton(dlg, IDC_JIEMI_CANCEL);
    ExpectEnds();
}

// Every letter taken: image use says so and decrypts nothing.
TEST_F(DecryptWindowTest, NoFreeLetterIsSaidAndNothingIsDecrypted) {
    MakeStore(2);
    const Files storeBefore = ReadTree(Data());
    // Take every free letter for the test's own folder; given back at the end.
    struct Letters {
        std::vector<std::wstring> taken;
        ~Letters() {
            for (const auto& d : taken) DefineDosDeviceW(DDD_REMOVE_DEFINITION, d.c_str(), nullptr);
        }
    } letters;
    const DWORD used = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (used & (1u << i)) continue;
        const std::wstring d = std::wstring(1, wchar_t(L'A' + i)) + L":";
        if (DefineDosDeviceW(0, d.c_str(), dir_.path().c_str())) letters.taken.push_back(d);
    }
    ASSERT_EQ(GetLogicalDrives(), 0x3FFFFFFu) << "the test could not take every letter";
    Start();
    HWND dlg = Main();
    ASSERT_TRUE(dlg);
    Decrypt(dlg, IDC_JIEMI_MODE_IMAGE, kPassword);
    EXPECT_EQ(texts::kNoFreeDrive, Answer(dlg));
    EXPECT_EQ(storeBefore, ReadTree(Data())) << "something was decrypted";
    EXPECT_EQ(std::wstring::npos, ProfileString(L"MapDriver").find(L':')) << "a letter is recorded";
    ClickButton(dlg, IDC_JIEMI_CANCEL);
    ExpectEnds();
}

// The program started while this lives meets a system that refuses drive
// mappings ("refuse") or brings the drive late ("late").
class DriveFault {
  public:
    explicit DriveFault(const wchar_t* how) {
        SetEnvironmentVariableW(L"ULXJM_TEST_DRIVE_FAULT", how);
    }
    ~DriveFault() { SetEnvironmentVariableW(L"ULXJM_TEST_DRIVE_FAULT", nullptr); }
};

// The system refuses the mapping: image use says so and decrypts nothing.
TEST_F(DecryptWindowTest, AMappingTheSystemRefusesIsSaidAndNothingIsDecrypted) {
    MakeStore(2);
    const Files storeBefore = ReadTree(Data());
    const DWORD drivesBefore = GetLogicalDrives();
    DriveFault fault(L"refuse");
    Start();
    HWND dlg = Main();
    ASSERT_TRUE(dlg);
    Decrypt(dlg, IDC_JIEMI_MODE_IMAGE, kPassword);
    EXPECT_EQ(texts::kMapFailed, Answer(dlg));
    EXPECT_EQ(storeBefore, ReadTree(Data())) << "something was decrypted";
    EXPECT_EQ(drivesBefore, GetLogicalDrives());
    EXPECT_EQ(std::wstring::npos, ProfileString(L"MapDriver").find(L':')) << "a letter is recorded";
    EXPECT_TRUE(IsWindowVisible(dlg));
    ClickButton(dlg, IDC_JIEMI_CANCEL);
    ExpectEnds();
}

// A drive that is not there yet: the waiting window counts the seconds and
// nothing is decrypted. Closing it gives up (the letter goes); a drive that
// comes ends it by itself and image use goes on.
TEST_F(DecryptWindowTest, ALateDriveIsWaitedForAndTheWaitCanBeGivenUp) {
    MakeStore(2);
    const Files storeBefore = ReadTree(Data());
    DriveFault fault(L"late");
    Start();
    HWND dlg = Main();
    ASSERT_TRUE(dlg);
    for (const bool arrives : {false, true}) {
        SCOPED_TRACE(arrives ? "the drive comes" : "the wait is given up");
        Decrypt(dlg, IDC_JIEMI_MODE_IMAGE, kPassword);
        HWND waiting = FindOwnWindow(program_.pid(), texts::kWaitingTitle);
        ASSERT_TRUE(waiting) << "no waiting window";
        const std::wstring counted = ui::logic::WaitingText(4);
        EXPECT_TRUE(WaitUntil([&] { return ItemText(waiting, IDC_WAITING_TEXT) == counted; }))
            << "the seconds are not counted: " << plat::ToUtf8(ItemText(waiting, IDC_WAITING_TEXT));
        EXPECT_EQ(storeBefore, ReadTree(Data())) << "decrypted before the drive is there";
        const std::wstring drive = ProfileString(L"MapDriver").substr(0, 2);
        ASSERT_TRUE(drive.size() == 2 && drive[1] == L':') << plat::ToUtf8(drive);
        if (!arrives) {
            ASSERT_TRUE(Settle(waiting));
            Screenshot(L"image-waiting-for-drive");
            PostMessageW(waiting, WM_CLOSE, 0, 0);
            ASSERT_TRUE(WaitForWindowGone(waiting));
            EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(dlg) != FALSE; }));
            EXPECT_TRUE(WaitUntil([&] {
                return ProfileString(L"MapDriver").find(L':') == std::wstring::npos;
            })) << "the letter is still recorded";
            EXPECT_EQ(storeBefore, ReadTree(Data())) << "something was decrypted";
            continue;
        }
        // The system maps it now: the wait ends by itself.
        ASSERT_TRUE(plat::MapDrive(drive, Data()));
        EXPECT_TRUE(WaitForWindowGone(waiting)) << "the waiting window stays";
        CloseProgress(dlg);
        HWND explorer = WaitForExplorer();
        ASSERT_TRUE(explorer) << "no explorer window on the drive";
        for (const auto& [rel, bytes] : originals_)
            EXPECT_EQ(bytes, FileBytes(drive + L"\\" + rel));
        // Closed before the watch may have found it: the watch's longer wait.
        PostMessageW(explorer, WM_CLOSE, 0, 0);
        ASSERT_TRUE(WaitForWindowGone(explorer));
        EXPECT_TRUE(WaitDriveGone(drive[0], 60000)) << "the letter stays";
        ExpectEnds();
        EXPECT_EQ(L"", ProfileString(L"MapDriver"));
        ExpectEncryptedAsBefore();
    }
}

// Opening a folder or a drive runs a program that does not exist, for as
// long as this lives: the "open" command of HKCR's Folder, Directory and
// Drive classes, put back as it was afterwards (keys the test made go).
class BrokenFolderOpen {
  public:
    BrokenFolderOpen() {
        for (const wchar_t* cls : {L"Folder", L"Directory", L"Drive"}) {
            Class c;
            std::wstring key = cls;
            for (const wchar_t* part : {L"", L"\\shell", L"\\open", L"\\command"}) {
                key += part;
                HKEY h = nullptr;
                const bool there =
                    RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS;
                if (h) RegCloseKey(h);
                c.levels.push_back({key, there});
            }
            wchar_t value[1024];
            LONG size = sizeof value;
            c.hadCommand = c.levels.back().existed && RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(),
                                                                     value, &size) == ERROR_SUCCESS;
            if (c.hadCommand) c.command = value;
            set_ = RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ,
                                L"C:\\nowhere\\none.exe \"%1\"", 0) == ERROR_SUCCESS &&
                   set_;
            classes_.push_back(c);
        }
    }
    ~BrokenFolderOpen() {
        for (const Class& c : classes_) {
            if (c.hadCommand) {
                RegSetValueW(HKEY_CLASSES_ROOT, c.levels.back().key.c_str(), REG_SZ,
                             c.command.c_str(), 0);
                continue;
            }
            for (auto it = c.levels.rbegin(); it != c.levels.rend(); ++it) {
                if (it->existed) break;
                RegDeleteKeyW(HKEY_CLASSES_ROOT, it->key.c_str());
            }
        }
    }
    bool set() const { return set_; }

  private:
    struct Level {
        std::wstring key;
        bool existed;
    };
    struct Class {
        std::vector<Level> levels;
        bool hadCommand = false;
        std::wstring command;
    };
    std::vector<Class> classes_;
    bool set_ = true;
};

// A mapped drive nothing can open: the store is encrypted again at once,
// the letter goes, and the window says so.
TEST_F(DecryptWindowTest, ADriveNothingCanOpenIsEncryptedAgainAndSaid) {
    MakeStore(2);
    const DWORD drivesBefore = GetLogicalDrives();
    BrokenFolderOpen broken;
    ASSERT_TRUE(broken.set());
    Start();
    HWND dlg = Main();
    ASSERT_TRUE(dlg);
    Decrypt(dlg, IDC_JIEMI_MODE_IMAGE, kPassword);
    CloseProgress(dlg);
    HWND box = WaitForMessageBox(program_.pid(), dlg, 120000);
    ASSERT_TRUE(box) << "nothing was said";
    EXPECT_EQ(texts::kOpenFailedReEncrypted, MessageBoxText(box));
    ASSERT_TRUE(Settle(box));
    Screenshot(L"image-drive-cannot-open");
    AnswerMessageBox(box, IDOK);
    EXPECT_TRUE(WaitUntil([&] { return GetLogicalDrives() == drivesBefore; }))
        << "the letter stays";
    EXPECT_EQ(std::wstring::npos, ProfileString(L"MapDriver").find(L':')) << "a letter is recorded";
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(dlg) != FALSE; }))
        << "the decrypt window did not come back";
    ClickButton(dlg, IDC_JIEMI_CANCEL);
    ExpectEnds();
    ExpectEncryptedAsBefore();
}

// What a browse window left in its working area goes back at the start.
TEST_F(DecryptWindowTest, WorkingCopiesGoBackAtStart) {
    MakeStore(0);
    const std::wstring nd = Data() + L"\\working\\NotDelete";
    ASSERT_TRUE(CreateDirectoryW((Data() + L"\\working").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(nd.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(nd + L"\\a.txt", "edited"));
    SetFileAttributesW((nd + L"\\a.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    Start();
    HWND dlg = Main();
    ASSERT_TRUE(dlg);
    EXPECT_EQ("hello", FileBytes(Data() + L"\\a.txt"));
    EXPECT_EQ("edited", FileBytes(Data() + L"\\a[1].txt"));
    EXPECT_EQ(0u, GetFileAttributesW((Data() + L"\\a[1].txt").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((Data() + L"\\working").c_str()));
    ClickButton(dlg, IDC_JIEMI_CANCEL);
    ExpectEnds();
}

// A run killed while a highest store is open as a drive: the next start
// says so, releases the letter left behind, and encrypts the plain files
// again once the password is given, before anything else.
TEST_F(DecryptWindowTest, KilledImageUseIsEncryptedAgainAtTheNextStart) {
    originals_[L"大.bin"] = Varied(16 << 20);
    ASSERT_TRUE(WriteBytes(folder_ + L"\\大.bin", originals_[L"大.bin"]));
    MakeStore(2);
    const DWORD drivesBefore = GetLogicalDrives();
    Start();
    HWND dlg = Main();
    ASSERT_TRUE(dlg);
    Decrypt(dlg, IDC_JIEMI_MODE_IMAGE, kPassword);
    // Killed while the store is decrypted for the drive.
    ASSERT_TRUE(WaitForOtherDialog(program_.pid(), dlg)) << "no progress window";
    const ULONGLONG end = GetTickCount64() + kWaitMs;
    while (!AnyPlainInStore() && GetTickCount64() < end) Sleep(20);
    ASSERT_TRUE(AnyPlainInStore()) << "nothing decrypted yet";
    program_.Kill();
    const wchar_t letter = NewDrive(drivesBefore);
    ASSERT_NE(letter, 0) << "the drive is mapped before anything is decrypted";
    EXPECT_NE(std::wstring::npos, ProfileString(L"MapDriver").find(letter));

    Start();
    dlg = Main();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(texts::kImageLeftovers, Answer(dlg));
    EXPECT_EQ(texts::kImageLeftoversStatus, ItemText(dlg, IDC_JIEMI_STATUS));
    EXPECT_FALSE(DriveDefined(letter)) << "the letter a killed run left is released";
    EXPECT_EQ(L"", ProfileString(L"MapDriver"));
    Decrypt(dlg, IDC_JIEMI_MODE_FULL, L"wrong");
    EXPECT_EQ(L"密码不正确，本次解密失败。", Answer(dlg));
    // The right password: the plain files are encrypted first, then the
    // store opens as a drive again.
    Decrypt(dlg, IDC_JIEMI_MODE_IMAGE, kPassword);
    CloseProgress(dlg);
    HWND explorer = WaitForExplorer(120000);
    ASSERT_TRUE(explorer);
    PostMessageW(explorer, WM_CLOSE, 0, 0);
    ExpectEnds(120000);
    ExpectEncryptedAsBefore();
}

}  // namespace
}  // namespace uitest

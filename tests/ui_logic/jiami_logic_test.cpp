// The encrypt window's decisions: the keyboard rules, the strength list, the
// target choices and the first run. The checks before an encryption, which
// the command shares, are tested in tests/app/encrypt_checks_test.cpp.
#include "ui/encrypt/logic/jiami_logic.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/settings_keys.h"
#include "engine/pass_state.h"
#include "platform/text.h"
#include "store/layout.h"
#include "ui/encrypt/logic/encrypt_texts.h"
#include "ui_logic/ui_logic_fixture.h"

namespace {

using namespace ui::logic;

namespace texts = ui::texts;

// Each row gives KeyDown a key, the Ctrl state and the focused id. Return moves to confirm only
// from focus 1003, with or without Ctrl, and starts from any other focus, 0 included. Ctrl+Right
// from 1003 steps the strength, while plain Right or Ctrl with a letter does nothing.
TEST(KeyboardTest, EnterAndCtrlRight) {
    struct Row {
        unsigned key;
        bool ctrl;
        int focus;
        KeyAction expected;
    };
    const Row rows[] = {
        {kKeyReturn, false, 1003, KeyAction::FocusConfirm},
        {kKeyReturn, false, 1004, KeyAction::Start},
        {kKeyReturn, false, 1005, KeyAction::Start},
        {kKeyReturn, false, 0, KeyAction::Start},
        {kKeyReturn, true, 1003, KeyAction::FocusConfirm},
        {kKeyRight, true, 1003, KeyAction::NextStrength},
        {kKeyRight, false, 1005, KeyAction::None},
        {'A', true, 1003, KeyAction::None},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(KeyDown(r.key, r.ctrl, r.focus), r.expected) << r.key << " " << r.focus;
    }
    // NextStrengthIndex cycles through the two entries: 0 goes to 1, 1 wraps back to 0, and an
    // out-of-range -1 lands on 0 instead of staying negative.
    EXPECT_EQ(NextStrengthIndex(0), 1);
    EXPECT_EQ(NextStrengthIndex(1), 0);  // wraps after the last entry
    EXPECT_EQ(NextStrengthIndex(-1), 0);
}

// Index 0 is the normal strength: it is written as kind 0, shown as 0 and never encrypts content.
// Index 1 is the highest: it is written as kind 2, shown as 2 (with the second argument false) and
// is the one that encrypts content.
TEST(StrengthTest, HighestRunsTheContentPassWithItsKind) {
    EXPECT_EQ(std::wstring(StrengthAt(0).name), texts::kStrengthNormal);
    EXPECT_EQ(std::wstring(store::KindText(StrengthAt(0).strength)), L"type=0");
    EXPECT_EQ(engine::KindOnDisplay(StrengthAt(0).strength, false), 0);
    EXPECT_FALSE(store::EncryptsContent(StrengthAt(0).strength));
    EXPECT_EQ(std::wstring(StrengthAt(1).name), texts::kStrengthHighest);
    EXPECT_EQ(std::wstring(store::KindText(StrengthAt(1).strength)), L"type=2");
    EXPECT_EQ(engine::KindOnDisplay(StrengthAt(1).strength, false), 2);
    EXPECT_TRUE(store::EncryptsContent(StrengthAt(1).strength));
}

// Written from shared parts; each tip reads as it always did.
TEST(StrengthTest, TipsReadWhole) {
    // The tips are compared whole, line breaks included, so any change in the shared pieces they
    // are built from fails here.
    EXPECT_EQ(std::wstring(StrengthAt(0).tip),
              L"普通强度\r\n安全性:普通\r\n速度:很快,一般瞬间完成\r\n加密方法:隐藏式加密,"
              L"不对内容加密\r\n提示:按 CTRL+ -> 键切换加密方式");
    EXPECT_EQ(std::wstring(StrengthAt(1).tip),
              L"最高强度\r\n安全性:最高\r\n速度:快 ,每秒加密30M左右数据\r\n加密方法:隐藏后，"
              L"对文件内容通过国际最领先的加密算法进行加密\r\n提示:按 CTRL+ -> 键切换加密方式");
}

// The window opens on the folder the program runs in; a removable or
// network drive's root is offered only when that folder cannot be the
// target.
TEST(InitialTargetTest, TheProgramsFolderUnlessItCannotBeTheTarget) {
    using plat::DriveType;
    // Written with Windows separators, compared with this system's.
    auto P = [](std::wstring s) {
        // P works on its own copy and swaps every backslash for plat::kSep, so the same table runs
        // with either separator.
        for (auto& ch : s)
            if (ch == L'\\') ch = plat::kSep;
        return s;
    };
    // E is the only drive built with a third field of false; the empty-card-slot rows use it, and
    // a removable entry marked this way is passed over when a drive is offered.
    const plat::DriveInfo c{P(L"C:\\"), DriveType::Fixed}, d{P(L"D:\\"), DriveType::CdRom},
        e{P(L"E:\\"), DriveType::Removable, false}, f{P(L"F:\\"), DriveType::Removable},
        g{P(L"G:\\"), DriveType::Removable}, z{P(L"Z:\\"), DriveType::Remote};
    // These are the places the rows below treat as unfit: the Windows folder and the start
    // folders. The system folder is given with a trailing separator.
    SystemPlaces places;
    places.windowsDir = P(L"C:\\Windows");
    places.systemDir = P(L"C:\\Windows\\system32\\");
    places.startFolders = {P(L"C:\\Users\\me"), P(L"C:\\Users\\me\\Desktop"),
                           P(L"C:\\Users\\me\\Downloads")};
    struct Row {
        const char* name;
        std::vector<plat::DriveInfo> drives;
        std::wstring folder;
        bool launched;
        std::wstring expected;
    };
    // As the rows set it out, the program's folder stays unless it is a disc drive's root, the
    // system drive's root, anything inside the Windows folder, or exactly one of the start folders
    // (matched regardless of letter case or a trailing separator). Then the first removable drive
    // not marked empty, or a remote root, is offered. With neither, the folder stays. A subfolder
    // of the desktop stays, and a folder named by the launch arguments is always kept.
    const Row rows[] = {
        {"a folder on the stick", {c, f, g}, P(L"F:\\工作资料\\"), false, P(L"F:\\工作资料\\")},
        {"the stick's root", {c, g, f}, P(L"F:\\"), false, P(L"F:\\")},
        {"a folder on the hard disk, stick present",
         {c, f},
         P(L"C:\\data\\"),
         false,
         P(L"C:\\data\\")},
        {"a share's root", {c, z}, P(L"Z:\\"), false, P(L"Z:\\")},
        {"a disc drive's root", {c, d, f}, P(L"D:\\"), false, P(L"F:\\")},
        {"the system drive", {c, f}, P(L"C:\\"), false, P(L"F:\\")},
        {"inside the Windows folder", {c, z}, P(L"C:\\Windows\\Temp\\"), false, P(L"Z:\\")},
        {"the desktop", {c, f}, P(L"c:\\users\\ME\\desktop\\"), false, P(L"F:\\")},
        {"the downloads", {c, f}, P(L"C:\\Users\\me\\Downloads"), false, P(L"F:\\")},
        {"the user's own folder", {c, f}, P(L"C:\\Users\\me\\"), false, P(L"F:\\")},
        {"a folder on the desktop",
         {c, f},
         P(L"C:\\Users\\me\\Desktop\\x\\"),
         false,
         P(L"C:\\Users\\me\\Desktop\\x\\")},
        {"the desktop, empty card slots skipped",
         {c, e, g},
         P(L"C:\\Users\\me\\Desktop\\"),
         false,
         P(L"G:\\")},
        {"the desktop, no stick: stays",
         {c, e},
         P(L"C:\\Users\\me\\Desktop\\"),
         false,
         P(L"C:\\Users\\me\\Desktop\\")},
        {"named by the launch arguments",
         {c, f},
         P(L"C:\\Users\\me\\Desktop"),
         true,
         P(L"C:\\Users\\me\\Desktop")},
    };
    // SCOPED_TRACE tags any failure with the row's name, since the fourteen rows differ only in
    // small details of their paths.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(InitialTarget(r.drives, r.folder, r.launched, places), r.expected);
    }
}

class TargetChoiceTest : public uilogictest::UiLogicTest {};

TEST_F(TargetChoiceTest, DropTakesTheFirstAndRefusesEncryptedFolders) {
    const std::wstring a = dir_ / L"a", b = dir_ / L"b";
    ASSERT_TRUE(plat::Fs().CreateDir(a));
    ASSERT_TRUE(plat::Fs().CreateDir(b));

    // One dropped folder is accepted as it is, with no message.
    TargetChoice one = ChooseDropped({a});
    EXPECT_TRUE(one.accepted);
    EXPECT_EQ(one.target, a);
    EXPECT_TRUE(one.messages.empty());

    // With two folders the first is taken, and kDropCount is reported once as a warning that still
    // accepts.
    TargetChoice two = ChooseDropped({a, b});
    EXPECT_TRUE(two.accepted);
    EXPECT_EQ(two.target, a);
    EXPECT_EQ(two.messages, std::vector<std::wstring>{texts::kDropCount});

    // An ulxjm folder and the store's data folder inside b make it an encrypted folder. Dropped
    // first, b is refused, and the messages come in order: the count warning, then
    // kAlreadyEncrypted.
    ASSERT_TRUE(plat::Fs().CreateDir(plat::JoinPath(b, L"ulxjm")));
    ASSERT_TRUE(plat::Fs().CreateDir(store::DataDir(b)));
    TargetChoice enc = ChooseDropped({b, a});
    EXPECT_FALSE(enc.accepted);
    EXPECT_EQ(enc.messages,
              (std::vector<std::wstring>{texts::kDropCount, texts::kAlreadyEncrypted}));

    // ChooseFolder refuses the same folder without any count message. An empty path, as from a
    // cancelled browser, is refused with no message at all.
    EXPECT_FALSE(ChooseFolder(b).accepted);
    EXPECT_EQ(ChooseFolder(b).messages, std::vector<std::wstring>{texts::kAlreadyEncrypted});
    EXPECT_TRUE(ChooseFolder(a).accepted);
    EXPECT_FALSE(ChooseFolder(L"").accepted);  // browser cancelled
    EXPECT_TRUE(ChooseFolder(L"").messages.empty());

    // A dropped path of 600 characters comes back cut to 512.
    EXPECT_EQ(ChooseDropped({std::wstring(600, L'x')}).target.size(), 512u);
}

// The first-run flag starts at 1. A pass with failures leaves it there. A clean pass clears it
// once and sets saved. The next clean pass returns false because the flag is already 0.
TEST_F(TargetChoiceTest, FirstRunIsTakenOnceAfterACleanPass) {
    bool saved = false;
    EXPECT_FALSE(TakeFirstRun(app::Settings::First(), false, &saved)) << "a pass with failures";
    EXPECT_EQ(app::Settings::First(), 1);
    EXPECT_TRUE(TakeFirstRun(app::Settings::First(), true, &saved));
    EXPECT_TRUE(saved);
    EXPECT_EQ(app::Settings::First(), 0);
    // Kept where a standard user can write it, not in win.ini.
    EXPECT_EQ(Settings().GetProfileInt(L"", L"First", 1), 0);
    // The win.ini value still reads its default of 1, so clearing the flag wrote only to the
    // profile.
    EXPECT_EQ(Settings().GetWinIniInt(app::kWinIniSection, L"First", 1), 1);
    EXPECT_FALSE(TakeFirstRun(app::Settings::First(), true, &saved));
    EXPECT_EQ(FirstRunPageUrl(),
              std::wstring(L"http://") + store::kWebHost + L"/rlxjm/first.php?ver=3069");
}

// Values written only in the win.ini section are read when the profile holds none. Once
// SetMailAddress writes the profile copy, that copy wins over the win.ini one.
TEST_F(TargetChoiceTest, EarlierVersionsWinIniValuesAreStillRead) {
    ASSERT_TRUE(Settings().WriteWinIniString(app::kWinIniSection, L"First", L"0"));
    ASSERT_TRUE(Settings().WriteWinIniString(app::kWinIniSection, L"mailaddr", L"old@x.cn"));
    EXPECT_EQ(app::Settings::First(), 0);
    EXPECT_EQ(app::Settings::MailAddress(), L"old@x.cn");
    // The profile's value wins once there is one.
    ASSERT_TRUE(app::Settings::SetMailAddress(L"new@x.cn"));
    EXPECT_EQ(app::Settings::MailAddress(), L"new@x.cn");
}

// The notice must not contain the internal folder name. It must name the program file taken from
// the given path, and it must begin with the success text.
TEST(FirstRunNoticeTest, NamesTheProgramPlacedInTheFolder) {
    const std::wstring notice = FirstRunNotice(plat::JoinPath(L"x", L"U盘加密.exe"));
    EXPECT_EQ(notice.find(L"rlxjm"), std::wstring::npos);
    EXPECT_NE(notice.find(L"直接运行加密磁盘下的U盘加密.exe,如果不存在该文件，将U盘加密.exe复制到"),
              std::wstring::npos);
    EXPECT_EQ(notice.rfind(L"加密成功", 0), 0u);
}

// The relaunch argument is the folder after a single leading comma, so the first field is left
// empty.
TEST(RelaunchTest, OneFieldLaunchForm) {
    EXPECT_EQ(RelaunchArguments(L"E:\\data"), L",E:\\data");
}

}  // namespace

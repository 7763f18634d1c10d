// The settings page, the start-up password dialogs and the readme editor
// without their windows: what each press writes and says.
#include "ui/encrypt/logic/settings_logic.h"

#include <gtest/gtest.h>

#include "app/settings_keys.h"
#include "platform/text.h"
#include "support/faulty_fs.h"
#include "ui/encrypt/logic/encrypt_texts.h"
#include "ui_logic/ui_logic_fixture.h"

namespace {

using namespace ui::logic;
namespace texts = ui::texts;
using app::ProfileKeys;
using testsupport::ReadFileBytes;

// The dialogs hand what was typed over as secrets.
plat::Secret S(const std::wstring& text) {
    return plat::Secret(text);
}

// Settings for these tests are kept in INI files under the fixture's scratch folder, and the app
// globals are restored after each test.
class SettingsPageTest : public uilogictest::UiLogicTest {};

TEST_F(SettingsPageTest, DefaultsAndStoredValuesAsShown) {
    // With nothing stored and an empty start-up password, Load gives the defaults, and the button
    // offers to set a password.
    SettingsView fresh = PropSet1Logic::Load(S(L""));
    EXPECT_TRUE(fresh.jiamiFlag);
    EXPECT_EQ(fresh.autoHide, 1);
    EXPECT_EQ(fresh.readMe, 0);
    EXPECT_TRUE(fresh.filter);
    EXPECT_EQ(fresh.tips, app::kDefaultTip);
    EXPECT_EQ(fresh.filterText, L"");
    EXPECT_EQ(fresh.passwordButton, texts::kSetStartupPassword);

    // "JiamiFlag" and "Filter" count as on only for 1; the other two show
    // whatever number is stored.
    ASSERT_TRUE(Settings().WriteProfileInt(L"", ProfileKeys::JiamiFlag, 2));
    ASSERT_TRUE(Settings().WriteProfileInt(L"", ProfileKeys::Filter, 2));
    ASSERT_TRUE(Settings().WriteProfileInt(L"", ProfileKeys::AutoHide, 2));
    ASSERT_TRUE(Settings().WriteProfileInt(L"", ProfileKeys::ReadMeFlag, 2));
    // A non-empty password switches the button to the modify text. The stored 2s show that the two
    // flags count as on only for exactly 1, while AutoHide and ReadMeFlag pass the number through
    // unchanged.
    SettingsView odd = PropSet1Logic::Load(S(L"secret"));
    EXPECT_FALSE(odd.jiamiFlag);
    EXPECT_FALSE(odd.filter);
    EXPECT_EQ(odd.autoHide, 2);
    EXPECT_EQ(odd.readMe, 2);
    EXPECT_EQ(odd.passwordButton, texts::kModifyStartupPassword);
}

// Every control writes at once; nothing waits for the sheet's OK.
TEST_F(SettingsPageTest, EachChangeIsWrittenAtOnce) {
    // Both calls show that the setter returns the flag it has just written.
    EXPECT_FALSE(PropSet1Logic::SetJiamiFlag(false));
    EXPECT_EQ(Settings().GetProfileInt(L"", ProfileKeys::JiamiFlag, -1), 0);
    EXPECT_TRUE(PropSet1Logic::SetJiamiFlag(true));
    EXPECT_EQ(Settings().GetProfileInt(L"", ProfileKeys::JiamiFlag, -1), 1);

    // The loop covers one character, two characters and the empty string. An empty tip is still
    // written as a value rather than removed, which the HasProfileValue check and the "<absent>"
    // fallback confirm.
    for (const std::wstring& text : {std::wstring(L"提"), std::wstring(L"提示"), std::wstring()}) {
        PropSet1Logic::SetTips(text);
        EXPECT_TRUE(Settings().HasProfileValue(L"", ProfileKeys::Tips));
        EXPECT_EQ(Settings().GetProfileString(L"", ProfileKeys::Tips, L"<absent>"), text);
    }

    PropSet1Logic::SetReadMe(1);
    EXPECT_EQ(Settings().GetProfileInt(L"", ProfileKeys::ReadMeFlag, -1), 1);
    // SetFilter also returns the value it wrote, here false, stored as 0.
    EXPECT_FALSE(PropSet1Logic::SetFilter(false));
    EXPECT_EQ(Settings().GetProfileInt(L"", ProfileKeys::Filter, -1), 0);
    PropSet1Logic::SetFilterText(L"*.tmp;~");
    EXPECT_EQ(Settings().GetProfileString(L"", ProfileKeys::FilterText, L""), L"*.tmp;~");

    // "AutoHide" also reaches Explorer's preference before the sheet closes.
    PropSet1Logic::SetAutoHide(0);
    EXPECT_EQ(Settings().GetProfileInt(L"", ProfileKeys::AutoHide, -1), 0);
    // With auto-hide off, Explorer's SuperHidden is 0 and ShowSuperHidden is 1. Turning it on
    // below flips both values.
    EXPECT_EQ(Settings().ReadExplorerValue(L"SuperHidden"), 0);
    EXPECT_EQ(Settings().ReadExplorerValue(L"ShowSuperHidden"), 1);
    PropSet1Logic::SetAutoHide(1);
    EXPECT_EQ(Settings().GetProfileInt(L"", ProfileKeys::AutoHide, -1), 1);
    EXPECT_EQ(Settings().ReadExplorerValue(L"SuperHidden"), 1);
    EXPECT_EQ(Settings().ReadExplorerValue(L"ShowSuperHidden"), 0);

    // The readme switch and the readme text live under names that cannot
    // overwrite each other.
    StoreReadmeText(L"文本");
    // ReadMeFlag is still 1 from SetReadMe above after the text is stored, so the text went to a
    // different key.
    EXPECT_EQ(Settings().GetProfileInt(L"", ProfileKeys::ReadMeFlag, -1), 1);
    EXPECT_EQ(LoadReadmeText(), L"文本");
}

TEST_F(SettingsPageTest, ReadmeEditorDefaultAndEmptyText) {
    // With no text stored, LoadReadmeText returns a built-in text that names the program file. The
    // module path is set first to a file of that same name in the scratch folder.
    app::Globals().ModulePath = plat::JoinPath(dir_.path(), L"加密工具.exe");
    EXPECT_EQ(LoadReadmeText(),
              L"已通过岚栩只读加密过。\r\n\r\n如需使用该内容，请运行该文件夹下的加密工具."
              L"exe输入密码解密");
    StoreReadmeText(L"");
    // An empty text is stored as a real value, so the next load returns it instead of falling back
    // to the built-in text.
    EXPECT_TRUE(Settings().HasProfileValue(L"", ProfileKeys::ReadmeText));
    EXPECT_EQ(LoadReadmeText(), L"");  // an empty text is no default
    StoreReadmeText(L"第一行");
    EXPECT_EQ(LoadReadmeText(), L"第一行");
}

class StartupPasswordTest : public uilogictest::UiLogicTest {
  public:
    // An absent file reads as "<missing>", which the tests keep apart from an empty file ("").
    std::string File() { return ReadFileBytes(StartupPasswordPath()); }
    // These globals are saved in SetUp and restored in TearDown, so changes to StartupPasswordLine
    // do not reach other tests.
    app::AppGlobals& G() { return app::Globals(); }
};

TEST_F(StartupPasswordTest, PromptAcceptsOnlyTheExactPassword) {
    struct Row {
        std::wstring typed;
        std::wstring message;
        bool passed;
    };
    // An empty entry gets a prompt rather than "wrong". Otherwise the match is exact: a case
    // difference and a trailing space both fail.
    const Row rows[] = {
        {L"", texts::kEnterStartupPassword, false},
        {L"Secret", texts::kWrongStartupPassword, false},
        {L"secret ", texts::kWrongStartupPassword, false},
        {L"secret", L"", true},
    };
    for (const Row& r : rows) {
        // passed starts true, so each refusal must clear it.
        bool passed = true;
        const DialogStep s = InputRunOk(S(r.typed), S(L"secret"), &passed);
        EXPECT_EQ(s.message, r.message) << plat::ToUtf8(r.typed);
        EXPECT_EQ(passed, r.passed);
        EXPECT_EQ(s.close, r.passed);
    }
}

TEST_F(StartupPasswordTest, SetWritesTheFileAndRefusesASecondSet) {
    // set starts true, so each refusal must clear it.
    bool set = true;
    DialogStep differ = SetRunOk(G(), S(L"a"), S(L"b"), &set);
    EXPECT_FALSE(differ.close);
    EXPECT_EQ(differ.message, texts::kRepeatDiffers);
    EXPECT_FALSE(set);
    EXPECT_EQ(File(), "<missing>");

    // A character the code page lacks would be stored as "?".
    DialogStep emoji = SetRunOk(G(), S(L"pw\U0001F600"), S(L"pw\U0001F600"), &set);
    // The refusal comes before any write, so neither the file nor the in-memory password appears.
    EXPECT_FALSE(emoji.close);
    EXPECT_EQ(emoji.message, texts::kStartupPasswordNotAnsi);
    EXPECT_FALSE(set);
    EXPECT_EQ(File(), "<missing>");
    EXPECT_EQ(G().StartupPasswordLine.Text(), L"");

    DialogStep ok = SetRunOk(G(), S(L"启动1"), S(L"启动1"), &set);
    EXPECT_TRUE(ok.close);
    EXPECT_TRUE(set);
    EXPECT_EQ(ok.message, texts::kSetSaved);
    // The globals keep the wide text, while the file receives its ANSI bytes.
    EXPECT_EQ(G().StartupPasswordLine.Text(), L"启动1");
    EXPECT_EQ(File(), plat::ToAnsi(L"启动1"));  // no line end

    // A second set is refused but still closes the dialog, and the first password stays in place.
    DialogStep again = SetRunOk(G(), S(L"x"), S(L"x"), &set);
    EXPECT_TRUE(again.close);
    EXPECT_FALSE(set);
    EXPECT_EQ(again.message, texts::kAlreadySet);
    EXPECT_EQ(G().StartupPasswordLine.Text(), L"启动1");
}

TEST_F(StartupPasswordTest, SetWithEmptyFieldsCancels) {
    bool set = true;
    // Both fields empty counts as a cancel. The file then exists but is empty, which is "" rather
    // than "<missing>".
    DialogStep s = SetRunOk(G(), S(L""), S(L""), &set);
    EXPECT_TRUE(s.close);
    EXPECT_FALSE(set);
    EXPECT_EQ(s.message, texts::kCancelled);
    EXPECT_EQ(File(), "");
}

TEST_F(StartupPasswordTest, ModifyChecksInOrderAndWrites) {
    G().StartupPasswordLine = L"old";
    // The old password is placed both in the globals and in the file, the two places the dialog
    // reads and writes.
    ASSERT_TRUE(testsupport::WriteFileBytes(StartupPasswordPath(), "old"));
    struct Row {
        std::wstring oldPw, newPw, repeat;
        std::wstring message;
        int focus;
        bool close;
    };
    // Each row gets past the checks before its own, which fixes their order: old entered, old
    // matching, repeat equal, then new ANSI. The focus id differs for each refusal.
    const Row refused[] = {
        {L"", L"n", L"n", texts::kEnterOldPassword, 1003, false},
        {L"OLD", L"n", L"n", texts::kWrongOldPassword, 0, false},
        {L"old", L"n", L"m", texts::kRepeatDiffers, 1005, false},
        {L"old", L"n\U0001F600", L"n\U0001F600", texts::kStartupPasswordNotAnsi, 1004, false},
    };
    for (const Row& r : refused) {
        const DialogStep s = ModiRunOk(G(), S(r.oldPw), S(r.newPw), S(r.repeat));
        EXPECT_EQ(s.message, r.message);
        EXPECT_EQ(s.focusId, r.focus);
        EXPECT_EQ(s.close, r.close);
        EXPECT_EQ(File(), "old");  // nothing written
        EXPECT_EQ(G().StartupPasswordLine.Text(), L"old");
    }
    DialogStep changed = ModiRunOk(G(), S(L"old"), S(L"new"), S(L"new"));
    EXPECT_TRUE(changed.close);
    EXPECT_EQ(changed.message, texts::kModifySaved);
    EXPECT_EQ(File(), "new");
    // A correct old password with empty new fields cancels and clears the password, leaving an
    // empty file and an empty global.
    DialogStep cancelled = ModiRunOk(G(), S(L"new"), S(L""), S(L""));
    EXPECT_EQ(cancelled.message, texts::kCancelled);
    EXPECT_EQ(File(), "");
    EXPECT_EQ(G().StartupPasswordLine.Text(), L"");
}

// A file that cannot be written leaves no start-up password behind and
// says why in the system's words.
TEST_F(StartupPasswordTest, FailedWriteClearsThePasswordAndGivesTheReason) {
    testsupport::FaultyFileSystem fs;
    fs.FailAt(1, plat::kErrAccessDenied, true);
    // From here to the end of the test, file calls go through fs.
    plat::ScopedFileSystem scoped(fs);
    bool set = true;
    DialogStep s = SetRunOk(G(), S(L"pw"), S(L"pw"), &set);
    EXPECT_TRUE(s.close);
    EXPECT_FALSE(set);
    // The message starts with kSetFailed, and the system's text for access denied follows
    // somewhere after it.
    EXPECT_EQ(s.message.rfind(texts::kSetFailed, 0), 0u);
    EXPECT_NE(s.message.find(plat::ErrorText(plat::kErrAccessDenied)), std::wstring::npos)
        << plat::ToUtf8(s.message);
    EXPECT_EQ(G().StartupPasswordLine.Text(), L"");

    // Restoring the global lets the old-password check pass. The write then fails, and the
    // password is cleared again.
    G().StartupPasswordLine = L"pw";
    DialogStep m = ModiRunOk(G(), S(L"pw"), S(L"new"), S(L"new"));
    EXPECT_EQ(m.message.rfind(texts::kModifyFailed, 0), 0u);
    EXPECT_EQ(G().StartupPasswordLine.Text(), L"");
}

}  // namespace

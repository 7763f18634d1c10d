// The decrypt window's decisions: the mode it starts in, its keys, the
// password check by store kind, the working copies put back at start, the
// watch that ends image use (its drive letter: drive_letters_test.cpp).
#include "ui/decrypt/logic/jiemi_logic.h"

#include <map>

#include "app/settings_keys.h"
#include "crypto/records.h"
#include "platform/text.h"
#include "store/layout.h"
#include "ui/decrypt/logic/decrypt_texts.h"
#include "ui_logic/ui_logic_fixture.h"

namespace uilogictest {
namespace {

using namespace ui::logic;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class JieMiLogicTest : public UiLogicTest {};

// Each case sets the remembered mode and the first-run marker, then checks what StartDecryptMode
// returns and what it leaves stored. With the marker absent (-1) or set to 1, image is returned
// and "2" is stored, so the next start browses. With the marker at 0 and no remembered mode, a
// normal kind line gives image, in capitals or in the older "type=" spelling too. A strength kind
// or a missing line gives browse. A remembered "3" gives full and "0" gives image. "1" and garbage
// fall back to browse and stay stored unchanged.
TEST_F(JieMiLogicTest, StartModeFollowsTheFirstRunRuleAndTheRememberedMode) {
    struct Case {
        const char* what;
        const wchar_t* kindLine;
        const wchar_t* remembered;  // null: no "jiemitype"
        int firstRun;               // -1: no "u2088"
        int mode;
        const wchar_t* rememberedAfter;
    };
    const Case cases[] = {
        {"first run on a machine: image once, browse next", L"fftype=2", nullptr, -1, kModeImage,
         L"2"},
        {"first run marker set", L"fftype=0", L"3", 1, kModeImage, L"2"},
        {"normal store defaults to image", L"fftype=0", nullptr, 0, kModeImage, L""},
        {"kind line in capitals", L"FFTYPE=0", nullptr, 0, kModeImage, L""},
        {"older kind line", L"type=0", nullptr, 0, kModeImage, L""},
        {"strength store defaults to browse", L"fftype=2", nullptr, 0, kModeBrowse, L""},
        {"missing kind line", L"", nullptr, 0, kModeBrowse, L""},
        {"remembered full", L"fftype=0", L"3", 0, kModeFull, L"3"},
        {"remembered image", L"fftype=2", L"0", 0, kModeImage, L"0"},
        {"encrypt code is not a decrypt mode", L"fftype=0", L"1", 0, kModeBrowse, L"1"},
        {"garbage", L"fftype=0", L"x", 0, kModeBrowse, L"x"},
    };
    // n gives each case a folder of its own, so values written for one case cannot leak into the
    // next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A machine of its own for each case: values absent unless written.
        const std::wstring folder = dir_ / (L"machine" + std::to_wstring(n++));
        ASSERT_TRUE(plat::Fs().CreateDir(folder));
        // A fresh ini settings object, made current through ScopedSettings, makes app::Settings
        // read only this case's machine until use goes out of scope.
        std::unique_ptr<plat::Settings> s = plat::MakeIniSettings(folder);
        plat::ScopedSettings use(*s);
        if (c.remembered)
            (void)s->WriteProfileString(L"", app::WinIniKeys::DecryptType, c.remembered);
        if (c.firstRun >= 0)
            (void)s->WriteProfileInt(L"", app::WinIniKeys::DecryptFirst, c.firstRun);
        EXPECT_EQ(c.mode, StartDecryptMode(c.kindLine));
        EXPECT_EQ(c.rememberedAfter, app::Settings::DecryptType());
        // Every case leaves the first-run marker at 0, whether it started absent, at 1 or already
        // at 0.
        EXPECT_EQ(0, app::Settings::DecryptFirst());
    }
}

// The mode cycle runs image to full to browse and back to image, and an unknown mode such as 7
// goes to browse. Return (0x0D) decrypts whatever the Ctrl state. 0x27 cycles only with Ctrl, and
// 0x25 does nothing even with Ctrl. RememberDecryptMode stores the mode as its number written out
// as text.
TEST_F(JieMiLogicTest, KeysAndModeCycle) {
    EXPECT_EQ(kModeFull, NextDecryptMode(kModeImage));
    EXPECT_EQ(kModeImage, NextDecryptMode(kModeBrowse));
    EXPECT_EQ(kModeBrowse, NextDecryptMode(kModeFull));
    EXPECT_EQ(kModeBrowse, NextDecryptMode(7));
    EXPECT_EQ(JieMiKey::Decrypt, DecryptWindowKey(0x0D, false));
    EXPECT_EQ(JieMiKey::Decrypt, DecryptWindowKey(0x0D, true));
    EXPECT_EQ(JieMiKey::CycleMode, DecryptWindowKey(0x27, true));
    EXPECT_EQ(JieMiKey::None, DecryptWindowKey(0x27, false));
    EXPECT_EQ(JieMiKey::None, DecryptWindowKey(0x25, true));
    EXPECT_TRUE(RememberDecryptMode(kModeFull));
    EXPECT_EQ(L"3", app::Settings::DecryptType());
}

TEST_F(JieMiLogicTest, NetworkFolders) {
    // A leading double backslash, or a doubled backslash anywhere in the path, marks a network
    // folder. A drive-letter path and a posix path do not.
    EXPECT_TRUE(IsNetworkFolder(L"\\\\server\\share\\f\\"));
    EXPECT_TRUE(IsNetworkFolder(L"X:\\a\\\\b\\"));
    EXPECT_FALSE(IsNetworkFolder(L"E:\\照片\\"));
    EXPECT_FALSE(IsNetworkFolder(L"/media/u/stick/"));
}

// The three stores are: a normal one with a main and a secondary password, a normal one with an
// empty password line, and a highest-strength one whose password is also sealed in a record in its
// parameter folder.
TEST_F(JieMiLogicTest, PasswordCheckByStoreKind) {
    const std::wstring normal = dir_ / L"normal";
    const std::wstring open = dir_ / L"open";
    const std::wstring highest = dir_ / L"highest";
    for (const auto& f : {normal, open, highest}) {
        ASSERT_TRUE(plat::Fs().CreateDir(f));
        ASSERT_TRUE(store::CreateStoreFolders(f));
    }
    ASSERT_TRUE(store::WriteStoreMetadata(normal, L"Secret1", L"", store::Strength::Normal));
    ASSERT_TRUE(store::WriteSecondPassword(normal, L"only-open"));
    ASSERT_TRUE(store::WriteStoreMetadata(open, L"", L"", store::Strength::Normal));
    ASSERT_TRUE(store::WriteStoreMetadata(highest, L"Secret2", L"", store::Strength::Highest));
    ASSERT_TRUE(crypto::SealPasswordRecord(store::ParamDir(highest), L"Secret2"));

    struct Case {
        const char* what;
        std::wstring folder;
        const wchar_t* typed;
        Verdict verdict;
        const wchar_t* goesOn;
        const wchar_t* message;
    };
    // The expected results: a right password is carried on in v.password, and a wrong one carries
    // on an empty text with a message. The secondary password gives OpenOnly. The empty password
    // line accepts anything but carries on an empty text. Highest-strength failures use their own
    // message, and the secondary of the normal store is simply wrong there.
    const Case cases[] = {
        {"normal, right", normal, L"Secret1", Verdict::Accepted, L"Secret1", nullptr},
        {"normal, case differs", normal, L"secret1", Verdict::Wrong, L"",
         crypto::kMsgPasswordWrong},
        {"normal, secondary", normal, L"only-open", Verdict::OpenOnly, L"only-open", nullptr},
        {"normal, wrong", normal, L"x", Verdict::Wrong, L"", crypto::kMsgPasswordWrong},
        {"empty password line takes anything", open, L"whatever", Verdict::Accepted, L"", nullptr},
        {"highest, right", highest, L"Secret2", Verdict::Accepted, L"Secret2", nullptr},
        {"highest, wrong", highest, L"Secret1", Verdict::Wrong, L"",
         crypto::kMsgStrengthPasswordWrong},
        {"highest, the secondary of another store", highest, L"only-open", Verdict::Wrong, L"",
         crypto::kMsgStrengthPasswordWrong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Verification v = VerifyPassword(c.folder, plat::Secret(c.typed));
        EXPECT_EQ(c.verdict, v.verdict);
        EXPECT_EQ(c.goesOn, v.password.Text());
        EXPECT_EQ(std::wstring(c.message ? c.message : L""), v.message);
    }
}

TEST_F(JieMiLogicTest, WorkingCopiesGoBackIntoTheirFoldersUnderFreeNames) {
    const std::wstring data = dir_ / L"data";
    const std::wstring nd = plat::JoinPath(plat::JoinPath(data, L"working"), L"NotDelete");
    ASSERT_TRUE(plat::Fs().CreateDir(data));
    ASSERT_TRUE(plat::Fs().CreateDir(plat::JoinPath(data, L"working")));
    ASSERT_TRUE(plat::Fs().CreateDir(nd));
    // Taken in the store already: a.txt, a[1].txt, the file README, the
    // file docs, the folder 相册 with 相册/2024/p.jpg.
    for (const wchar_t* n : {L"a.txt", L"a[1].txt", L"README", L"x.tar.gz", L"docs"})
        ASSERT_TRUE(WriteFileBytes(plat::JoinPath(data, n), "store"));
    const std::wstring album = plat::JoinPath(data, L"相册");
    ASSERT_TRUE(plat::Fs().CreateDir(album));
    ASSERT_TRUE(plat::Fs().CreateDir(plat::JoinPath(album, L"2024")));
    ASSERT_TRUE(WriteFileBytes(plat::JoinPath(plat::JoinPath(album, L"2024"), L"p.jpg"), "store"));
    // Left in the working area by a browse window that did not end well:
    // files of the root, files opened from inside 相册 (one under a name
    // the folder has meanwhile), a folder where the store has a file.
    for (const wchar_t* n : {L"a.txt", L"README", L"x.tar.gz", L"新.doc"})
        ASSERT_TRUE(WriteFileBytes(plat::JoinPath(nd, n), "copy"));
    const std::wstring copyAlbum = plat::JoinPath(nd, L"相册");
    ASSERT_TRUE(plat::Fs().CreateDir(copyAlbum));
    ASSERT_TRUE(plat::Fs().CreateDir(plat::JoinPath(copyAlbum, L"2024")));
    ASSERT_TRUE(WriteFileBytes(plat::JoinPath(copyAlbum, L"p.jpg"), "jpg"));
    ASSERT_TRUE(
        WriteFileBytes(plat::JoinPath(plat::JoinPath(copyAlbum, L"2024"), L"p.jpg"), "new"));
    ASSERT_TRUE(plat::Fs().CreateDir(plat::JoinPath(nd, L"docs")));
    ASSERT_TRUE(WriteFileBytes(plat::JoinPath(plat::JoinPath(nd, L"docs"), L"d.txt"), "doc"));
    ASSERT_TRUE(plat::Fs().SetAttributes(plat::JoinPath(nd, L"新.doc"),
                                         plat::kAttrHidden | plat::kAttrSystem));

    // Seven entries come back: the four root files, the two files under the album copy and the
    // docs folder.
    EXPECT_EQ(7, RecoverWorkingCopies(data));
    // The naming rules, as expected here: on a clash the first free [n] goes before the last
    // extension. With a[1].txt taken, a.txt becomes a[2].txt; x.tar.gz becomes x.tar[1].gz; README
    // becomes README[1]. A copied folder merges into the store's folder of the same name. A folder
    // that meets a file of that name becomes docs[1].
    const std::map<std::wstring, std::string> want = {
        {L"a.txt", "store"},
        {L"a[1].txt", "store"},
        {L"a[2].txt", "copy"},
        {L"README", "store"},
        {L"README[1]", "copy"},
        {L"x.tar.gz", "store"},
        {L"x.tar[1].gz", "copy"},
        {L"新.doc", "copy"},
        {L"相册/p.jpg", "jpg"},
        {L"相册/2024/p.jpg", "store"},
        {L"相册/2024/p[1].jpg", "new"},
        {L"docs", "store"},
        {L"docs[1]/d.txt", "doc"},
    };
    for (const auto& [name, bytes] : want)
        EXPECT_EQ(bytes, ReadFileBytes(plat::JoinPath(data, name))) << plat::ToUtf8(name);
    // The album copy was merged into the existing folder, not set aside under a numbered name.
    EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(data, L"相册[1]")));
    // The hidden and system attributes are cleared on the file put back.
    const uint32_t a = plat::Fs().GetAttributes(plat::JoinPath(data, L"新.doc"));
    EXPECT_EQ(0u, a & (plat::kAttrHidden | plat::kAttrSystem));
    // The working folder itself is removed, which is why a second call finds nothing and returns
    // 0.
    EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(data, L"working")));
    // Nothing there: nothing happens.
    EXPECT_EQ(0, RecoverWorkingCopies(data));
}

TEST_F(JieMiLogicTest, WatchTitlesAndTheCloseWatch) {
    // MakeWatchTitles yields three forms: the caption as given, the drive with this system's
    // separator appended, and the caption after a fixed disk label.
    const WatchTitles t = MakeWatchTitles(L" (Y:)", L"Y:");
    EXPECT_EQ(L" (Y:)", t.a);
    EXPECT_EQ(std::wstring(L"Y:") + plat::kSep, t.b);
    EXPECT_EQ(L"本地磁盘 (Y:)", t.c);

    // A title names the drive when it holds the parenthesised letter in either case, or the drive
    // followed by a backslash. The bare drive followed by other text, or another letter, does not
    // count.
    EXPECT_TRUE(TitleNamesDrive(L"U盘 (Y:)", L"Y:"));
    EXPECT_TRUE(TitleNamesDrive(L" (y:)", L"Y:"));
    EXPECT_TRUE(TitleNamesDrive(std::wstring(L"Y:") + L"\\", L"Y:"));
    EXPECT_FALSE(TitleNamesDrive(L" (X:)", L"Y:"));
    EXPECT_FALSE(TitleNamesDrive(L"Y: notes", L"Y:"));

    using S = CloseWatch::Step;
    {  // never found: six ticks, then encrypted again
        CloseWatch w;
        // Never found: five ticks wait and the sixth re-encrypts.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(S::Wait, w.Tick(false, false, false));
        EXPECT_EQ(S::ReEncrypt, w.Tick(false, false, false));
    }
    {  // found: waits as long as it is open, then goes at the next tick
        CloseWatch w;
        // While the first two arguments stay true it keeps waiting; the first tick with the second
        // one false re-encrypts.
        for (int i = 0; i < 20; ++i) EXPECT_EQ(S::Wait, w.Tick(true, true, false));
        EXPECT_EQ(S::ReEncrypt, w.Tick(true, false, false));
    }
    {  // "立即加密" cuts every wait short
        CloseWatch w;
        // A true third argument re-encrypts on the very first tick, whatever the other two say.
        EXPECT_EQ(S::ReEncrypt, w.Tick(false, false, true));
        CloseWatch v;
        EXPECT_EQ(S::ReEncrypt, v.Tick(true, true, true));
    }
}

TEST_F(JieMiLogicTest, FolderWithOnlyTheProgram) {
    const std::wstring f = dir_ / L"f";
    ASSERT_TRUE(plat::Fs().CreateDir(f));
    const std::wstring exe = plat::JoinPath(f, L"ulxjm.exe");
    // An empty folder counts even before the program file exists. A trailing separator on the
    // folder is accepted. Any other file, a hidden dot-file included, makes it false.
    EXPECT_TRUE(FolderHoldsOnlyProgram(f, exe));
    ASSERT_TRUE(WriteFileBytes(exe, "MZ"));
    EXPECT_TRUE(FolderHoldsOnlyProgram(f + plat::kSep, exe));
    ASSERT_TRUE(WriteFileBytes(plat::JoinPath(f, L".hidden"), ""));
    EXPECT_FALSE(FolderHoldsOnlyProgram(f, exe));
}

TEST_F(JieMiLogicTest, ProgressAndWaitingTexts) {
    // The caption lists total, done, failed and the last count in that order.
    EXPECT_EQ(L"加密中,总任务:12,完成:5,失败:1,未强度:2", ReEncryptCaption(12, 5, 1, 2));
    // A total of 0 gives 100, and 1 of 3 rounds down to 33. A done count above the total, or a
    // negative one, also gives 100.
    EXPECT_EQ(100, ReEncryptPercent(0, 0));
    EXPECT_EQ(33, ReEncryptPercent(1, 3));
    EXPECT_EQ(100, ReEncryptPercent(9, 3));
    EXPECT_EQ(100, ReEncryptPercent(-1, 3));
    EXPECT_EQ(L"正在解密中，已经用时 0 秒......", WaitingText(0));
    // The argument is not shown as seconds directly: 7 comes out as 1.
    EXPECT_EQ(L"正在解密中，已经用时 1 秒......", WaitingText(7));
}

// The files still open on the drive: named up to five, the rest counted.
TEST_F(JieMiLogicTest, FilesStillOpenOnTheDriveAreNamed) {
    // With one file: the header names the drive, the file follows indented by four spaces and
    // ended by CRLF, there is no unlisted-count line, and the closing text is present.
    const std::wstring one = ImageFilesStillOpenText(L"Y:", {L"文档\\a.txt"});
    EXPECT_EQ(0u, one.find(L"磁盘 Y: 上还有文件被其他程序打开："));
    EXPECT_NE(std::wstring::npos, one.find(L"    文档\\a.txt\r\n"));
    EXPECT_EQ(std::wstring::npos, one.find(L"未列出"));
    EXPECT_NE(std::wstring::npos, one.find(ui::texts::kImageFilesStillOpenEnd));

    // With seven files, f0 to f4 are named, and f5 onwards are left out and counted as 2.
    std::vector<std::wstring> seven;
    for (int i = 0; i < 7; ++i) seven.push_back(L"f" + std::to_wstring(i) + L".doc");
    const std::wstring many = ImageFilesStillOpenText(L"Y:", seven);
    EXPECT_NE(std::wstring::npos, many.find(L"f4.doc"));
    EXPECT_EQ(std::wstring::npos, many.find(L"f5.doc"));
    EXPECT_NE(std::wstring::npos, many.find(L"还有2 个未列出"));
}

}  // namespace
}  // namespace uilogictest

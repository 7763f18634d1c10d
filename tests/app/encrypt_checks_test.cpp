// The checks before an encryption, as the encrypt window and `ulxjm
// encrypt` both run them: in order, the first failure speaks, and nothing
// changes on disk until every check has passed.
#include "app/encrypt_checks.h"

#include <gtest/gtest.h>

#include "app/shared_texts.h"
#include "engine/hooked_fs.h"
#include "platform/text.h"
#include "store/layout.h"
#include "ui_logic/ui_logic_fixture.h"

namespace {

using namespace app;

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again and the loop ends.
std::wstring ReplaceAll(std::wstring s, const std::wstring& from, const std::wstring& to) {
    for (size_t at = s.find(from); at != std::wstring::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}
using testsupport::WriteFileBytes;
using uilogictest::ScriptedPrompts;

// RunStartChecks with the passwords of a row, held as the callers hold them.
bool StartChecks(const std::wstring& target, const std::wstring& password,
                 const std::wstring& confirm, const SystemPlaces& places, StartPrompts& prompts,
                 bool contentPass = false, bool askToConfirm = false) {
    // Both passwords are wrapped in plat::Secret. contentPass and askToConfirm default to false,
    // so callers that omit them never reach the closing question.
    return RunStartChecks(target, plat::Secret(password), plat::Secret(confirm), places, prompts,
                          contentPass, askToConfirm);
}

// SetUp gives each test a fresh "target" folder; the table test calls Fresh again for every row.
class StartSequenceTest : public uilogictest::UiLogicTest {
  public:
    void SetUp() override {
        UiLogicTest::SetUp();
        Fresh(L"target");
    }
    // A new target folder holding only the program, and default places.
    void Fresh(const std::wstring& name) {
        // The Windows and system folders point at a "win" path under the test folder, away from
        // the target until a row moves them. The program file is written into the target, so the
        // folder is never bare, yet the checks must not count it as content.
        target_ = dir_ / name;
        ASSERT_TRUE(plat::Fs().CreateDir(target_));
        places_ = SystemPlaces();
        places_.windowsDir = dir_ / L"win";
        places_.systemDir = plat::JoinPath(places_.windowsDir, L"system32");
        places_.modulePath = plat::JoinPath(target_, L"ulxjm.exe");
        ASSERT_TRUE(WriteFileBytes(places_.modulePath, "MZ"));
    }
    // One one-byte file, enough to make the target count as content.
    void AddContent() { ASSERT_TRUE(WriteFileBytes(plat::JoinPath(target_, L"a.txt"), "a")); }
    // A protected folder `name` inside the target.
    void Protected(const std::wstring& name) {
        // Laid out like an encrypted folder: an "ulxjm" sub-folder and the store's data folder,
        // the same two the "already encrypted" row creates on the target itself.
        const std::wstring f = plat::JoinPath(target_, name);
        ASSERT_TRUE(plat::Fs().CreateDir(f));
        ASSERT_TRUE(plat::Fs().CreateDir(plat::JoinPath(f, L"ulxjm")));
        ASSERT_TRUE(plat::Fs().CreateDir(store::DataDir(f)));
    }
    // Reads only the hidden attribute bit of the target.
    bool Hidden() { return plat::Fs().GetAttributes(target_) & plat::kAttrHidden; }

    std::wstring target_;
    SystemPlaces places_;
};

// Each row sets up one situation; the first failing check speaks, the rest
// stay silent, and nothing but an agreed unhide changes on disk.
TEST_F(StartSequenceTest, ChecksRunInOrderAndTheFirstFailureSpeaks) {
    // In each row, setup runs after Fresh, `answers` supplies the yes/no replies in order,
    // `expected` lists every text shown, and `go` is the result the run must give.
    struct Case {
        const char* name;
        std::function<void(StartSequenceTest&)> setup;
        std::wstring password, confirm;
        std::vector<bool> answers;
        std::vector<std::wstring> expected;
        bool go;
    };
    // One matching password for rows that test something else, so their password checks pass.
    const std::wstring pw = L"密码1";
    // Shared setup for the password rows: one content file, so only the password checks can stop
    // the start.
    auto content = [](StartSequenceTest& t) { t.AddContent(); };
    // The table shows the order: emptiness speaks before anything else, and folder checks come
    // before password checks, as the declined Windows row with empty passwords shows. The
    // "abc"/"ABC" row shows the comparison keeps case. "<focus 1003>" entries appear before the
    // empty-password and non-ANSI messages, but not before the mismatch message.
    const Case cases[] = {
        {"only the program: empty, even with no password",
         nullptr,
         L"",
         L"",
         {},
         {texts::kEmptyFolder},
         false},
        {"already encrypted",
         [](StartSequenceTest& t) {
             t.AddContent();
             ASSERT_TRUE(plat::Fs().CreateDir(plat::JoinPath(t.target_, L"ulxjm")));
             ASSERT_TRUE(plat::Fs().CreateDir(store::DataDir(t.target_)));
         },
         pw,
         pw,
         {},
         {texts::kAlreadyEncrypted},
         false},
        {"mapped image drive before system folder",
         [](StartSequenceTest& t) {
             t.AddContent();
             // The mapped-drive list names the target's own drive and the Windows folder is the
             // target too, yet only the mapped-drive text shows, so that check runs first.
             t.places_.mapDriver = L"Q:" + t.target_.substr(0, 2);
             t.places_.windowsDir = t.target_;
         },
         pw,
         pw,
         {},
         {texts::kMappedDrive},
         false},
        {"the Windows folder",
         [](StartSequenceTest& t) {
             t.AddContent();
             // The target equal to the Windows folder is refused outright; no question is asked.
             t.places_.windowsDir = t.target_;
         },
         pw,
         pw,
         {},
         {texts::kSystemFolder},
         false},
        {"the system folder",
         [](StartSequenceTest& t) {
             t.AddContent();
             // The system folder given with a trailing separator still matches the target.
             t.places_.systemDir = plat::WithSep(t.target_);
         },
         pw,
         pw,
         {},
         {texts::kSystemFolder},
         false},
        {"inside the Windows folder, declined",
         [](StartSequenceTest& t) {
             t.AddContent();
             // The reply is No and no password message follows, so the question comes before the
             // password checks and a No ends the run there.
             t.places_.windowsDir = t.dir_.path().substr(0, t.dir_.path().size() - 1);
         },
         L"",
         L"",
         {false},
         {texts::kMayHoldSystemFiles},
         false},
        {"inside the Windows folder, accepted",
         [](StartSequenceTest& t) {
             t.AddContent();
             // A Yes lets the remaining checks run, and with matching passwords the start goes
             // ahead.
             t.places_.windowsDir = t.dir_.path();
         },
         pw,
         pw,
         {true},
         {texts::kMayHoldSystemFiles},
         true},
        {"the sibling product's folder",
         [](StartSequenceTest& t) {
             t.AddContent();
             // An executable of the sibling product inside the target marks the folder as that
             // product's.
             t.places_.siblingExePath = plat::JoinPath(t.target_, L"other.exe");
         },
         pw,
         pw,
         {},
         {texts::kSiblingFolder},
         false},
        {"empty password", content, L"", L"", {}, {L"<focus 1003>", texts::kEmptyPassword}, false},
        {"empty password, filled confirmation",
         content,
         L"",
         pw,
         {},
         {L"<focus 1003>", texts::kEmptyPassword},
         false},
        {"passwords differ", content, pw, L"密码2", {}, {texts::kPasswordsDiffer}, false},
        {"passwords differ in case only",
         content,
         L"abc",
         L"ABC",
         {},
         {texts::kPasswordsDiffer},
         false},
        {"a password the code page cannot hold",
         content,
         L"pw\U0001F600",
         L"pw\U0001F600",
         {},
         {L"<focus 1003>", texts::kPasswordNotAnsi},
         false},
        {"only names an encryption never moves: empty",
         [](StartSequenceTest& t) {
             // Only these names and a mima.dat sit beside the program, and the expected text is
             // kEmptyFolder, so none of them counts as content.
             for (const wchar_t* d : {L"System Volume Information", L"$RECYCLE.BIN", L"RECYCLER"})
                 ASSERT_TRUE(plat::Fs().CreateDir(plat::JoinPath(t.target_, d)));
             ASSERT_TRUE(WriteFileBytes(plat::JoinPath(t.target_, L"mima.dat"), "guard"));
         },
         pw,
         pw,
         {},
         {texts::kEmptyFolder},
         false},
        {"a desktop.ini of the user's is content",
         [](StartSequenceTest& t) {
             // A user's desktop.ini counts as content: no message is shown and the start goes
             // ahead.
             ASSERT_TRUE(WriteFileBytes(plat::JoinPath(t.target_, L"desktop.ini"), "[x]"));
         },
         pw,
         pw,
         {},
         {},
         true},
        {"an empty sub-folder is content",
         [](StartSequenceTest& t) {
             // An empty sub-folder alone is enough content.
             ASSERT_TRUE(plat::Fs().CreateDir(plat::JoinPath(t.target_, L"empty")));
         },
         pw,
         pw,
         {},
         {},
         true},
        {"the system folder inside the Windows folder is refused, not asked about",
         [](StartSequenceTest& t) {
             t.AddContent();
             // The Windows folder is the target's parent and the system folder the target itself;
             // the equality rule for the system folder wins over the question the parent would
             // raise.
             t.places_.windowsDir = plat::WithoutSep(plat::ParentWithSep(t.target_));
             t.places_.systemDir = t.target_;
         },
         pw,
         pw,
         {},
         {texts::kSystemFolder},
         false},
        {"nothing but a protected folder: nothing to encrypt",
         [](StartSequenceTest& t) { t.Protected(L"私人照片"); },
         pw,
         pw,
         {},
         {texts::kNothingToEncrypt + std::wstring(L"\r\n") +
          plat::JoinPath(L"<target>", L"私人照片") + texts::kKeptOwnStore},
         false},
        {"a protected folder beside content",
         [](StartSequenceTest& t) {
             // With content beside it, the protected folder is kept out without any message, since
             // this table never asks the closing question.
             t.AddContent();
             t.Protected(L"私人照片");
         },
         pw,
         pw,
         {},
         {},
         true},
        {"everything fine", content, pw, pw, {}, {}, true},
    };
    // Each row gets its own folder, named after its index, so files one row leaves behind never
    // reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(L"row" + std::to_wstring(&c - cases));
        // Rows without setup keep only the program in the target.
        if (c.setup) c.setup(*this);
        // Replies are used in order; rows that must not ask get an empty list.
        ScriptedPrompts prompts(c.answers);
        EXPECT_EQ(StartChecks(target_, c.password, c.confirm, places_, prompts), c.go);
        std::vector<std::wstring> expected = c.expected;
        // "<target>" in an expected text becomes the row's folder path before the comparison.
        for (auto& e : expected) e = ReplaceAll(e, L"<target>", target_);
        // The shown list must match exactly, so a later check speaking after the first failure
        // would add an entry and fail the row.
        EXPECT_EQ(prompts.shown, expected);
    }
}

// With a person to answer, the start asks once, after every check, naming
// the target, its counts and what stays out; No changes nothing.
TEST_F(StartSequenceTest, TheOneQuestionNamesTheTargetAndWhatStaysOut) {
    // The target ends up with one content file, one plain sub-folder, six protected folders and a
    // folder holding the running program, which moves out of the target root.
    AddContent();
    ASSERT_TRUE(plat::Fs().CreateDir(plat::JoinPath(target_, L"子目录")));
    for (int i = 0; i < 6; ++i) Protected(L"加密" + std::to_wstring(i));
    const std::wstring own = plat::JoinPath(target_, L"新文件夹");
    ASSERT_TRUE(plat::Fs().CreateDir(own));
    places_.modulePath = plat::JoinPath(own, L"ulxjm.exe");
    ASSERT_TRUE(WriteFileBytes(places_.modulePath, "MZ"));

    // Only the content file and the plain sub-folder are counted; the six protected folders and
    // the program's folder make the seven kept out.
    const TargetContent content = SurveyTarget(target_, places_.modulePath);
    EXPECT_EQ(content.files, 1);
    EXPECT_EQ(content.folders, 1);
    ASSERT_EQ(content.keptOut.size(), 7u);
    const std::wstring text = ConfirmText(target_, content);
    // Each piece must appear somewhere in the question; the "2" of the rest line follows from
    // seven kept out with five named.
    for (const std::wstring& part :
         {texts::WithName(texts::kConfirmTargetFormat, target_), texts::ConfirmCounts(1, 1),
          std::wstring(texts::kConfirmKeptOut), std::wstring(texts::kConfirmQuestion),
          texts::WithName(texts::kConfirmMoreFormat, L"2")})
        EXPECT_NE(text.find(part), std::wstring::npos) << plat::ToUtf8(part);
    // Five named, the program's own folder among them or in the rest.
    size_t named = 0;
    // Each kKeptOwnStore marks a named protected folder, while the program's folder is named with
    // kKeptRunningProgram; together they must make five, whichever of the seven the text picked.
    for (size_t at = text.find(texts::kKeptOwnStore); at != std::wstring::npos;
         at = text.find(texts::kKeptOwnStore, at + 1))
        ++named;
    const bool ownNamed = text.find(own + texts::kKeptRunningProgram) != std::wstring::npos;
    EXPECT_EQ(named + (ownNamed ? 1 : 0), 5u);

    ScriptedPrompts declined({false});
    // With askToConfirm true, the question is the only text shown, and a No returns false.
    EXPECT_FALSE(StartChecks(target_, L"p", L"p", places_, declined, false, true));
    EXPECT_EQ(declined.shown, std::vector<std::wstring>{text});
    ScriptedPrompts agreed({true});
    EXPECT_TRUE(StartChecks(target_, L"p", L"p", places_, agreed, false, true));
    EXPECT_EQ(agreed.shown.size(), 1u);
    // A refused start never reaches the question.
    ScriptedPrompts mismatch;
    // No answers are scripted, so reaching the question would fail; only the mismatch message
    // shows.
    EXPECT_FALSE(StartChecks(target_, L"p", L"q", places_, mismatch, false, true));
    EXPECT_EQ(mismatch.shown, std::vector<std::wstring>{texts::kPasswordsDiffer});
}

// A write-protected or full medium is told in its own words before the
// passwords and the question; the highest strength also needs room for a
// whole copy of its largest file.
TEST_F(StartSequenceTest, AMediumThatCannotTakeThePassIsToldFirst) {
    AddContent();  // beside the program ("MZ"): the largest file is 2 bytes
    // ScopedFileSystem routes file calls through the hooked file system for the rest of the test,
    // so each row's hook decides the volume state.
    enginetest::HookedFs fs;
    plat::ScopedFileSystem use(fs);
    // 65536 free bytes are enough at normal strength, but content strength needs that plus the
    // 2-byte largest file, so 65538 passes and 65536 fails.
    const struct Row {
        const char* what;
        bool readOnly;
        uint64_t free;
        bool contentPass;
        const wchar_t* says;  // null: the start goes on to the question
    } rows[] = {
        {"write-protected", true, 10u << 20, false, L"错误代码为：19"},
        {"full", false, 1000, false, L"错误代码为：112"},
        {"room for the reserve: normal goes ahead", false, 65536, false, nullptr},
        {"but not for a copy of the largest file", false, 65536, true, L"错误代码为：112"},
        {"room for both", false, 65536 + 2, true, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The hook reports the row's read-only flag and free bytes and succeeds; `r` is captured
        // by reference, so it always reads the current row.
        fs.volume = [&](plat::FileSystem::VolumeState* vs) {
            vs->readOnly = r.readOnly;
            vs->freeBytes = r.free;
            return true;
        };
        // Rows that stop with a message get no replies, because the question must not be reached;
        // the others get one No.
        ScriptedPrompts prompts(r.says ? std::vector<bool>{} : std::vector<bool>{false});
        // The question, when reached, is declined: nothing starts either way.
        EXPECT_FALSE(StartChecks(target_, L"p", L"p", places_, prompts, r.contentPass, true));
        // One text either way: the medium's message alone, or the question alone.
        ASSERT_EQ(prompts.shown.size(), 1u);
        if (r.says) {
            EXPECT_NE(prompts.shown[0].find(r.says), std::wstring::npos)
                << plat::ToUtf8(prompts.shown[0]);
        } else {
            // The question must begin with the line naming the target.
            EXPECT_EQ(
                prompts.shown[0].rfind(texts::WithName(texts::kConfirmTargetFormat, target_), 0),
                0u);
        }
    }
}

TEST_F(StartSequenceTest, HiddenFolderIsUnhiddenOnlyWhenTheStartGoesAhead) {
    // A hidden target is asked about first; neither a No nor a Yes followed by a failing password
    // check may clear the attribute.
    AddContent();
    ASSERT_TRUE(plat::Fs().SetAttributes(target_, plat::kAttrHidden));
    ASSERT_TRUE(Hidden());
    {
        ScriptedPrompts declined({false});
        EXPECT_FALSE(StartChecks(target_, L"p", L"p", places_, declined));
        EXPECT_EQ(declined.shown, std::vector<std::wstring>{texts::kHiddenFolder});
        EXPECT_TRUE(Hidden());
    }
    {
        ScriptedPrompts agreedButMismatch({true});
        EXPECT_FALSE(StartChecks(target_, L"p", L"q", places_, agreedButMismatch));
        EXPECT_EQ(agreedButMismatch.shown,
                  (std::vector<std::wstring>{texts::kHiddenFolder, texts::kPasswordsDiffer}));
        EXPECT_TRUE(Hidden());
    }
    ScriptedPrompts agreed({true});
    EXPECT_TRUE(StartChecks(target_, L"p", L"p", places_, agreed));
    // Only the run where every check passes clears the hidden attribute.
    EXPECT_FALSE(Hidden());
}

// Each content-encrypted file carries the password, scrambled, in a trailer
// whose length field has two digits.
TEST_F(StartSequenceTest, AStrengthPasswordMustFitTheFileTrailer) {
    AddContent();
    // The limit is 98 bytes in the ANSI code page: 98 'a' pass and 99 fail, 49 two-byte characters
    // (98 bytes) pass and 50 (100 bytes) fail; normal strength has no such limit.
    const struct {
        std::wstring password;
        bool contentPass, go;
    } rows[] = {
        {std::wstring(98, L'a'), true, true},
        {std::wstring(99, L'a'), true, false},
        {std::wstring(49, L'密'), true, true},  // two bytes each in code page 936
        {std::wstring(50, L'密'), true, false},
        {std::wstring(300, L'a'), false, true},  // normal strength writes no trailer
    };
    for (const auto& r : rows) {
        // askToConfirm stays false, so passing rows show nothing at all.
        ScriptedPrompts prompts;
        EXPECT_EQ(StartChecks(target_, r.password, r.password, places_, prompts, r.contentPass),
                  r.go)
            << r.password.size();
        if (!r.go) {
            EXPECT_EQ(prompts.shown, (std::vector<std::wstring>{
                                         L"<focus 1003>", texts::kPasswordTooLongForStrength}));
        }
    }
}

TEST_F(StartSequenceTest, UnreadableTargetsReportTheSystemReason) {
    // An empty path and a path that does not exist each fail with exactly one message.
    for (const std::wstring& t : {std::wstring(), dir_ / L"missing"}) {
        ScriptedPrompts prompts;
        EXPECT_FALSE(StartChecks(t, L"p", L"p", places_, prompts));
        ASSERT_EQ(prompts.shown.size(), 1u);
        // The path, then the code and the system's own text for it.
        const std::wstring& m = prompts.shown[0];
        // The message starts with the path itself.
        EXPECT_EQ(m.rfind(t, 0), 0u);
        const size_t code = m.find(L"错误代码为：");
        ASSERT_NE(code, std::wstring::npos) << plat::ToUtf8(m);
        // After the code comes a comma and then non-empty text from the system.
        const size_t comma = m.find(L',', code);
        ASSERT_NE(comma, std::wstring::npos);
        EXPECT_GT(m.size(), comma + 1) << "no system text";
    }
    // A dropped file is no folder: refused as empty, as a person expects.
    const std::wstring file = dir_ / L"file.txt";
    ASSERT_TRUE(WriteFileBytes(file, "x"));
    ScriptedPrompts prompts;
    // A plain file as the target is reported as an empty folder, not with a system error.
    EXPECT_FALSE(StartChecks(file, L"p", L"p", places_, prompts));
    EXPECT_EQ(prompts.shown, std::vector<std::wstring>{texts::kEmptyFolder});
}

TEST(ClassifyFolderTest, DriveRootsAndCase) {
    // Paths are built with the platform separator, so the rows hold the same on every platform the
    // tests run on.
    const std::wstring sep(1, plat::kSep);
    SystemPlaces p;
    p.windowsDir = L"C:" + sep + L"Windows";
    p.systemDir = L"C:" + sep + L"Windows" + sep + L"System32";
    struct Row {
        std::wstring target;
        FolderClass expected;
    };
    // Drive roots, with or without a separator, are System regardless of case. Folders below the
    // Windows folder only hold system files, while "Windowsdata" and "WindowsApps" are Eligible,
    // so a match needs a separator boundary. Another drive's root is Eligible.
    const Row rows[] = {
        {L"C:" + sep, FolderClass::System},
        {L"c:", FolderClass::System},
        {L"c:" + sep + L"WINDOWS" + sep, FolderClass::System},
        {L"C:" + sep + L"windows" + sep + L"Temp", FolderClass::HoldsSystemFiles},
        // The equality rules come first: the system folder itself is refused.
        {L"C:" + sep + L"Windows" + sep + L"System32", FolderClass::System},
        {L"c:" + sep + L"windows" + sep + L"system32" + sep + L"drivers",
         FolderClass::HoldsSystemFiles},
        {L"C:" + sep + L"Windowsdata", FolderClass::Eligible},
        {L"C:" + sep + L"WindowsApps", FolderClass::Eligible},
        {L"D:" + sep, FolderClass::Eligible},
        {L"C:" + sep + L"data", FolderClass::Eligible},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ClassifyFolder(r.target, p), r.expected) << plat::ToUtf8(r.target);
    }
    p.siblingExePath = L"D:" + sep + L"Tools" + sep + L"jm.exe";
    // The sibling's own folder matches without case; a folder below it is Eligible.
    EXPECT_EQ(ClassifyFolder(L"d:" + sep + L"tools", p), FolderClass::SiblingProduct);
    EXPECT_EQ(ClassifyFolder(L"D:" + sep + L"Tools" + sep + L"x", p), FolderClass::Eligible);
}

TEST(MappedDriveTest, DriveLettersOfTheProfileText) {
    // The profile text is a run of "X:" drive letters, and a target on any listed drive, compared
    // without case, is mapped; "E" without a colon and an empty list never match.
    EXPECT_TRUE(IsMappedImageDrive(L"F:\\x", L"G:F:"));
    EXPECT_TRUE(IsMappedImageDrive(L"f:\\", L"F:"));
    EXPECT_FALSE(IsMappedImageDrive(L"E:\\", L"F:G:"));
    EXPECT_FALSE(IsMappedImageDrive(L"E", L"E"));
    EXPECT_FALSE(IsMappedImageDrive(L"E:\\", L""));
}

}  // namespace

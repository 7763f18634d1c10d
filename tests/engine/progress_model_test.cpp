// The progress display's logic, driven from a hand-set pass state.
#include "engine/progress_model.h"

#include <gtest/gtest.h>

#include "engine/host.h"
#include "engine/pass_log.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "support/test_files.h"

namespace {

using engine::EndAction;
using engine::PassState;
using engine::ProgressModel;

// The titles show kinds 0 to 2 as encryptions and 3 to 5 as decryptions, in normal, higher,
// highest order. Only the two normal kinds (0 and 3) hide the skipped count, only encryptions can
// be cancelled, and the skipped label switches at kind 3.
TEST(ProgressModelTest, TitleAndControlsByKind) {
    const wchar_t* titles[] = {
        L"快速加密进度--岚栩只读加密",     L"较高强度加密进度--岚栩只读加密",
        L"最高强度加密进度--岚栩只读加密", L"快速解密进度--岚栩只读加密",
        L"较高强度解密进度--岚栩只读加密", L"最高强度解密进度--岚栩只读加密"};
    PassState st;
    // An empty log path: this model has no log to name.
    ProgressModel model(st, {});
    for (int kind = 0; kind < 6; ++kind) {
        st.kind = kind;
        EXPECT_EQ(titles[kind], model.Title());
        EXPECT_EQ(kind != 0 && kind != 3, model.ShowsSkippedCount()) << kind;
        EXPECT_EQ(kind <= 2, model.CancelEnabled()) << kind;
        EXPECT_EQ(std::wstring(kind > 2 ? L"未强度解密:" : L"未强度加密:") + L"0",
                  model.Poll().skippedText);
    }
}

// The overall percent is handled * 100 / total, truncated, so 1 of 3 gives 33 and 2 of 3 gives 66.
// The file percent is bytesDone * 100 / currentLength, so 512 of 1024 gives 50, but only on
// highest-strength kinds (2 and 5); kind 1 shows 100 whatever the bytes.
TEST(ProgressModelTest, Percentages) {
    PassState st;
    ProgressModel model(st, {});
    struct Case {
        int kind, total, handled;
        uint64_t bytes, length;
        int overall, file;
    } cases[] = {
        {0, 0, 0, 0, 0, 100, 100},        // nothing to do shows done, no division by zero
        {1, 3, 1, 5, 10, 33, 100},        // truncated; only highest strength has a file bar
        {2, 3, 2, 512, 1024, 66, 50},     //
        {5, 4, 5, 10, 0, 100, 100},       // more handled than counted stays at 100
        {2, 7, 7, 1025, 1025, 100, 100},  //
        {5, 7, 7, 400, 1000, 100, 100},   // all handled: the file bar agrees with the total
    };
    // One model serves every case, so each Poll must depend only on the state set just before it.
    for (const Case& c : cases) {
        st.kind = c.kind;
        st.total = c.total;
        st.handled = c.handled;
        st.bytesDone = c.bytes;
        st.currentLength = c.length;
        auto v = model.Poll();
        EXPECT_EQ(c.overall, v.overallPercent) << c.total << "/" << c.handled;
        EXPECT_EQ(std::to_wstring(c.overall) + L"%", v.overallText);
        EXPECT_EQ(c.file, v.filePercent) << c.bytes << "/" << c.length;
    }
}

// Ticks run 20 to the second and are truncated: 19 ticks is still 00:00:00, and 72000 ticks is
// 3600 seconds, one hour.
TEST(ProgressModelTest, ElapsedTimeFromTicks) {
    EXPECT_EQ(L"00:00:00", ProgressModel::ElapsedText(19));
    EXPECT_EQ(L"00:00:01", ProgressModel::ElapsedText(20));
    EXPECT_EQ(L"00:01:59", ProgressModel::ElapsedText(20 * 119));
    EXPECT_EQ(L"01:00:00", ProgressModel::ElapsedText(72000));
    EXPECT_EQ(L"02:03:04", ProgressModel::ElapsedText(20 * (2 * 3600 + 3 * 60 + 4)));
    PassState st;
    ProgressModel model(st, {});
    model.Open();
    // After Open, each Poll advances one tick: 40 polls are 40 / 20 = 2 seconds.
    for (int i = 0; i < 39; ++i) model.Poll();
    EXPECT_EQ(L"00:00:02", model.Poll().elapsed);
}

TEST(ProgressModelTest, CurrentObjectShortening) {
    const std::wstring sep(1, plat::kSep);
    // 41 characters, last component 10: the first 30, "...", the component.
    const std::wstring dir = L"E:" + sep + std::wstring(27, L'd') + sep;  // 31 characters
    const std::wstring leaf = L"0123456.ab";
    ASSERT_EQ(41u, (dir + leaf).size());
    // The 31-character dir ends in a separator, so its first 30 characters drop that separator;
    // "..." and a separator then stand for the rest, giving 30 + 3 + 1 + 10 = 44 characters.
    EXPECT_EQ(dir.substr(0, 30) + L"..." + sep + leaf, ProgressModel::Shorten(dir + leaf));
    // Up to 40 characters stay as they are.
    EXPECT_EQ((dir + leaf).substr(1), ProgressModel::Shorten((dir + leaf).substr(1)));
    // A component of 40 characters or more keeps only the drive part.
    const std::wstring longLeaf(45, L'x');
    // With a 45-character last component, everything between "E:" and that component becomes
    // "...".
    EXPECT_EQ(L"E:" + sep + L"..." + sep + longLeaf, ProgressModel::Shorten(dir + longLeaf));
}

TEST(ProgressModelTest, StorePartsAreRemovedFromTheShownPath) {
    const std::wstring sep(1, plat::kSep);
    // The store folder and the one level beneath it are cut out, leaving the path as the user knew
    // it.
    EXPECT_EQ(L"F:" + sep + L"a" + sep + L"b.txt",
              ProgressModel::DisplayPath(L"F:" + sep + L"a" + sep + L"ulxjm" + sep + L"ffffff" +
                                         sep + L"b.txt"));
    // The same holds for the longer store folder name directly under the drive.
    EXPECT_EQ(L"F:" + sep + L"b.txt", ProgressModel::DisplayPath(L"F:" + sep + L"ulxjm,NotDelete." +
                                                                 sep + L"ffffff" + sep + L"b.txt"));
}

// How a pass's end is shown: the action and the one-line result, which
// names the log only when the log holds lines.
TEST(ProgressModelTest, EndCheck) {
    // The log sits in a temporary folder; each case deletes it and writes one line only when
    // logged is set, so whether it "holds lines" is fixed per case.
    testsupport::TempFolder dir;
    const std::wstring logPath = dir / L"easylog.txt";
    using engine::kKindHighestEncrypt;
    using engine::kKindNormalDecrypt;
    using engine::kKindNormalEncrypt;
    // In this table every logged case ends with OpenLogAndClose. Only a whole, uncancelled,
    // unlogged encryption closes the window by itself; every other case waits for the user.
    struct Case {
        int operation, kind, skipped, failed, renamed, keptOut;
        bool cancelled, whole, logged;  // whole: no error of the pass's own stopped it
        EndAction want;
        std::wstring result;
    } cases[] = {
        {engine::kOpEncrypt, kKindNormalEncrypt, 0, 0, 0, 0, false, true, false,
         EndAction::CloseWindow, L"加密完成：共 9 个，已处理 9 个。"},
        {engine::kOpEncrypt, kKindNormalEncrypt, 0, 0, 0, 0, false, false, false,
         EndAction::WaitForUser, L"加密没有全部完成"},
        {engine::kOpEncrypt, kKindHighestEncrypt, 1, 0, 0, 0, false, false, true,
         EndAction::OpenLogAndClose, L"加密没有全部完成：共 9 个，已加密 0 个，未加密 1 个。"},
        {engine::kOpFullDecrypt, kKindNormalDecrypt, 0, 1, 0, 0, false, true, true,
         EndAction::OpenLogAndClose, L"解密没有全部完成：共 9 个，已处理 9 个，失败 1 个。"},
        {engine::kOpFullDecrypt, kKindNormalDecrypt, 0, 0, 2, 0, false, true, true,
         EndAction::OpenLogAndClose, L"解密完成"},
        {engine::kOpFullDecrypt, kKindNormalDecrypt, 0, 0, 0, 0, false, true, false,
         EndAction::WaitForUser, L"解密完成：共 9 个，已处理 9 个。"},
        {engine::kOpBrowse, kKindNormalDecrypt, 0, 0, 0, 0, false, true, false,
         EndAction::WaitForUser, L"解密完成"},
        {engine::kOpEncrypt, kKindNormalEncrypt, 0, 0, 0, 2, false, true, true,
         EndAction::OpenLogAndClose, L"加密完成：共 9 个，已处理 9 个，保持原样 2 个。"},
        // A failure that wrote no log: the window stays with its counts and
        // names no log.
        {engine::kOpEncrypt, kKindNormalEncrypt, 0, 1, 0, 0, false, true, false,
         EndAction::WaitForUser, L"加密没有全部完成"},
        // Cancelled: the log holds nothing to open; the line says what is left.
        {engine::kOpEncrypt, kKindHighestEncrypt, 5, 0, 0, 0, true, false, false,
         EndAction::WaitForUser,
         L"加密已取消：共 9 个，已加密 0 个，未加密 5 个。再次运行本程序并输入密码，"},
        {engine::kOpEncrypt, kKindNormalEncrypt, 0, 0, 0, 0, true, true, false,
         EndAction::WaitForUser,
         L"加密已取消：共 9 个，已处理 9 个。没有处理的对象还在原来的位置。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.result));
        (void)plat::Fs().DeleteFile(logPath);
        if (c.logged) {
            ASSERT_TRUE(engine::AppendLogLine(logPath, L"文件 x 失败"));
        }
        PassState st;
        st.operation = c.operation;
        st.kind = c.kind;
        ProgressModel model(st, logPath);
        model.Open();
        // Until done is set, Poll reports no end, keeps close disabled and gives no result text.
        EXPECT_EQ(EndAction::None, model.Poll().end);
        EXPECT_FALSE(model.Poll().closeEnabled);
        EXPECT_TRUE(model.Poll().result.empty());
        st.total = 9;
        st.handled = 9;
        st.strengthSkipped = c.skipped;
        st.moveFailed = c.failed;
        st.renamed = c.renamed;
        st.keptOut = c.keptOut;
        st.cancelRequested = c.cancelled;
        // broken is the inverse of whole.
        st.broken = !c.whole;
        st.done = true;
        auto v = model.Poll();
        EXPECT_EQ(c.want, v.end);
        EXPECT_TRUE(v.closeEnabled);
        // The result need only start with the expected text; the cancelled line, for one, goes on
        // beyond it.
        EXPECT_EQ(v.result.rfind(c.result, 0), 0u) << plat::ToUtf8(v.result);
        // The log is named, as "日志 " followed by its path, exactly when the case wrote a line into
        // it.
        EXPECT_EQ(v.result.find(L"日志 " + logPath) != std::wstring::npos, c.logged)
            << plat::ToUtf8(v.result);
        // Reported once only.
        EXPECT_EQ(EndAction::None, model.Poll().end);
    }
}

// A cancel request alone enables closing, before the pass reports done.
TEST(ProgressModelTest, CancelEnablesClose) {
    PassState st;
    ProgressModel model(st, {});
    model.RequestCancel();
    auto v = model.Poll();
    EXPECT_TRUE(v.cancelRequested);
    EXPECT_TRUE(v.closeEnabled);
    EXPECT_FALSE(v.done);
}

}  // namespace

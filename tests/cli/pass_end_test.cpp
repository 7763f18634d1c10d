// Every pass ends the same way in the window and in the command: one rule
// (the pass's summary) gives the window's exit code, the progress window's
// ending and result line, and the command's exit code.
#include <gtest/gtest.h>

#include <functional>

#include "app/globals.h"
#include "cli/progress.h"
#include "engine/engine.h"
#include "ui/encrypt/logic/jiami_logic.h"

namespace {

// Each row sets one condition on a pass that otherwise handled all three of three files. The loop
// checks that SummaryOf, the window's exit code, the command's exit code and the polled progress
// view all agree with the row's ok column.
TEST(PassEndTest, TheWindowAndTheCommandEndEveryPassAlike) {
    const struct {
        const char* what;
        std::function<void(engine::PassState&)> set;
        bool started;
        bool ok;
    } rows[] = {
        {"clean", [](engine::PassState&) {}, true, true},
        {"a move failed", [](engine::PassState& st) { st.moveFailed = 1; }, true, false},
        {"a file stayed plain", [](engine::PassState& st) { st.strengthSkipped = 1; }, true, false},
        {"a file without trailer", [](engine::PassState& st) { st.notOurFormat = 1; }, true, false},
        {"cancelled", [](engine::PassState& st) { st.cancelRequested = true; }, true, false},
        {"the store could not be hidden", [](engine::PassState& st) { st.marksError = 5; }, true,
         false},
        {"the medium refused a sync", [](engine::PassState& st) { st.syncError = 5; }, true, false},
        {"an error of the pass's own", [](engine::PassState& st) { st.broken = true; }, true,
         false},
        {"refused before it started", [](engine::PassState&) {}, false, false},
    };
    // One state object is reused for every row. Reset at the top of each turn keeps the flag a
    // previous row set from failing the next row.
    engine::PassState st;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        st.Reset();
        st.kind = engine::kKindHigherEncrypt;
        st.operation = engine::kOpEncrypt;
        // With total equal to handled, nothing is left undone, so only the row's own change can
        // make the pass fail.
        st.total = 3;
        st.handled = 3;
        r.set(st);
        // done is set after the row's change so that both the summary and the poll read a finished
        // pass.
        st.done = true;
        // The started argument alone separates the last row from the clean one: both leave the
        // state untouched.
        const engine::PassSummary summary = engine::SummaryOf(st, r.started);
        EXPECT_EQ(summary.ok(), r.ok);
        EXPECT_EQ(ui::logic::PassExitCode(summary), r.ok ? 0 : 1) << "the window's exit code";
        EXPECT_EQ(cli::PrintSummary(summary, L"加密", L"加密"), r.ok ? 0 : 1)
            << "the command's exit code";
        if (!r.started) continue;  // no progress window shows a refused pass
        engine::ProgressModel model(st, app::LogPath());
        model.Open();
        // The ending and the result line come from one poll of the finished state.
        const engine::ProgressView view = model.Poll(0);
        EXPECT_EQ(view.end == engine::EndAction::CloseWindow, r.ok) << "the progress window";
        // rfind with position 0 tests for a prefix: successful rows must start with the completion
        // text and failing rows must not.
        EXPECT_EQ(view.result.rfind(L"加密完成", 0) == 0, r.ok) << plat::ToUtf8(view.result);
    }
}

}  // namespace

// Runs one engine pass on a worker thread while the command shows its
// progress: a bar on standard error when it is a terminal, plain lines
// otherwise; then the summary with the counts and, when something failed,
// the pass log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace cli {

// Messages of a pass go to standard error, titled like the window's boxes.
class ConsoleUi : public engine::PassUi {
  public:
    void ShowMessage(const std::wstring& text, engine::MessageIcon icon) override;
    void ShowNotice(const std::wstring& text, engine::MessageIcon icon,
                    engine::MessageKind kind) override;
};

// Runs `door` (an engine door, which says what the display shows) on a
// worker with the command's pass state, reset, for its context (Ctrl+C asks
// that pass to stop), and draws the progress until it returns; returns the
// door's summary.
engine::PassSummary RunPass(const std::function<engine::PassSummary(engine::PassState&)>& door);

// The lines of the pass log (none when there is none, or when it is not a
// private file of the user), its first 256 KiB at most.
std::vector<std::wstring> LogLines();

// Prints the summary; returns 0 when the pass succeeded (PassSummary::ok),
// 1 otherwise. `verb` is what was done ("加密", "取出", ...); a non-empty
// `strengthVerb` ("加密" or "解密") adds the strength counters.
int PrintSummary(const engine::PassSummary& c, const std::wstring& verb,
                 const std::wstring& strengthVerb = L"");

// A line of text for the bar's current-object slot: store parts removed,
// the middle shortened with "..." to fit `width` cells.
std::wstring FitPath(const std::wstring& path, int width);

}  // namespace cli

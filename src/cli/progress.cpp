#include "cli/progress.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/globals.h"
#include "cli/console.h"
#include "cli/listing.h"
#include "engine/engine.h"
#include "platform/fs.h"
#include "platform/private_file.h"
#include "platform/text.h"
#include "store/layout.h"

namespace cli {

namespace {

constexpr int kTickMs = 50;
// More of the log than anyone reads on a terminal; the file keeps the rest.
constexpr size_t kLogShownBytes = 256 * 1024;

std::wstring NoCr(std::wstring text) {
    std::wstring out;
    for (wchar_t c : text)
        if (c != L'\r') out += c;
    return out;
}

std::wstring Bar(int percent, int cells) {
    int full = percent * cells / 100;
    return L"[" + std::wstring(size_t(full), L'#') + std::wstring(size_t(cells - full), L'-') +
           L"]";
}

// The progress line and the pass's messages come from two threads: one at a
// time, and a message never lands inside the line.
std::mutex& ScreenLock() {
    static std::mutex m;
    return m;
}
int& ShownWidth() {  // columns of the progress line on screen, 0 when none
    static int width = 0;
    return width;
}

class Drawer {
  public:
    Drawer(Console& con, const engine::PassState& st)
        : con_(con), st_(st), tty_(con.StderrIsTerminal()) {}

    void Draw(const engine::ProgressView& v, bool last) {
        std::lock_guard<std::mutex> hold(ScreenLock());
        const engine::PassState& st = st_;
        // Before the pass has counted its objects there is no progress to
        // show (the model calls a total of 0 complete).
        const bool counting = !last && v.total <= 0;
        if (tty_) {
            const int width = con_.Width();
            std::wstring line =
                counting
                    ? L"正在统计文件…  " + v.elapsed
                    : Bar(v.overallPercent, 20) + L" " + std::to_wstring(v.overallPercent) +
                          L"%  " + std::to_wstring(v.handled) + L"/" + std::to_wstring(v.total) +
                          L"  失败:" + std::to_wstring(v.failed) + L"  " + v.elapsed;
            const uint64_t len = st.currentLength;
            if (!last && !counting && len > 1024 && v.filePercent < 100)
                line +=
                    L"  " + Bar(v.filePercent, 10) + L" " + std::to_wstring(v.filePercent) + L"%";
            if (!last) {
                int room = width - 3 - DisplayWidth(line);
                if (room > 8)
                    line += L"  " + FitPath(engine::StorePartsRemoved(st.CurrentObject()), room);
            }
            const int w = DisplayWidth(line);
            // Two more: the terminal may have echoed "^C" after the line.
            const int shown = ShownWidth() > 0 ? ShownWidth() + 2 : 0;
            std::wstring pad = w < shown ? std::wstring(size_t(shown - w), L' ') : L"";
            ShownWidth() = last ? 0 : w;
            con_.Err(L"\r" + line + pad + (last ? L"\n" : L""));
            return;
        }
        // Plain lines for logs and pipes: one per second at most, and the last.
        const auto now = std::chrono::steady_clock::now();
        if (!last &&
            (counting || v.handled == lastHandled_ || now - lastLine_ < std::chrono::seconds(1)))
            return;
        lastHandled_ = v.handled;
        lastLine_ = now;
        con_.Err(L"进度 " + std::to_wstring(v.overallPercent) + L"% " + std::to_wstring(v.handled) +
                 L"/" + std::to_wstring(v.total) + L" 失败 " + std::to_wstring(v.failed) +
                 (last ? L"" : L" " + engine::StorePartsRemoved(st.CurrentObject())) + L"\n");
    }

    // Takes the progress line off the terminal, if one is shown.
    void Clear() {
        std::lock_guard<std::mutex> hold(ScreenLock());
        if (ShownWidth() == 0) return;
        con_.Err(L"\r" + std::wstring(size_t(ShownWidth()) + 2, L' ') + L"\r");
        ShownWidth() = 0;
    }

  private:
    Console& con_;
    const engine::PassState& st_;
    bool tty_;
    int lastHandled_ = -1;
    std::chrono::steady_clock::time_point lastLine_{};
};

}  // namespace

void ConsoleUi::ShowNotice(const std::wstring& text, engine::MessageIcon icon,
                           engine::MessageKind kind) {
    // The summary says a pass was cancelled, once.
    if (kind == engine::MessageKind::Cancelled) return;
    ShowMessage(text, icon);
}

void ConsoleUi::ShowMessage(const std::wstring& text, engine::MessageIcon) {
    std::lock_guard<std::mutex> hold(ScreenLock());
    std::wstring out;
    if (ShownWidth() > 0) {
        // Off the progress line first (and whatever the terminal echoed
        // onto it); the line is drawn again below the message.
        out = L"\r" + std::wstring(size_t(ShownWidth()) + 2, L' ') + L"\r";
        ShownWidth() = 0;
    }
    Con().Err(out + std::wstring(app::kAppTitle) + L": " + NoCr(text) + L"\n");
}

engine::PassSummary RunPass(const std::function<engine::PassSummary(engine::PassState&)>& door) {
    // The command's passes run one after another, each with this state. It
    // lives as long as the process: a Ctrl+C handler that found it while the
    // pass ran (on Windows, on a thread of its own) never reaches freed memory.
    static engine::PassState st;
    st.Reset();
    InterruptTarget(&st);
    engine::ProgressModel model(st, app::LogPath());
    model.Open();
    const unsigned announced = st.announcements;

    // The pass's end wakes the drawing loop at once, not at its next tick.
    std::mutex endLock;
    std::condition_variable ended;
    bool finished = false;
    engine::PassSummary summary;
    std::thread worker([&] {
        try {
            summary = door(st);
        } catch (...) {
            // Out of memory inside a pass: report it rather than end the
            // process with the store half done and no word about it.
            engine::AppendLogLine(app::LogPath(), L"操作发生错误。");
            st.broken = true;
            summary = engine::SummaryOf(st, true);
        }
        std::lock_guard<std::mutex> hold(endLock);
        finished = true;
        ended.notify_one();
    });
    // Drawn once the door has said what the pass is.
    engine::AwaitAnnouncement(st, announced, [&] {
        std::lock_guard<std::mutex> hold(endLock);
        return finished;
    });
    Drawer drawer(Con(), st);
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(endLock);
            if (ended.wait_for(hold, std::chrono::milliseconds(kTickMs), [&] { return finished; }))
                break;
        }
        drawer.Draw(model.Poll(), false);
    }
    worker.join();
    InterruptTarget(nullptr);
    // A pass that did not start has no progress to end with: its refusal
    // is all there is to say.
    if (summary.started)
        drawer.Draw(model.Poll(0), true);
    else
        drawer.Clear();
    return summary;
}

std::vector<std::wstring> LogLines() {
    std::vector<std::wstring> lines;
    // Only our own log: never a link or another user's file under its name.
    std::string bytes;
    bool cut = false;
    if (!plat::ReadPrivateFile(app::LogPath(), kLogShownBytes, &bytes, &cut)) return lines;
    if (cut) bytes.erase(bytes.rfind('\n') + 1);  // no half line (nor half character)
    std::wstring text = plat::FromAnsi(bytes);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    if (cut) lines.push_back(L"……（日志太长，以下从略）");
    return lines;
}

int PrintSummary(const engine::PassSummary& c, const std::wstring& verb,
                 const std::wstring& strengthVerb) {
    Console& con = Con();
    // Only a pass that did everything says it is done.
    const std::wstring ended = c.cancelled ? engine::texts::kCancelled
                               : c.ok()    ? engine::texts::kDone
                                           : engine::texts::kNotAllDone;
    std::wstring line = verb + ended + engine::texts::kTotal + std::to_wstring(c.total) +
                        L" 个对象，已处理 " + std::to_wstring(c.handled);
    if (c.moved) line += L"，移动 " + std::to_wstring(c.moved);
    if (c.moveFailed) line += L"，移动失败 " + std::to_wstring(c.moveFailed);
    if (c.renamed) line += L"，改名 " + std::to_wstring(c.renamed);
    if (c.keptOut) line += engine::texts::kKeptOutCount + std::to_wstring(c.keptOut);
    if (!strengthVerb.empty()) {
        // Files a cut-short pass left plain are not counted as decrypted.
        line += L"，强度" + strengthVerb + L" " + std::to_wstring(c.strengthDone - c.strengthPlain);
        if (c.strengthPlain) line += L"，原本未加密 " + std::to_wstring(c.strengthPlain);
        line += L"，未强度" + strengthVerb + L" " + std::to_wstring(c.strengthSkipped);
    }
    con.Err(line + L"。\n");
    if (c.notOurFormat)
        con.Err(std::to_wstring(c.notOurFormat) +
                L" 个文件带有加密后缀但没有加密信息，只去掉了后缀，见日志。\n");
    if (c.storeVisible) con.Err(std::wstring(engine::texts::kStoreVisible) + L"\n");
    if (c.notDurable)
        con.Err(
            L"磁盘没有确认写入：这次的更改可能没有全部保存到磁盘上。请检查磁盘，"
            L"不要拔出，然后再次运行 ulxjm，它会先处理好这次的操作。\n");
    if (c.cancelled) con.Err(L"操作已被取消。\n");
    if (c.broken) con.Err(L"操作发生错误，没有全部完成，见日志。\n");
    const std::vector<std::wstring> log = LogLines();
    if (c.Failures() > 0 || c.renamed > 0 || c.keptOut > 0 || c.cancelled || c.storeVisible) {
        if (!log.empty()) {
            con.Err(L"日志 " + app::LogPath() + L"：\n");
            for (const auto& l : log) con.Err(L"  " + l + L"\n");
        }
    }
    return c.ok() ? 0 : 1;
}

std::wstring FitPath(const std::wstring& path, int width) {
    if (DisplayWidth(path) <= width) return path;
    const std::wstring leaf = plat::LeafName(path);
    const std::wstring dots = L"...";
    if (DisplayWidth(leaf) + 3 >= width) {
        // Keep the end of the leaf; that is what tells files apart.
        std::wstring tail;
        for (size_t i = leaf.size(); i-- > 0;) {
            if (DisplayWidth(tail) + DisplayWidth(leaf.substr(i, 1)) + 3 > width) break;
            tail.insert(tail.begin(), leaf[i]);
        }
        return dots + tail;
    }
    std::wstring head;
    const int room = width - 3 - DisplayWidth(leaf) - 1;
    for (wchar_t ch : path) {
        if (DisplayWidth(head) + DisplayWidth(std::wstring(1, ch)) > room) break;
        head += ch;
    }
    return head + dots + plat::kSep + leaf;
}

}  // namespace cli

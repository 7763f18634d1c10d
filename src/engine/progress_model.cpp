#include "engine/progress_model.h"

#include <algorithm>
#include <cstdio>

#include "engine/detail/naming.h"
#include "engine/engine.h"
#include "engine/pass_log.h"
#include "engine/pass_texts.h"
#include "platform/fs.h"
#include "store/layout.h"

namespace engine {

std::wstring ProgressModel::TitleForKind(int kind) {
    if (kind < 0 || kind > kKindSecureDecrypt) kind = 0;
    return texts::kProgressTitles[kind];
}

bool ProgressModel::ShowsSkippedCount() const {
    const int k = state_.kind;
    return k != kKindNormalEncrypt && k != kKindNormalDecrypt;
}

void ProgressModel::Open() {
    state_.seen = 0;
    ticks_ = 0;
    ended_ = false;
}

std::wstring ProgressModel::ElapsedText(int64_t ticks) {
    const int64_t hours = ticks / 72000;
    const int64_t s = ticks / 20 - hours * 3600;
    wchar_t buf[64];
    swprintf(buf, 64, L"%02d:%02d:%02d", int(hours), int(s / 60), int(s % 60));
    return buf;
}

std::wstring ProgressModel::Shorten(const std::wstring& text) {
    if (text.size() <= 40) return text;
    const std::wstring leaf = plat::LeafName(text);
    const std::wstring mid = std::wstring(L"...") + plat::kSep;
    if (leaf.size() < 40) return text.substr(0, 40 - leaf.size()) + mid + leaf;
    return text.substr(0, 3) + mid + leaf;
}

std::wstring ProgressModel::DisplayPath(const std::wstring& path) {
    // Only shown: the root's enumerated name is the one people know.
    std::wstring text = EnumerationPath(path, true);
    // The user knows the file by its place in the folder, not in the store.
    return Shorten(store::DataPartsRemoved(text));
}

ProgressView ProgressModel::Poll(int ticks) {
    ticks_ += ticks;
    ProgressView v;
    const int kind = state_.kind;
    if (ShowsFileProgress(kind)) {
        const uint64_t len = state_.currentLength;
        const uint64_t done = state_.bytesDone;
        v.filePercent = len == 0 ? 100 : int(std::min<uint64_t>(100, done * 100 / len));
    } else {
        v.filePercent = 100;
    }
    v.total = state_.total;
    v.handled = state_.handled;
    if (v.total <= 0) {
        v.overallPercent = 100;
    } else {
        double p = double(v.handled) / double(v.total) * 100.0;
        v.overallPercent = p >= 100.0 ? 100 : p < 0 ? 0 : int(p);
    }
    // Every file handled: the current-file bar may still hold the last
    // file's count from before its end, and must not contradict the total.
    if (v.overallPercent == 100) v.filePercent = 100;
    v.overallText = std::to_wstring(v.overallPercent) + L"%";
    v.elapsed = ElapsedText(ticks_);
    v.current = DisplayPath(state_.CurrentObject());
    v.moveFailed = state_.moveFailed;
    v.strengthSkipped = state_.strengthSkipped;
    v.failed = v.moveFailed + v.strengthSkipped - state_.notReached;
    v.skippedText =
        (DecryptingKind(kind) ? texts::kNotStrengthDecrypted : texts::kNotStrengthEncrypted) +
        std::to_wstring(v.strengthSkipped);
    v.cancelRequested = state_.cancelRequested;
    v.done = state_.done;
    v.closeEnabled = v.done || v.cancelRequested;
    if (v.done && !ended_) {
        ended_ = true;
        // Success is the summary's rule; renamed and kept-out objects are
        // no failure, but their log has something to tell.
        const PassSummary s = SummaryOf(state_, true);
        const bool troubled = !s.ok() || s.renamed > 0 || s.keptOut > 0;
        // Only a log that holds lines is opened or named: a cancel writes
        // none, and a missing file would only bring an error box.
        const bool logged = troubled && !LogLinesOf(logPath_).empty();
        if (logged)
            v.end = EndAction::OpenLogAndClose;
        else if (troubled)
            v.end = EndAction::WaitForUser;
        else if (state_.operation == kOpEncrypt)
            v.end = EndAction::CloseWindow;
        else
            v.end = EndAction::WaitForUser;
        v.result = ResultLine(logged);
    }
    return v;
}

std::wstring ProgressModel::ResultLine(bool logged) const {
    const bool encrypting = !DecryptingKind(state_.kind);
    const std::wstring verb = encrypting ? texts::kEncryptVerb : texts::kDecryptVerb;
    auto n = [](int v) { return std::to_wstring(v); };
    std::wstring counts = texts::kTotal + n(state_.total) + texts::kCountUnit;
    if (ShowsSkippedCount())
        counts += texts::kDoneCount + verb + L" " + n(state_.strengthDone - state_.strengthPlain) +
                  texts::kNotDoneCount + verb + L" " + n(state_.strengthSkipped) +
                  texts::kCountUnit;
    else
        counts += texts::kHandledCount + n(state_.handled) + texts::kCountUnit;
    if (state_.moveFailed > 0)
        counts += texts::kFailedCount + n(state_.moveFailed) + texts::kCountUnit;
    if (state_.keptOut > 0) counts += texts::kKeptOutCount + n(state_.keptOut) + texts::kCountUnit;

    std::wstring line;
    if (state_.cancelRequested) {
        line = verb + texts::kCancelled + counts + texts::kEnd;
        // A cut-short strength encryption is finished by the next start.
        if (encrypting)
            line +=
                ShowsSkippedCount() ? texts::kCancelledStrengthNext : texts::kCancelledLeftInPlace;
    } else if (state_.syncError != 0) {
        line = verb + texts::kNotDurable;
    } else if (SummaryOf(state_, true).Failures() > 0) {
        line = verb + texts::kNotAllDone + counts + texts::kEnd;
    } else if (state_.marksError != 0) {
        line = verb + texts::kNotAllDone + texts::kStoreVisible;
    } else {
        line = verb + texts::kDone + counts + texts::kEnd;
    }
    if (logged) line += texts::kSeeLog + logPath_;
    return line;
}

}  // namespace engine

// The state of a running pass, shared by the worker that runs it and the
// window or terminal that shows it. Its caller owns it and hands it to the
// pass in its context (engine.h); a state serves one pass at a time.
//
// Every field is safe to read from any thread while the worker writes it:
// counters are atomics, the current-object text sits behind a small lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "store/strength.h"

namespace engine {

// What the progress display is about: 0 normal, 1 higher, 2 highest on the
// encrypt side; 3, 4, 5 for the same strengths on the decrypt side.
enum DisplayKind : int {
    kKindNormalEncrypt = 0,
    kKindHigherEncrypt = 1,
    kKindHighestEncrypt = 2,
    kKindNormalDecrypt = 3,
    kKindHigherDecrypt = 4,
    kKindHighestDecrypt = 5,
    kKindSecureEncrypt = 6,
    kKindSecureDecrypt = 7,
};

// The display kind of a pass of `strength` on the encrypt or decrypt side.
constexpr int KindOnDisplay(store::Strength strength, bool decrypting) {
    if (strength == store::Strength::Secure)
        return decrypting ? kKindSecureDecrypt : kKindSecureEncrypt;
    const int k = strength == store::Strength::Higher    ? kKindHigherEncrypt
                  : strength == store::Strength::Highest ? kKindHighestEncrypt
                                                         : kKindNormalEncrypt;
    return decrypting ? k + kKindNormalDecrypt : k;
}

// Whether a display kind is one of the decrypt side.
constexpr bool DecryptingKind(int kind) {
    return (kind >= kKindNormalDecrypt && kind <= kKindHighestDecrypt) ||
           kind == kKindSecureDecrypt;
}
// Whether a pass of the display kind shows the progress of the file in
// hand (whole files take a while).
constexpr bool ShowsFileProgress(int kind) {
    return kind == kKindHighestEncrypt || kind == kKindHighestDecrypt ||
           kind == kKindSecureEncrypt || kind == kKindSecureDecrypt;
}

// The operation under way, for the display: set by the door that runs the
// pass (engine.h), never read by a pass.
enum OperationKind : int {
    kOpImageDecrypt = 0,
    kOpEncrypt = 1,
    kOpBrowse = 2,
    kOpFullDecrypt = 3,
};

struct PassState {
    // Hide and restore passes.
    std::atomic<int> seen{0};        // objects met
    std::atomic<int> moved{0};       // objects moved
    std::atomic<int> moveFailed{0};  // objects that could not be moved
    std::atomic<int> renamed{0};     // objects that got a new name on their way back
    // Objects an encryption leaves where they are on purpose (a folder with
    // its own store, the folder the running program lies in), each logged.
    std::atomic<int> keptOut{0};
    // All passes.
    std::atomic<int> handled{0};  // objects (files in strength passes) whose processing ended
    std::atomic<int> total{0};    // objects (files) the pass expects to handle
    // Strength passes.
    std::atomic<int> strengthDone{0};  // files encrypted / decrypted
    // Of strengthDone on the decrypt side: files that were never encrypted
    // (a pass cut short left them plain) and came out as they were.
    std::atomic<int> strengthPlain{0};
    std::atomic<int> strengthSkipped{0};  // files left as they were (read-only, failed, cancelled)
    // Of strengthSkipped: files a cancel left as they were. Not done, but
    // nothing failed on them.
    std::atomic<int> notReached{0};
    // Files with an encrypted suffix but no trailer: they only lost the
    // suffix, and the pass must not call itself a success.
    std::atomic<int> notOurFormat{0};
    // The drive kept no hidden/system mark on the store (the first error, 0
    // when all were set): Windows users will see the store.
    std::atomic<uint32_t> marksError{0};
    // What the pass wrote could not be made durable (the first error, 0
    // when every sync succeeded): the medium may lose it, so the pass
    // failed whatever else it managed.
    std::atomic<uint32_t> syncError{0};
    std::atomic<uint64_t> bytesDone{0};
    std::atomic<uint64_t> currentLength{0};
    std::atomic<bool> fileOk{true};  // the last file ended well
    // An error of the pass's own (no memory, say) ended it before its work
    // was done; what it left is as safe as after a cancel.
    std::atomic<bool> broken{false};
    // Control.
    std::atomic<bool> cancelRequested{false};  // written by the user interface only
    std::atomic<bool> cancelAnnounced{false};  // "操作已被取消。" was shown in this pass
    std::atomic<bool> done{false};

    // Display kind (DisplayKind) and operation (OperationKind), set by the
    // door that runs the pass from its own inputs; kept across resets.
    std::atomic<int> kind{kKindNormalEncrypt};
    std::atomic<int> operation{kOpEncrypt};
    // Counts what the doors said: a door has set kind and operation for its
    // pass once this moved on (AwaitAnnouncement). Kept across resets too:
    // the passes reset the state as they start.
    std::atomic<unsigned> announcements{0};

    void SetCurrentObject(const std::wstring& path);
    std::wstring CurrentObject() const;

    // Clears every counter and flag of the previous pass (not kind/operation).
    void Reset();

  private:
    mutable std::mutex currentLock_;
    std::wstring current_;
};

class PassLog;

// Makes what the pass wrote on the volume of `path` durable. A failure is
// remembered in `state.syncError`, and the first one written to `log`:
// whatever the pass would have removed or reported next relies on it.
bool MakeDurable(const std::wstring& path, PassState& state, const PassLog& log);

// For a display of a pass started on another thread: returns once the
// pass's door has said what the pass is (PassState::announcements moved on
// from `before`, read before the pass started), or the pass has ended
// (`done`, or `ended` when given), so the display opens with the pass's own
// title and buttons.
void AwaitAnnouncement(const PassState& state, unsigned before,
                       const std::function<bool()>& ended = {});

}  // namespace engine

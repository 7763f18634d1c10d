/*
 * Implements the shared pass state's locked current-object text and its reset, the wait for a
 * door's announcement, and the volume sync that writing passes rely on. Reset leaves kind,
 * operation and announcements untouched, so what a door set survives the reset a pass does as it
 * starts.
 */
#include "engine/pass_state.h"

#include <chrono>
#include <thread>

#include "engine/pass_log.h"
#include "engine/pass_texts.h"
#include "platform/fs.h"

namespace engine {

void PassState::SetCurrentObject(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(currentLock_);
    current_ = path;
}

std::wstring PassState::CurrentObject() const {
    std::lock_guard<std::mutex> lock(currentLock_);
    return current_;
}

void PassState::Reset() {
    seen = 0;
    moved = 0;
    moveFailed = 0;
    renamed = 0;
    keptOut = 0;
    handled = 0;
    total = 0;
    strengthDone = 0;
    strengthPlain = 0;
    strengthSkipped = 0;
    notReached = 0;
    notOurFormat = 0;
    marksError = 0;
    syncError = 0;
    bytesDone = 0;
    currentLength = 0;
    fileOk = true;
    broken = false;
    cancelRequested = false;
    cancelAnnounced = false;
    done = false;
    SetCurrentObject(L"");
}

void AwaitAnnouncement(const PassState& st, unsigned before, const std::function<bool()>& ended) {
    // Polls every millisecond, stopping once announcements differs from before, done is set, or
    // ended returns true.
    while (st.announcements == before && !st.done && !(ended && ended()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool MakeDurable(const std::wstring& path, PassState& state, const PassLog& log) {
    if (plat::Fs().SyncVolume(path)) return true;
    uint32_t code = plat::LastError();
    // A failed sync still needs a nonzero code, because a syncError of zero means every sync
    // succeeded.
    if (code == 0) code = plat::kErrIoDevice;
    uint32_t none = 0;
    // Only the first failing sync swaps zero for its code and writes the log; later failures keep
    // the first error.
    if (state.syncError.compare_exchange_strong(none, code)) {
        log.Append(path + texts::kSyncFailedBecause);
        log.Append(ErrorCodeText(code));
    }
    return false;
}

}  // namespace engine

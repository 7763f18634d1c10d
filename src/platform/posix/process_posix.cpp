/*
 * Posix answers to the process helpers: the current id, a liveness probe that sends signal 0,
 * environment lookups converted through UTF-8, no system downloader, and blocking of user signals
 * in the calling thread.
 */
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/download.h"
#include "platform/process.h"
#include "platform/text.h"

namespace plat {

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

bool IsProcessRunning(uint32_t pid) {
    // Zero or ids above pid_t's positive range would make kill target a process group instead of
    // one process.
    if (pid == 0 || pid > 0x7FFFFFFFu) return false;
    // EPERM: it exists but belongs to someone else.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::wstring EnvironmentValue(const std::wstring& name) {
    const char* v = std::getenv(ToUtf8(name).c_str());
    return v ? FromUtf8(v) : std::wstring();
}

Downloader* OsDownloader() {
    return nullptr;
}

void LeaveSignalsToOthers() {
    sigset_t set;
    sigemptyset(&set);
    // Only the calling thread's mask changes, so the process delivers these signals to threads
    // that leave them unblocked.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
    (void)pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace plat

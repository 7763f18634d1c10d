/*
 * Resolves which log a host's passes write, falling back to the default.
 */
#include "engine/host.h"

#include "engine/pass_log.h"

namespace engine {

std::wstring Host::LogPath() const {
    return logPath.empty() ? DefaultLogPath() : logPath;
}

}  // namespace engine

// Before a pass writes anything: can the medium take it? A write-protected
// card or a full stick is told in its own words up front, instead of a pass
// that starts, fails file by file and leaves a log of store paths.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"

namespace engine {

// "12KB", "3.4MB", "1.2GB": a size as the messages give it.
std::wstring SizeText(uint64_t bytes);

}  // namespace engine

// Before a pass writes anything: can the medium take it? A write-protected
// card or a full stick is told in its own words up front, instead of a pass
// that starts, fails file by file and leaves a log of store paths.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// Room every writing pass needs besides its files: the journal, records,
// the log of names.
inline constexpr uint64_t kPassReserveBytes = 64 * 1024;

// Empty when the volume holding `folder` can be written with at least
// `needBytes` free, or when the platform cannot tell; otherwise the
// sentence to show (it names the folder and the medium's reason).
std::wstring MediumRefusal(const std::wstring& folder, uint64_t needBytes);

// The largest file below `folder` (or its size, when it is a file), links
// not followed: what a pass that rewrites files through whole temporary
// copies needs free at once.
uint64_t LargestFileBelow(const std::wstring& folder);

// What encrypting `folder` needs free: the reserve, and for a strength that
// rewrites each file through a whole copy, the largest file too.
uint64_t EncryptionNeed(const std::wstring& folder, bool rewritesWholeFiles);

// "12KB", "3.4MB", "1.2GB": a size as the messages give it.
std::wstring SizeText(uint64_t bytes);

}  // namespace engine

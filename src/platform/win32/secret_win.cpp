// Key pages on Windows: committed with VirtualAlloc and locked into the
// working set with VirtualLock, which the working-set quota limits to a few
// dozen pages by default.
#include <mutex>
#include <new>

#include "platform/secret.h"
#include "platform/win32/win.h"

namespace plat::detail {

namespace {

// The first time the quota refuses a lock, the process's working set grows
// by 1 MiB (room for 256 more key pages); after that a refusal stands.
bool GrowWorkingSetOnce() {
    static std::mutex mutex;
    static bool grown = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (grown) return false;
    grown = true;
    SIZE_T low = 0, high = 0;
    constexpr SIZE_T kMore = 1 << 20;
    HANDLE self = GetCurrentProcess();
    return GetProcessWorkingSetSize(self, &low, &high) &&
           SetProcessWorkingSetSize(self, low + kMore, high + kMore);
}

}  // namespace

void* AllocKeyPages(size_t size, bool* locked) {
    void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) throw std::bad_alloc();
    // Pages of their own: unlocking one key never unlocks another's page.
    *locked = VirtualLock(p, size) != FALSE;
    if (!*locked && GetLastError() == ERROR_WORKING_SET_QUOTA && GrowWorkingSetOnce())
        *locked = VirtualLock(p, size) != FALSE;
    return p;  // committed pages start zeroed
}

void FreeKeyPages(void* pages, size_t size, bool locked) {
    SecureZeroMemory(pages, size);
    if (locked) (void)VirtualUnlock(pages, size);
    (void)VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace plat::detail

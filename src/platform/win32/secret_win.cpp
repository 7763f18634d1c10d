// Key pages on Windows: committed with VirtualAlloc and locked into the
// working set with VirtualLock, which a small working-set quota may refuse.
#include <new>

#include "platform/secret.h"
#include "platform/win32/win.h"

namespace plat::detail {

void* AllocKeyPages(size_t size, bool* locked) {
    void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) throw std::bad_alloc();
    // Pages of their own: unlocking one key never unlocks another's page.
    *locked = VirtualLock(p, size) != FALSE;
    return p;  // committed pages start zeroed
}

void FreeKeyPages(void* pages, size_t size, bool locked) {
    SecureZeroMemory(pages, size);
    if (locked) (void)VirtualUnlock(pages, size);
    (void)VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace plat::detail

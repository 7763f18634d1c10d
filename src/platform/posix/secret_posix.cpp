// Key pages on posix: mapped privately, locked with mlock where the limit
// allows it, and left out of core dumps.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/secret.h"

namespace plat::detail {

namespace {

size_t PagesFor(size_t size) {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

}  // namespace

void* AllocKeyPages(size_t size, bool* locked) {
    const size_t length = PagesFor(size);
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Pages of their own: unlocking one key never unlocks another's page.
    *locked = mlock(p, length) == 0;
#ifdef MADV_DONTDUMP
    (void)madvise(p, length, MADV_DONTDUMP);
#endif
    return p;  // anonymous pages start zeroed
}

void FreeKeyPages(void* pages, size_t size, bool locked) {
    explicit_bzero(pages, size);
    const size_t length = PagesFor(size);
    if (locked) (void)munlock(pages, length);
    (void)munmap(pages, length);
}

}  // namespace plat::detail

/*
 * Replaces the C allocation functions for the whole program, so that each call reports to the
 * counting hook before glibc's own allocator serves it. The blocks are glibc's, so its free, not
 * replaced here, releases them.
 */
#include "bench/support/benchalloc.h"

#include <cerrno>
#include <cstddef>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

extern "C" void *malloc(size_t n)
{
    bench::allocationMade();
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m)
{
    bench::allocationMade();
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n)
{
    bench::allocationMade();
    return __libc_realloc(p, n);
}
extern "C" int posix_memalign(void **out, size_t align, size_t n)
{
    bench::allocationMade();
    void *p = __libc_memalign(align, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

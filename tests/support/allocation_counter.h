// Counts heap allocations while a window is open, for tests that show a
// path allocates nothing. Include this header in exactly one source file of
// a test program: it replaces the global allocation functions of that
// program (and, in a build without sanitizers on glibc, malloc and its
// kin, which catches C library calls that allocate). Outside the window
// everything allocates as usual.
#pragma once

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VESK_ALLOC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define VESK_ALLOC_SANITIZED 1
#endif
#endif
#if !defined(VESK_ALLOC_SANITIZED) && defined(__GLIBC__)
#define VESK_COUNT_MALLOC 1
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}
#endif

namespace allocation_counter {

inline std::atomic<bool> counting{false};
inline std::atomic<long> count{0};
inline thread_local bool inHook = false;
// Where the first counted allocation came from.
inline void* firstTrace[32];
inline int firstDepth = 0;

inline void note() {
    if (!counting.load(std::memory_order_relaxed) || inHook) return;
    inHook = true;
    if (count.fetch_add(1, std::memory_order_relaxed) == 0) firstDepth = ::backtrace(firstTrace, 32);
    inHook = false;
}

inline void* raw(std::size_t n) {
#ifdef VESK_COUNT_MALLOC
    return __libc_malloc(n == 0 ? 1 : n);
#else
    return std::malloc(n == 0 ? 1 : n);
#endif
}

inline void release(void* p) {
#ifdef VESK_COUNT_MALLOC
    __libc_free(p);
#else
    std::free(p);
#endif
}

inline void* counted(std::size_t n) {
    note();
    void* p = raw(n);
    if (!p) throw std::bad_alloc();
    return p;
}

inline void* countedAligned(std::size_t n, std::align_val_t al) {
    note();
    std::size_t a = static_cast<std::size_t>(al) < sizeof(void*) ? sizeof(void*) : static_cast<std::size_t>(al);
    void* p = nullptr;
    if (::posix_memalign(&p, a, n == 0 ? 1 : n) != 0) throw std::bad_alloc();
    return p;
}

// The allocations made while `body` runs.
template <class Body>
long during(Body&& body) {
    count = 0;
    firstDepth = 0;
    counting = true;
    body();
    counting = false;
    return count.load();
}

// Prints the stack of the first counted allocation to standard error.
inline void printFirst() {
    if (firstDepth > 0) ::backtrace_symbols_fd(firstTrace, firstDepth, STDERR_FILENO);
}

}  // namespace allocation_counter

void* operator new(std::size_t n) { return allocation_counter::counted(n); }
void* operator new[](std::size_t n) { return allocation_counter::counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try { return allocation_counter::counted(n); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try { return allocation_counter::counted(n); } catch (...) { return nullptr; }
}
void* operator new(std::size_t n, std::align_val_t al) { return allocation_counter::countedAligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocation_counter::countedAligned(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    try { return allocation_counter::countedAligned(n, al); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    try { return allocation_counter::countedAligned(n, al); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { allocation_counter::release(p); }
void operator delete[](void* p) noexcept { allocation_counter::release(p); }
void operator delete(void* p, std::size_t) noexcept { allocation_counter::release(p); }
void operator delete[](void* p, std::size_t) noexcept { allocation_counter::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { allocation_counter::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { allocation_counter::release(p); }
// Aligned memory comes from posix_memalign, which free releases.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#ifdef VESK_COUNT_MALLOC
extern "C" {
void* malloc(std::size_t n) {
    allocation_counter::note();
    return __libc_malloc(n);
}
void* calloc(std::size_t k, std::size_t n) {
    allocation_counter::note();
    return __libc_calloc(k, n);
}
void* realloc(void* p, std::size_t n) {
    allocation_counter::note();
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
#endif

// Counts heap allocations while a test asks for it.
//
// Including this header replaces the global allocation functions of the
// whole test program, so include it in exactly one source file of a test
// program. They count only between AllocationCounter::start() and stop(),
// so the program's other tests are not affected, and only on the thread
// that started counting (the frame path's; a test's server and client
// threads allocate as they please). In a build without
// sanitizers on glibc, malloc and friends are counted too, which catches C
// library calls that allocate (fopen, strdup, opendir, ...). The first few
// allocations counted keep their call stacks for printTraces().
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

namespace AllocationCounter {

constexpr int MaxTraces = 4;
constexpr int TraceDepth = 24;
struct Trace {
    void* frames[TraceDepth];
    int depth;
    std::size_t size;
};

inline std::atomic<bool> counting{false};
inline std::atomic<long> count{0};
inline Trace traces[MaxTraces];
inline int traceCount = 0;
inline thread_local bool inHook = false;
inline thread_local bool countedThread = false;

inline void start() {
    // backtrace() loads the unwinder on its first call, which allocates.
    void* prime[2];
    (void)::backtrace(prime, 2);
    traceCount = 0;
    count = 0;
    countedThread = true;
    counting = true;
}
inline long stop() {
    counting = false;
    countedThread = false;
    return count.load();
}
inline void printTraces() {
    for (int i = 0; i < traceCount; ++i) {
        std::fprintf(stderr, "--- allocation of %zu bytes at:\n", traces[i].size);
        std::fflush(stderr);
        ::backtrace_symbols_fd(traces[i].frames, traces[i].depth, 2);
    }
}

inline void note(std::size_t size) {
    if (!counting.load(std::memory_order_relaxed) || inHook || !countedThread) return;
    inHook = true;
    count.fetch_add(1, std::memory_order_relaxed);
    if (traceCount < MaxTraces) {
        Trace& t = traces[traceCount++];
        t.depth = ::backtrace(t.frames, TraceDepth);
        t.size = size;
    }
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
    note(n);
    void* p = raw(n);
    if (!p) throw std::bad_alloc();
    return p;
}
inline void* countedAligned(std::size_t n, std::align_val_t al) {
    note(n);
    std::size_t a = static_cast<std::size_t>(al);
    if (a < sizeof(void*)) a = sizeof(void*);
    void* p = nullptr;
    if (::posix_memalign(&p, a, n == 0 ? 1 : n) != 0) throw std::bad_alloc();
    return p;
}

}  // namespace AllocationCounter

void* operator new(std::size_t n) { return AllocationCounter::counted(n); }
void* operator new[](std::size_t n) { return AllocationCounter::counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return AllocationCounter::counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return AllocationCounter::counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t al) { return AllocationCounter::countedAligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return AllocationCounter::countedAligned(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    try {
        return AllocationCounter::countedAligned(n, al);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    try {
        return AllocationCounter::countedAligned(n, al);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { AllocationCounter::release(p); }
void operator delete[](void* p) noexcept { AllocationCounter::release(p); }
void operator delete(void* p, std::size_t) noexcept { AllocationCounter::release(p); }
void operator delete[](void* p, std::size_t) noexcept { AllocationCounter::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { AllocationCounter::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { AllocationCounter::release(p); }
// Aligned memory comes from posix_memalign, which free releases.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#ifdef VESK_COUNT_MALLOC
extern "C" {
void* malloc(std::size_t n) {
    AllocationCounter::note(n);
    return __libc_malloc(n);
}
void* calloc(std::size_t k, std::size_t n) {
    AllocationCounter::note(k * n);
    return __libc_calloc(k, n);
}
void* realloc(void* p, std::size_t n) {
    AllocationCounter::note(n);
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
#endif

// The per-frame path allocates nothing on the heap once it has warmed up:
// a monitor left running for weeks on a small board must not fragment its
// heap, and replaying a capture of hundreds of thousands of frames must not
// pay for an allocation per frame.
//
// This file replaces the global allocation functions of the whole test
// program. They count only while `gCounting` is set, so the other display
// tests are not affected. In a build without sanitizers on glibc, malloc and
// friends are counted too, which catches C library calls that allocate
// (fopen, strdup, opendir, ...).
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/frame_processing.h"
#include "display/replay.h"
#include "app/program_state.h"
#include "platform/files.h"
#include "platform/renderer.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"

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

namespace {

// Where the first allocations under counting came from.
constexpr int MaxTraces = 8;
constexpr int TraceDepth = 24;
struct Trace {
    void* frames[TraceDepth];
    int depth;
    std::size_t size;
    const char* kind;
};

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
Trace gTraces[MaxTraces];
int gTraceCount = 0;
thread_local bool tInHook = false;

void* rawAlloc(std::size_t n) {
#ifdef VESK_COUNT_MALLOC
    return __libc_malloc(n);
#else
    return std::malloc(n);
#endif
}

void rawFree(void* p) {
#ifdef VESK_COUNT_MALLOC
    __libc_free(p);
#else
    std::free(p);
#endif
}

void noteAllocation(std::size_t size, const char* kind) {
    if (!gCounting.load(std::memory_order_relaxed) || tInHook) return;
    tInHook = true;
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (gTraceCount < MaxTraces) {
        Trace& t = gTraces[gTraceCount++];
        t.depth = ::backtrace(t.frames, TraceDepth);
        t.size = size;
        t.kind = kind;
    }
    tInHook = false;
}

void* countedNew(std::size_t n) {
    noteAllocation(n, "operator new");
    if (n == 0) n = 1;
    void* p = rawAlloc(n);
    if (!p) throw std::bad_alloc();
    return p;
}

void* countedAlignedNew(std::size_t n, std::align_val_t al) {
    noteAllocation(n, "operator new (aligned)");
    std::size_t a = static_cast<std::size_t>(al);
    if (a < sizeof(void*)) a = sizeof(void*);
    void* p = nullptr;
    // posix_memalign memory is released with free, which the deletes below use.
    if (::posix_memalign(&p, a, n == 0 ? 1 : n) != 0) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return countedNew(n); }
void* operator new[](std::size_t n) { return countedNew(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try { return countedNew(n); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try { return countedNew(n); } catch (...) { return nullptr; }
}
void* operator new(std::size_t n, std::align_val_t al) { return countedAlignedNew(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return countedAlignedNew(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    try { return countedAlignedNew(n, al); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    try { return countedAlignedNew(n, al); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { rawFree(p); }
void operator delete[](void* p) noexcept { rawFree(p); }
void operator delete(void* p, std::size_t) noexcept { rawFree(p); }
void operator delete[](void* p, std::size_t) noexcept { rawFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { rawFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { rawFree(p); }
// Aligned memory comes from posix_memalign, which glibc's free releases.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#ifdef VESK_COUNT_MALLOC
extern "C" {
void* malloc(std::size_t n) {
    noteAllocation(n, "malloc");
    return __libc_malloc(n);
}
void* calloc(std::size_t k, std::size_t n) {
    noteAllocation(k * n, "calloc");
    return __libc_calloc(k, n);
}
void* realloc(void* p, std::size_t n) {
    noteAllocation(n, "realloc");
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace {

// The program as --plain runs it: no keyboard, a silent speaker, the plain
// renderer writing to /dev/null, and a temporary data directory.
struct PlainProgram {
    TempDir temp;
    DataDir dir;
    FixedClock clock;
    std::unique_ptr<Keyboard> keyboard = makeNoKeyboard();
    std::unique_ptr<Speaker> speaker = makeSilentSpeaker();
    TextScreen screen{25};
    ProgramState st{Platform{screen, *keyboard, *speaker, clock, dir, nullptr}};
    int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::unique_ptr<Renderer> renderer;

    PlainProgram() {
        if (!dir.openPath(temp.path())) throw std::runtime_error("cannot open temp dir");
        if (nullFd < 0) throw std::runtime_error("cannot open /dev/null");
        renderer = makePlainRenderer(screen, PlainOptions{nullFd, false, false});
    }
    ~PlainProgram() {
        renderer.reset();
        closeReplayFile(st.replay, st.io.console);
        ::close(nullFd);
    }
};

// Prints where one recorded allocation came from: function, file and line
// of each frame in the test program (through addr2line), else the raw
// backtrace.
void printTrace(const Trace& t) {
    std::fprintf(stderr, "--- %s of %zu bytes at:\n", t.kind, t.size);
    std::string cmd = "addr2line -C -f -i -p -e /proc/" + std::to_string(::getpid()) + "/exe";
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&printTrace), &self) == 0) self.dli_fbase = nullptr;
    bool any = false;
    for (int i = 1; i < t.depth; ++i) {  // frame 0 is the hook itself
        Dl_info info{};
        if (::dladdr(t.frames[i], &info) == 0 || info.dli_fbase == nullptr) continue;
        if (info.dli_fbase != self.dli_fbase) continue;  // a shared library
        char offset[32];
        std::snprintf(offset, sizeof offset, " 0x%lx",
                      static_cast<unsigned long>(static_cast<char*>(t.frames[i]) -
                                                 static_cast<char*>(info.dli_fbase) - 1));
        cmd += offset;
        any = true;
    }
    std::fflush(stderr);
    if (!any || std::system((cmd + " 1>&2").c_str()) != 0) ::backtrace_symbols_fd(t.frames, t.depth, 2);
}

struct Config {
    const char* name;
    void (*apply)(PlainProgram&);
};

const Config kConfigs[] = {
    {"defaults", [](PlainProgram&) {}},
    {"every frame and body shown",
     [](PlainProgram& p) {
         Settings& s = p.st.settings;
         s.OnlyDataFrames = false;
         s.Binaer = true;
         s.COMP = true;
         s.Spy = true;
         s.MailSpy = true;
         s.BCRx = true;
     }},
    {"header and data searches that beep",
     [](PlainProgram& p) {
         Settings& s = p.st.settings;
         s.OnlyDataFrames = false;
         s.SuchHeader = SearchMode::Exclude;
         s.SuchHeaderString = "NOCALL";
         s.SuchData = 3;  // neither include nor exclude: filters nothing, beeps on a hit
         s.SuchDataString = "e";
     }},
    {"replay file of text frames",
     [](PlainProgram& p) {
         p.st.settings.OnlyDataFrames = false;
         setReplayMode(p.st.replay, p.st.io.dir, p.screen, 1, Str255("text.rpl"));
     }},
    {"replay file of all other frames",
     [](PlainProgram& p) {
         p.st.settings.OnlyDataFrames = false;
         p.st.settings.Binaer = true;
         setReplayMode(p.st.replay, p.st.io.dir, p.screen, 2, Str255("other.rpl"));
     }},
};

TEST(SteadyState, FrameProcessingAllocatesNothing) {
    const auto frames = ax25::kissPayloadsOfFile(std::string(VESK_SOURCE_DIR) + "/examples/sample-channel.kiss");
    ASSERT_GE(frames.size(), 200u);
    // Prime backtrace() (its first call loads the unwinder, which allocates).
    void* prime[2];
    (void)::backtrace(prime, 2);

    for (const Config& config : kConfigs) {
        SCOPED_TRACE(config.name);
        PlainProgram p;
        config.apply(p);
        // Warm-up: one pass, so that whatever is set up once on first use is.
        for (const auto& f : frames) processFrame(p.st, f.data(), static_cast<int32_t>(f.size()));
        p.renderer->frameDone();

        long countedBefore = 0;
        for (int32_t c : p.st.display.ProtocolCounters) countedBefore += c;
        gTraceCount = 0;
        gAllocations = 0;
        long processed = 0;
        gCounting = true;
        while (processed < 3000) {
            for (const auto& f : frames) {
                processFrame(p.st, f.data(), static_cast<int32_t>(f.size()));
                p.renderer->frameDone();
                ++processed;
            }
        }
        gCounting = false;

        const long count = gAllocations.load();
        long countedAfter = 0;
        for (int32_t c : p.st.display.ProtocolCounters) countedAfter += c;
        EXPECT_GT(countedAfter - countedBefore, processed / 4) << "the frames were not displayed";
        EXPECT_EQ(count, 0) << count << " heap allocations in " << processed << " frames";
        for (int i = 0; i < gTraceCount; ++i) printTrace(gTraces[i]);
    }
}

}  // namespace

#include "window.h"

#include "card_model.h"
#include "x86_access.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "thread_checker.h"

namespace cardsim::detail {

namespace {

constexpr std::size_t kMaxWindows = 32;

struct Window {
    std::byte* base = nullptr; // the reserved range; kept, inaccessible, once closed
    std::size_t size = 0;
    CardModel* model = nullptr; // null: closed
    std::uint32_t bar = 0;
    const void* owner = nullptr;
};

enum Phase : std::uint32_t { kIdle = 0, kAsked = 1, kAnswered = 2 };

// The access in flight between a faulting thread and the window thread.
struct Request {
    CardModel* model = nullptr;
    std::uint32_t bar = 0;
    std::uint32_t offset = 0;
    std::uint32_t bytes = 0;
    bool store = false;
    std::uint64_t value = 0;
};

struct Windows {
    // Guards the list and the request. A faulting thread holds it until its
    // access is done, so accesses go to the card one at a time, in the order
    // the threads took it.
    std::mutex lock;
    Window list[kMaxWindows];
    Request request;
    std::atomic<std::uint32_t> phase{kIdle};
    std::atomic<long> serverThread{0}; // the window thread's id
    bool started = false;
    struct sigaction previous {};
};

Windows& Registry() {
    // Never destroyed: a fault may come during static destruction.
    static Windows* windows = new Windows;
    return *windows;
}

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr,
              nullptr, 0);
}

void FutexWake(std::atomic<std::uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX,
              nullptr, nullptr, 0);
}

// The window thread: carries out each access against the model, outside any
// signal handler (the model allocates, writes files and takes the card's lock).
void ServeAccesses(Windows* w) {
    w->serverThread.store(::syscall(SYS_gettid));
    for (;;) {
        const std::uint32_t phase = w->phase.load(std::memory_order_acquire);
        if (phase != kAsked) {
            FutexWait(w->phase, phase);
            continue;
        }
        Request& r = w->request;
        if (r.store) {
            r.model->WindowWrite(r.bar, r.offset, r.bytes, r.value);
        } else {
            r.model->WindowRead(r.bar, r.offset, r.bytes, r.value);
        }
        w->phase.store(kAnswered, std::memory_order_release);
        FutexWake(w->phase);
    }
}

int RegisterIndex(int reg) {
    static const int kIndex[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                                   REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                   REG_R12, REG_R13, REG_R14, REG_R15};
    return kIndex[reg & 15];
}

void Say(const char* text) {
    ssize_t ignored = ::write(2, text, std::strlen(text));
    (void)ignored;
}

// The report of an instruction a window cannot serve: its first bytes, then
// its opcode named past the prefixes (which carry, among others, the REX bits
// of whichever register the compiler chose), so the report reads the same in
// every build. Built without allocation: it is written from the fault handler.
struct Unserved {
    char text[160];
};

Unserved DescribeUnserved(const std::uint8_t* code) {
    static const char kHex[] = "0123456789abcdef";
    Unserved out{};
    std::size_t at = 0;
    const auto put = [&](const char* s) {
        for (; *s != '\0' && at + 1 < sizeof(out.text); ++s) {
            out.text[at++] = *s;
        }
    };
    const auto hex = [&](std::uint8_t byte) {
        const char pair[] = {kHex[byte >> 4], kHex[byte & 15], '\0'};
        put(pair);
    };
    constexpr std::size_t kMaxLength = 15; // the longest x86 instruction
    const std::size_t prefixes = PrefixBytes(code, kMaxLength - 1);
    std::size_t opcodeBytes = code[prefixes] == 0x0F ? 2 : 1; // 0F: a two-byte opcode
    if (prefixes + opcodeBytes > kMaxLength) {
        opcodeBytes = kMaxLength - prefixes;
    }
    put("cardsim: an instruction the mapped window cannot serve: ");
    const std::size_t shown = prefixes + 6 < kMaxLength ? prefixes + 6 : kMaxLength;
    for (std::size_t i = 0; i < shown; ++i) {
        hex(code[i]);
        put(" ");
    }
    put("(opcode");
    for (std::size_t i = 0; i < opcodeBytes; ++i) {
        put(" ");
        hex(code[prefixes + i]);
    }
    put(")\n");
    return out;
}

// Serves a fault in a window; false when the fault is not one.
bool ServeFault(siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    const auto* address = static_cast<const std::byte*>(info->si_addr);
    Windows& w = Registry();
    if (w.serverThread.load() == ::syscall(SYS_gettid)) {
        // A fault of the model itself, while a faulting thread holds the lock
        // and waits for it: reported as any other, never waited on.
        return false;
    }
    std::lock_guard<std::mutex> lock(w.lock);
    const Window* window = nullptr;
    for (const Window& candidate : w.list) {
        if (candidate.model != nullptr && address >= candidate.base &&
            address < candidate.base + candidate.size) {
            window = &candidate;
            break;
        }
    }
    if (window == nullptr) {
        return false;
    }
    auto& gregs = uc->uc_mcontext.gregs;
    const auto* code = reinterpret_cast<const std::uint8_t*>(gregs[REG_RIP]);
    MemoryAccess access;
    if (!DecodeMemoryAccess(code, 15, access)) {
        Say(DescribeUnserved(code).text);
        return false;
    }
    Request& r = w.request;
    r.model = window->model;
    r.bar = window->bar;
    r.offset = static_cast<std::uint32_t>(address - window->base);
    r.bytes = access.bytes;
    r.store = access.store;
    r.value =
        access.store
            ? StoredValue(access, static_cast<std::uint64_t>(gregs[RegisterIndex(access.reg)]))
            : 0;
    w.phase.store(kAsked, std::memory_order_release);
    FutexWake(w.phase);
    for (;;) {
        const std::uint32_t phase = w.phase.load(std::memory_order_acquire);
        if (phase == kAnswered) {
            break;
        }
        FutexWait(w.phase, phase);
    }
    w.phase.store(kIdle, std::memory_order_relaxed);
    if (!access.store) {
        greg_t& dest = gregs[RegisterIndex(access.reg)];
        dest =
            static_cast<greg_t>(LoadedRegister(access, static_cast<std::uint64_t>(dest), r.value));
    }
    gregs[REG_RIP] += access.length;
    return true;
}

void OnFault(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    if (ServeFault(info, context)) {
        errno = savedErrno;
        return;
    }
    errno = savedErrno;
    // Not ours: the handler before ours reports it; with none, the default
    // action ends the process when the access faults again.
    const struct sigaction& previous = Registry().previous;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(sig, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
               previous.sa_handler != nullptr) {
        previous.sa_handler(sig);
    } else {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(SIGSEGV, &fallback, nullptr);
    }
}

// lock held
bool Start(Windows& w) {
    if (w.started) {
        return true;
    }
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    // On the alternate stack where the thread has one: the sanitizers'
    // handlers that ours passes other faults to expect it (a stack overflow).
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGSEGV, &action, &w.previous) != 0) {
        return false;
    }
    std::thread(ServeAccesses, &w).detach();
    w.started = true;
    return true;
}

} // namespace

std::byte* OpenWindow(CardModel& model, std::uint32_t bar, std::size_t size, const void* owner) {
    Windows& w = Registry();
    std::lock_guard<std::mutex> lock(w.lock);
    if (!Start(w)) {
        return nullptr;
    }
    Window* slot = nullptr;
    for (Window& candidate : w.list) {
        if (candidate.base != nullptr && candidate.model == nullptr && candidate.size == size) {
            slot = &candidate;
            break;
        }
    }
    for (Window& candidate : w.list) {
        if (slot != nullptr) {
            break;
        }
        if (candidate.base == nullptr) {
            void* base = ::mmap(nullptr, size, PROT_NONE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (base == MAP_FAILED) {
                return nullptr;
            }
#ifdef CARDSIM_THREAD_SANITIZER
            // Threads that reach the same register without a lock of their own make separate
            // bus cycles, which the card serialises.
            AnnotateBenignRaceSized(__FILE__, __LINE__, base, size, "mapped card window");
#endif
            candidate.base = static_cast<std::byte*>(base);
            candidate.size = size;
            slot = &candidate;
        }
    }
    if (slot == nullptr) {
        return nullptr;
    }
    slot->model = &model;
    slot->bar = bar;
    slot->owner = owner;
    return slot->base;
}

bool CloseWindow(const void* address, std::uint32_t bar) {
    Windows& w = Registry();
    std::lock_guard<std::mutex> lock(w.lock);
    for (Window& window : w.list) {
        if (window.model != nullptr && window.base == address && window.bar == bar) {
            window.model = nullptr;
            window.owner = nullptr;
            return true;
        }
    }
    return false;
}

void CloseWindows(const void* owner) {
    Windows& w = Registry();
    std::lock_guard<std::mutex> lock(w.lock);
    for (Window& window : w.list) {
        if (window.model != nullptr && window.owner == owner) {
            window.model = nullptr;
            window.owner = nullptr;
        }
    }
}

} // namespace cardsim::detail

// The cost of the OS layer's mutexes: a lock and unlock pair with nobody else
// wanting the mutex, and with several threads taking it in turn, for a private
// and a named mutex.
#include "os/os.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unistd.h>

namespace {

os::HANDLE g_mutex = nullptr;

os::HANDLE MakeMutex(bool named) {
    if (!named) {
        return os::CreateMutexA(nullptr, os::FALSE, nullptr);
    }
    std::string name = "os_bench_mutex_" + std::to_string(::getpid());
    return os::CreateMutexA(nullptr, os::FALSE, name.c_str());
}

// range(0): 1 for a named mutex. With several threads, every iteration is one
// acquisition among all of them, so the time per iteration shows what a
// hand-off between threads costs.
void BM_MutexLockUnlock(benchmark::State& state) {
    if (state.thread_index() == 0) {
        g_mutex = MakeMutex(state.range(0) != 0);
    }
    for (auto _ : state) {
        os::WaitForSingleObject(g_mutex, os::INFINITE);
        os::ReleaseMutex(g_mutex);
    }
    if (state.thread_index() == 0) {
        os::CloseHandle(g_mutex);
        g_mutex = nullptr;
    }
}
BENCHMARK(BM_MutexLockUnlock)->ArgName("named")->Arg(0)->Arg(1)->UseRealTime()->Threads(1);
BENCHMARK(BM_MutexLockUnlock)->ArgName("named")->Arg(0)->Arg(1)->UseRealTime()->Threads(4);

} // namespace

BENCHMARK_MAIN();

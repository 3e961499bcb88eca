// The processor classes whose kernel variants this machine can execute.
#pragma once

#include "frameops/CpuDispatch.h"

#include <vector>

// CpuClassGeneric always comes first. On x86, each instruction-set class follows only if the
// processor reports that extension; other architectures get only the generic class.
inline std::vector<int> RunnableCpuClasses() {
    std::vector<int> classes{CpuClassGeneric};
#if defined(__x86_64__) || defined(__i386__)
    // The GCC and Clang builtins need this initialisation before __builtin_cpu_supports gives
    // reliable answers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse")) {
        classes.push_back(CpuClassSse);
    }
    if (__builtin_cpu_supports("sse2")) {
        classes.push_back(CpuClassSse2);
    }
    if (__builtin_cpu_supports("sse3")) {
        classes.push_back(CpuClassSse3);
    }
    if (__builtin_cpu_supports("ssse3")) {
        classes.push_back(CpuClassSsse3);
    }
#endif
    return classes;
}

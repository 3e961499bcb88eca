// Runs in a process of its own: nothing may call InitCpuDispatch before it.
#include "frameops/CpuDispatch.h"

#include <gtest/gtest.h>

namespace {

int Generic(int) {
    return 0;
}
int Vector(int) {
    return 1;
}

TEST(CpuDispatchBeforeInit, KernelsRunTheGenericForm) {
    using Fn = int (*)(int);
    constexpr KernelTable<Fn> table{{&Generic, &Vector, &Vector, &Vector, &Vector}};
    EXPECT_EQ(CurrentCpuClass(), CpuClassGeneric);
    EXPECT_EQ(table.Current()(0), 0);
    InitCpuDispatch();
    EXPECT_EQ(table.Current(), table.variants[static_cast<unsigned>(CurrentCpuClass())]);
}

} // namespace

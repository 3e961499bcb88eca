/*
 * Checks the shared library from outside, as a host loading it would see it. dlopen must find each
 * of the seven C entry points and none of three internal C++ symbols. The record's size must match
 * between a C and a C++ translation unit. One open, take, submit and close through the exported
 * calls must succeed.
 */
#include "ratebridge/ratebridge.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

// Compiled as C, so the size it returns is the C compiler's layout of the record.
extern "C" size_t ratebridge_record_size_in_c(void);

namespace {

TEST(RatebridgeAbi, TheLibraryExportsTheSevenFunctionsOnly) {
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
    // later call.
    void* library = ::dlopen(RATEBRIDGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << ::dlerror();
    for (const char* name :
         {"open_tv_standard", "set_standard", "get_input_buffer", "submit_buffer",
          "get_output_buffer", "free_buffer", "close_tv_standard"}) {
        EXPECT_NE(nullptr, ::dlsym(library, name)) << name;
    }
    // Inner names stay inside (the log writer, the converter's worker step).
    for (const char* name : {"_ZN10ratebridge6TheLogEv", "_ZN10ratebridge7LogLineEPKcz",
                             "_ZN10ratebridge20CTvStandardConverter13dispatch_workEv"}) {
        EXPECT_EQ(nullptr, ::dlsym(library, name)) << name;
    }
    ::dlclose(library);
}

TEST(RatebridgeAbi, CAndCxxAgreeOnTheRecord) {
    EXPECT_EQ(sizeof(_video_item), ratebridge_record_size_in_c());
}

TEST(RatebridgeAbi, AHostDrivesTheSharedLibrary) {
    EXPECT_EQ(nullptr, get_input_buffer(nullptr));
    void* handle = open_tv_standard(0);
    ASSERT_NE(nullptr, handle);
    _video_item* in = get_input_buffer(handle);
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(RATEBRIDGE_BUFFER_BYTES, in->nSize);
    submit_buffer(handle);
    EXPECT_EQ(0, close_tv_standard(handle));
}

} // namespace

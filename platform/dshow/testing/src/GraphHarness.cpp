/*
 * Holds COM, multithreaded, for a ComScope's life and registers the filters of
 * dsfilters::RegisterStandInFilters. registry_, built before the constructor body runs, keeps
 * those registrations in its own folder and is torn down after CoUninitialize. SetRegistryDword
 * writes one DWORD under HKEY_CURRENT_USER.
 */
#include "dshow_testing/GraphHarness.h"

#include "os/registry.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace dstest {

ComScope::ComScope() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    dsfilters::RegisterStandInFilters();
}

ComScope::~ComScope() {
    CoUninitialize();
}

bool SetRegistryDword(const std::string& key, const char* name, DWORD value) {
    os::HKEY handle = nullptr;
    if (os::RegCreateKeyExA(os::HKEY_CURRENT_USER, key.c_str(), 0, nullptr,
                            os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &handle,
                            nullptr) != 0) {
        return false;
    }
    LONG rc = os::RegSetValueExA(handle, name, 0, os::REG_DWORD, reinterpret_cast<BYTE*>(&value),
                                 sizeof value);
    os::RegCloseKey(handle);
    return rc == 0;
}

} // namespace dstest

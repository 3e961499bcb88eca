// A registry stand-in of its own for each test, in a temporary folder removed afterwards.
#pragma once

#include "os/registry.h"

#include <cstdlib>
#include <filesystem>
#include <string>

class TemporaryRegistry {
public:
    TemporaryRegistry() {
        char pattern[] = "/tmp/vx-com-test-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            m_dir = pattern;
            ::setenv(os::kRegistryDirEnv, m_dir.c_str(), 1);
        }
    }
    ~TemporaryRegistry() {
        ::unsetenv(os::kRegistryDirEnv);
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
        }
    }
    TemporaryRegistry(const TemporaryRegistry&) = delete;
    TemporaryRegistry& operator=(const TemporaryRegistry&) = delete;

    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
};

#include "media/PlugInInstall.h"

#include "dsfilters/Filters.h"
#include "dsfilters/OnDemand.h"
#include "dshow/builtin.h"
#include "os/registry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <dlfcn.h>

namespace media {

namespace {

// The extensions whose files need a source filter of their own.
struct ExtensionSource {
    const char* extension;
    const CLSID* source;
};
const ExtensionSource kExtensionSources[] = {
    {".asf", &CLSID_WMAsfReader},    {".wmv", &CLSID_WMAsfReader},
    {".wma", &CLSID_WMAsfReader},    {".mkv", &CLSID_MatroskaSource},
    {".rm", &CLSID_RealMediaSource}, {".rmvb", &CLSID_RealMediaSource},
};

std::string ReadString(const std::string& keyName, const char* valueName) {
    os::HKEY key = nullptr;
    if (os::RegOpenKeyExA(os::HKEY_CURRENT_USER, keyName.c_str(), 0, os::KEY_READ, &key) !=
        os::ERROR_SUCCESS) {
        return {};
    }
    char buffer[1024] = {};
    os::DWORD size = sizeof buffer - 1;
    os::DWORD type = 0;
    const LONG rc = os::RegQueryValueExA(key, valueName, nullptr, &type,
                                         reinterpret_cast<os::BYTE*>(buffer), &size);
    os::RegCloseKey(key);
    return rc == os::ERROR_SUCCESS && type == os::REG_SZ ? std::string(buffer) : std::string();
}

bool ExtensionsInPlace() {
    return std::all_of(std::begin(kExtensionSources), std::end(kExtensionSources),
                       [](const ExtensionSource& e) {
                           return ReadString(std::string(kExtensionsKey) + "\\" + e.extension,
                                             "Source Filter") == com::GuidToString(*e.source);
                       });
}

std::string Resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    std::string result = real != nullptr ? real : path;
    std::free(real);
    return result;
}

using RegisterFn = HRESULT (*)();

} // namespace

std::string SdkLibraryFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&SdkLibraryFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(Resolved(info.dli_fname)).parent_path().string();
}

namespace {

// Registers each module through its own DllRegisterServer; with `required`, a module that is not
// there, does not load or offers no registration is a failure, else it is passed over (a folder
// holds other libraries too). Then the file extensions' source filters.
int RegisterModules(const std::vector<std::string>& modules, bool required, InstallReport& report) {
    for (const std::string& path : modules) {
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            if (required) {
                const char* why = ::dlerror();
                report.error = "the module " + path + " does not load" +
                               (why != nullptr ? std::string(": ") + why : std::string());
                return 0;
            }
            continue; // not a module of ours (or one that cannot load here)
        }
        auto registerServer = reinterpret_cast<RegisterFn>(::dlsym(handle, "DllRegisterServer"));
        if (registerServer == nullptr) {
            ::dlclose(handle);
            if (required) {
                report.error = "the module " + path + " offers no DllRegisterServer";
                return 0;
            }
            continue;
        }
        // A module's registration writes its own path under each of its classes; the registry
        // keeps a value that is set again to the same data as it was, so a second run changes
        // nothing and a module registered from elsewhere is pointed back here.
        // The module stays loaded: its registration may have started threads of the layers it
        // links.
        const HRESULT hr = registerServer();
        if (FAILED(hr)) {
            report.error = "the module " + path + " could not be registered";
            return 0;
        }
        if (std::find(report.registered.begin(), report.registered.end(), path) ==
            report.registered.end()) {
            report.registered.push_back(path);
        }
    }

    if (!ExtensionsInPlace()) {
        if (FAILED(dsfilters::ondemand::RegisterFileExtensions())) {
            report.error = "the file extensions could not be written";
            return 0;
        }
        report.extensionsWritten = true;
    }
    return 1;
}

} // namespace

int InstallPlugInModules(const std::string& folder, InstallReport* pReport) {
    InstallReport scratch;
    InstallReport& report = pReport != nullptr ? *pReport : scratch;
    std::error_code ec;
    std::vector<std::string> modules;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("lib", 0) == 0 && entry.path().extension() == ".so" &&
            name != "libVx7000cast.so") {
            modules.push_back(Resolved(entry.path().string()));
        }
    }
    if (ec) {
        report.error = "the folder " + folder + " cannot be read";
        return 0;
    }
    std::sort(modules.begin(), modules.end());
    return RegisterModules(modules, false, report);
}

int InstallPlugInModuleFiles(const std::vector<std::string>& modules, InstallReport* pReport) {
    InstallReport scratch;
    InstallReport& report = pReport != nullptr ? *pReport : scratch;
    std::vector<std::string> resolved;
    for (const std::string& module : modules) {
        char* real = ::realpath(module.c_str(), nullptr);
        if (real == nullptr) {
            report.error = "the module " + module + " is not there";
            return 0;
        }
        resolved.emplace_back(real);
        std::free(real);
    }
    return RegisterModules(resolved, true, report);
}

} // namespace media

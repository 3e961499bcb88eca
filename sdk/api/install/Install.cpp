// The installation program of the SDK. It puts into the registry what a
// program of the kit finds there on a machine with the card: the card's
// driver, which the OS layer loads when a program first opens the card, the
// card video renderer's module, whose class the play graphs create, the
// plug-in filter modules (the card audio renderer, the push sources and the
// DVD splitter, built with the kit, and any other found beside the SDK
// library) and the source filters of the file extensions. Running it again rewrites the same
// values, so it can run any number of times. The registry is the per-user store
// (VX7000CAST_REGISTRY_DIR names another folder).
//
//   vx7000cast-install [--driver <module>] [--video-renderer <module>]
//                      [--modules <folder>]
//
// --driver names the driver module to install, --video-renderer the renderer
// module (by default the ones built beside this program), --modules a folder
// whose plug-in modules are registered instead of the kit's own (by default
// the modules the kit builds, and those of the SDK library's folder). Exit code 0 when
// everything was installed, else 1 with the reason on standard error.
#include "media/PlugInInstall.h"
#include "os/device.h"
#include "os/module.h"
#include "os/registry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// The driver's service and the prefix of the device names it serves.
constexpr const char* kDriverService = "VX7KCAST";
constexpr const char* kDriverDeviceName = "VX7KCAST";
// Service type 1 (kernel driver), start 3 (on demand), as the driver's own
// installation would write them.
constexpr os::DWORD kServiceType = 1;
constexpr os::DWORD kServiceStart = 3;

bool SetString(os::HKEY key, const char* name, const std::string& value) {
    return os::RegSetValueExA(key, name, 0, os::REG_SZ,
                              reinterpret_cast<const os::BYTE*>(value.c_str()),
                              static_cast<os::DWORD>(value.size() + 1)) == os::ERROR_SUCCESS;
}

bool SetDword(os::HKEY key, const char* name, os::DWORD value) {
    return os::RegSetValueExA(key, name, 0, os::REG_DWORD,
                              reinterpret_cast<const os::BYTE*>(&value),
                              sizeof(value)) == os::ERROR_SUCCESS;
}

bool InstallDriver(const std::string& module) {
    char* resolved = ::realpath(module.c_str(), nullptr);
    if (resolved == nullptr || ::access(resolved, R_OK) != 0) {
        std::fprintf(stderr, "vx7000cast-install: driver module %s not found\n", module.c_str());
        std::free(resolved);
        return false;
    }
    const std::string path(resolved);
    std::free(resolved);

    const std::string keyName = std::string(os::kInstalledDriversKey) + "\\" + kDriverService;
    os::HKEY key = nullptr;
    if (os::RegCreateKeyExA(os::HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr,
                            os::REG_OPTION_NON_VOLATILE, os::KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != os::ERROR_SUCCESS) {
        std::fprintf(stderr, "vx7000cast-install: the registry cannot be written\n");
        return false;
    }
    const bool ok = SetString(key, os::kDriverImagePathValue, path) &&
                    SetString(key, os::kDriverDeviceNameValue, kDriverDeviceName) &&
                    SetDword(key, "Type", kServiceType) && SetDword(key, "Start", kServiceStart);
    os::RegCloseKey(key);
    if (!ok) {
        std::fprintf(stderr, "vx7000cast-install: the driver's values cannot be written\n");
        return false;
    }
    std::printf("card driver %s: %s\n", kDriverService, path.c_str());
    return true;
}

// A filter module registers its own classes (its DllRegisterServer), with
// the module's own path as the in-process server.
bool InstallFilterModule(const std::string& module) {
    char* resolved = ::realpath(module.c_str(), nullptr);
    if (resolved == nullptr) {
        std::fprintf(stderr, "vx7000cast-install: module %s not found\n", module.c_str());
        return false;
    }
    const std::string path(resolved);
    std::free(resolved);
    os::HMODULE handle = os::LoadLibraryA(path.c_str());
    if (handle == nullptr) {
        std::fprintf(stderr, "vx7000cast-install: module %s does not load\n", path.c_str());
        return false;
    }
    using RegisterFn = std::int32_t (*)();
    auto reg = reinterpret_cast<RegisterFn>(os::GetProcAddress(handle, "DllRegisterServer"));
    const bool ok = reg != nullptr && reg() >= 0;
    if (!ok) {
        std::fprintf(stderr, "vx7000cast-install: module %s does not register\n", path.c_str());
    } else {
        std::printf("filter module: %s\n", path.c_str());
    }
    // The module stays loaded until the program ends: its registration may
    // have started threads of the layers it links.
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string module = VX_CARD_DRIVER_MODULE;
    std::string renderer = VX_VIDEO_RENDERER_MODULE;
    std::string modules; // empty: the kit's own
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--driver") == 0 && i + 1 < argc) {
            module = argv[++i];
        } else if (std::strcmp(argv[i], "--video-renderer") == 0 && i + 1 < argc) {
            renderer = argv[++i];
        } else if (std::strcmp(argv[i], "--modules") == 0 && i + 1 < argc) {
            modules = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--driver <module>] [--video-renderer <module>] "
                         "[--modules <folder>]\n",
                         argv[0]);
            return 1;
        }
    }
    const bool driver = InstallDriver(module);
    const bool filters = InstallFilterModule(renderer);
    media::InstallReport report;
    bool plugIns = false;
    if (modules.empty()) {
        // Without its plug-in modules the kit opens no file with sound on a card: they are part
        // of what every host needs, as the driver and the video renderer are.
        plugIns = media::InstallPlugInModuleFiles(
                      {VX_AUDIO_RENDERER_MODULE, VX_PUSH_SOURCE_MODULE, VX_DVDSPLIT_MODULE},
                      &report) != 0 &&
                  media::InstallPlugInModules(VX_SDK_LIBRARY_DIR, &report) != 0;
    } else {
        plugIns = media::InstallPlugInModules(modules, &report) != 0;
    }
    if (!plugIns) {
        std::fprintf(stderr, "vx7000cast-install: %s\n", report.error.c_str());
    }
    for (const std::string& path : report.registered) {
        std::printf("filter module: %s\n", path.c_str());
    }
    return driver && filters && plugIns ? 0 : 1;
}

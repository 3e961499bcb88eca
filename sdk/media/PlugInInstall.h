// The installation step of the SDK's filters: makes the plug-in modules found in a folder (the
// one of the SDK library) classes of the registry, through each module's own DllRegisterServer,
// and records the source filters of the file extensions that the file source cannot hand on.
// Called by the SDK's installation program and by tests on folders of their own; the SDK's
// opens never write the registry.
#pragma once

#include <string>
#include <vector>

namespace media {

struct InstallReport {
    std::vector<std::string> registered; // the modules registered (full paths)
    bool extensionsWritten = false;
    std::string error; // the first failure, empty when all went well
};

// Registers every module "lib*.so" of `folder` that offers DllRegisterServer (the SDK library
// itself excepted), then writes the "Media Type\Extensions" source filters when one is missing
// or points elsewhere. 1, or 0 with the reason in the report.
int InstallPlugInModules(const std::string& folder, InstallReport* pReport);

// Registers each of the named modules (a module that is not there, does not load or offers no
// DllRegisterServer is a failure), then writes the source filters as above. 1, or 0 with the
// reason in the report; modules already in the report's list are not listed twice.
int InstallPlugInModuleFiles(const std::vector<std::string>& modules, InstallReport* pReport);

// The folder of the SDK library (of the module holding this code).
std::string SdkLibraryFolder();

} // namespace media

// The one check of a plug-in module (an in-process server on the base classes) as the SDK's
// installation meets it, and the calls of a module's entry points that the modules' own tests
// make. The check runs the module's own DllRegisterServer, then for each class: the registry
// holds its name and the module's path, CoCreateInstance creates it by class id, its class
// object refuses an aggregated creation that asks for anything but IUnknown, and
// DllCanUnloadNow answers S_FALSE while the filter lives and S_OK once it is gone; the module's
// own DllUnregisterServer takes every class away again. The caller holds COM and points the
// registry stand-in at a folder of its own.
#pragma once

#include "dshow/strmif.h"

#include <ostream>
#include <string>
#include <vector>

namespace dstest {

struct PlugInClass {
    CLSID clsid;
    std::string name; // the name registered for it
};

struct PlugInModule {
    std::string label; // names the module in a failure
    std::string path;  // the built module
    std::vector<PlugInClass> classes;
};

// A module as the test framework prints it: its label.
void PrintTo(const PlugInModule& module, std::ostream* out);

// Runs the check with the test framework's assertions.
void CheckPlugInModule(const PlugInModule& module);

// Calls the entry point `entry` (one taking nothing) of the module at `path`, loaded for the
// call; E_FAIL when the module does not load or lacks it.
HRESULT CallModuleEntry(const std::string& path, const char* entry);

// Whether the module at `path` is loaded in this process.
bool ModuleLoaded(const std::string& path);

// The string value `name` (null: the key's default value) of HKEY_CURRENT_USER\<key>;
// "<missing>" when the key or the value is not there.
std::string RegistryString(const std::string& key, const char* name);

// HKEY_CURRENT_USER\Software\Classes\CLSID\{...} of a class.
std::string ClassKey(REFCLSID clsid);

} // namespace dstest

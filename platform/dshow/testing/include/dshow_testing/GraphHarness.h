// The harness of tests that build graphs of the stand-in filters (their own tests, and those of
// the Vob demultiplexer and the card video renderer): COM held for the test, with the stand-in
// filters registered in a registry of its own, beside the kit's graph helper and recording
// renderer.
#pragma once

#include "dsfilters/Filters.h"
#include "dshow_testing/Graph.h"
#include "dshow_testing/MediaRenderer.h"
#include "os_testing/os_testing.h"

#include <string>
#include <vector>

namespace dstest {

// Holds COM for the calling thread and points the registry at a private folder.
class ComScope {
public:
    ComScope();
    ~ComScope();
    const std::string& registryDir() const { return registry_.dir(); }

private:
    ostesting::TemporaryRegistry registry_; // made before COM starts, removed after it ends
};

// Sets HKEY_CURRENT_USER\<key>\<name> to a DWORD.
bool SetRegistryDword(const std::string& key, const char* name, DWORD value);

} // namespace dstest

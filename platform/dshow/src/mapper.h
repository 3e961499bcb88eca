// The filter records of the mapper, shared by the mapper object and intelligent connect.
#pragma once

#include "dshow/streams.h"

#include <string>
#include <utility>
#include <vector>

namespace dshow::detail {

struct PinRecord {
    DWORD flags = 0; // REG_PINFLAG_B_*
    UINT instances = 0;
    std::wstring name;
    std::vector<std::pair<GUID, GUID>> types; // major, minor; GUID_NULL matches anything
    GUID category = GUID_NULL;
};

struct FilterRecord {
    CLSID clsid = GUID_NULL;
    std::wstring name;
    DWORD merit = 0;
    std::vector<PinRecord> pins;
};

// The FilterData bytes of a registration (either version of REGFILTER2).
std::vector<BYTE> SerializeFilterData(const REGFILTER2& rf2);
// Reads FilterData bytes back; false when they are not a registration.
bool ParseFilterData(const std::vector<BYTE>& data, FilterRecord& out);

// The filters registered in a category (built-in first), with their records.
std::vector<FilterRecord> LoadFilters(REFCLSID category);

// The filters of the DirectShow category that intelligent connect may use for an output pin
// offering `types`: merit above MERIT_DO_NOT_USE, an input pin taking one of the types, and (when
// `needOutput`) an output pin; best merit first, registration order among equals.
std::vector<FilterRecord> FiltersAccepting(const std::vector<std::pair<GUID, GUID>>& types);

// Whether a registered pin type accepts an offered one (GUID_NULL on either side matches).
bool TypeMatches(const std::pair<GUID, GUID>& registered, const std::pair<GUID, GUID>& offered,
                 bool exact);

HRESULT CreateFilterMapper(IUnknown* pUnkOuter, REFIID riid, void** ppv);

} // namespace dshow::detail

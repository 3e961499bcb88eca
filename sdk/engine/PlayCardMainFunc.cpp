#include "engine/PlayCardMainFunc.h"

#include "hardware/base/LogFile.h"

#include "os/errors.h"
#include "os/mapping.h"
#include "os/sync.h"

#include <cstdio>

namespace {

std::string Format(const char* format, int n) {
    char name[64];
    std::snprintf(name, sizeof(name), format, n);
    return name;
}

void CloseIfOpen(os::HANDLE& handle) {
    if (handle != nullptr) {
        os::CloseHandle(handle);
        handle = nullptr;
    }
}

} // namespace

CPlayCardMainFunc::CPlayCardMainFunc(int nCardNumber, CBoardSupport* pBoardSupport,
                                     CDmaManager* pDmaManager)
    : CIoCardMainFunc(pBoardSupport, pDmaManager), m_nCardNumber(nCardNumber),
      m_hCgMapping(nullptr), m_pCgView(nullptr), m_hCgReadyCreated(nullptr),
      m_hCgTakenCreated(nullptr), m_hCgReady(nullptr), m_hCgTaken(nullptr), m_bCgOverlay(0),
      m_bStop(0) {}

CPlayCardMainFunc::~CPlayCardMainFunc() {
    // A card close normally released these already; an object deleted without
    // it leaves no named object behind.
    CloseIfOpen(m_hCgReady);
    CloseIfOpen(m_hCgTaken);
    CloseIfOpen(m_hCgReadyCreated);
    CloseIfOpen(m_hCgTakenCreated);
    if (m_pCgView != nullptr) {
        os::UnmapViewOfFile(m_pCgView);
    }
    CloseIfOpen(m_hCgMapping);
}

int CPlayCardMainFunc::OpenCgImage() {
    m_strCgMappingName = Format(kCgMappingNameFormat, m_nCardNumber);
    if (m_uiOpenMode == 0 || m_uiOpenMode == 1) {
        m_hCgMapping = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE,
                                              0, kCgImageBytes, m_strCgMappingName.c_str());
        if (m_hCgMapping == nullptr) {
            theLogFile.WriteLog("%s create fail", m_strCgMappingName.c_str());
            return 0;
        }
        if (os::GetLastError() == os::ERROR_ALREADY_EXISTS) {
            // Another process owns this card's CG image.
            theLogFile.WriteLog("%s already exists", m_strCgMappingName.c_str());
            CloseIfOpen(m_hCgMapping);
            return 0;
        }
    } else if (m_uiOpenMode == 2) {
        m_hCgMapping =
            os::OpenFileMappingA(os::FILE_MAP_ALL_ACCESS, os::FALSE, m_strCgMappingName.c_str());
        if (m_hCgMapping == nullptr) {
            theLogFile.WriteLog("%s open fail", m_strCgMappingName.c_str());
            return 0;
        }
    } else {
        return 0;
    }
    m_pCgView = os::MapViewOfFile(m_hCgMapping, os::FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (m_pCgView == nullptr) {
        return 0;
    }
    m_pCgBuffer = static_cast<std::uint32_t*>(m_pCgView);
    return 1;
}

int CPlayCardMainFunc::CreateCgEvents() {
    m_hCgReadyCreated = os::CreateEventA(nullptr, os::FALSE, os::FALSE,
                                         Format(kCgReadyEventNameFormat, m_nCardNumber).c_str());
    if (m_hCgReadyCreated == nullptr) {
        return 0;
    }
    m_hCgTakenCreated = os::CreateEventA(nullptr, os::FALSE, os::FALSE,
                                         Format(kCgTakenEventNameFormat, m_nCardNumber).c_str());
    return m_hCgTakenCreated != nullptr ? 1 : 0;
}

int CPlayCardMainFunc::OpenCgEvents() {
    m_hCgReady = os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE,
                                Format(kCgReadyEventNameFormat, m_nCardNumber).c_str());
    m_hCgTaken = os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE,
                                Format(kCgTakenEventNameFormat, m_nCardNumber).c_str());
    return m_hCgReady != nullptr && m_hCgTaken != nullptr ? 1 : 0;
}

int CPlayCardMainFunc::Initial(int bFirstProcess, int bFirstLocalOpen) {
    if (!CIoCardMainFunc::Initial(bFirstProcess, bFirstLocalOpen)) {
        return 0;
    }
    if (!OpenCgImage()) {
        return 0;
    }
    if (m_uiOpenMode == 0 || m_uiOpenMode == 1) {
        if (!CreateCgEvents()) {
            return 0;
        }
        m_bCgOverlay = 1;
    }
    if (m_uiOpenMode == 0 || m_uiOpenMode == 2) {
        if (!OpenCgEvents()) {
            return 0;
        }
    }
    return 1;
}

int CPlayCardMainFunc::Close(int bLastProcess, int bLastLocalClose) {
    os::InterlockedExchange(&m_bStop, 1);
    if (m_uiOpenMode == 0 || m_uiOpenMode == 1) {
        CloseIfOpen(m_hCgReadyCreated);
        CloseIfOpen(m_hCgTakenCreated);
    }
    if (bLastLocalClose) {
        CloseIfOpen(m_hCgReady);
        CloseIfOpen(m_hCgTaken);
        if (m_pCgView != nullptr) {
            if (!os::UnmapViewOfFile(m_pCgView)) {
                return 0;
            }
            m_pCgView = nullptr;
            m_pCgBuffer = nullptr;
        }
        if (m_hCgMapping != nullptr) {
            if (!os::CloseHandle(m_hCgMapping)) {
                return 0;
            }
            m_hCgMapping = nullptr;
        }
    }
    return CIoCardMainFunc::Close(bLastProcess, bLastLocalClose);
}

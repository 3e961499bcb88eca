/*
 * Maps a named shared-memory block, backed by a named file or by the paging file, and exchanges
 * single messages through it. Each message has a 12-byte header (magic, nonzero id, payload
 * length) and a payload at a fixed offset. Create opens or joins the block and Close releases it;
 * the message calls work only while a view is mapped. Failures return 0 and keep an error code,
 * readable through LastError, which is also set as the thread's last error.
 */
#include "engine/FFMServer.h"

#include "os/device.h"
#include "os/handles.h"
#include "os/mapping.h"

#include <cstring>

namespace {

// Copies four bytes out instead of casting, so a header word is read correctly at any alignment.
std::uint32_t Word(const std::uint8_t* p) {
    std::uint32_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

} // namespace

CFFMServer::CFFMServer(const char* pszFileName, const char* pszMapName, std::uint32_t uiSize) {
    Create(pszFileName, pszMapName, uiSize);
}

CFFMServer::~CFFMServer() {
    Close();
}

void CFFMServer::KeepError(os::DWORD error) {
    m_dwLastError = error;
    os::SetLastError(error);
}

int CFFMServer::IsNtPlatform() {
    return 1;
}

int CFFMServer::Create(const char* pszFileName, const char* pszMapName, std::uint32_t uiSize) {
    // Close resets every member, so a second Create on the same object starts from nothing.
    Close();
    m_strFileName = pszFileName != nullptr ? pszFileName : "";
    m_strMapName = pszMapName != nullptr ? pszMapName : "_KWJ_MAP_";
    m_uiSize = uiSize != 0 ? uiSize : kFfmBlockSize;

    os::HANDLE file = os::INVALID_HANDLE_VALUE;
    if (!m_strFileName.empty()) {
        m_hFile = os::CreateFileA(m_strFileName.c_str(), os::GENERIC_READ | os::GENERIC_WRITE,
                                  os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, nullptr,
                                  os::OPEN_ALWAYS, os::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_hFile == os::INVALID_HANDLE_VALUE) {
            m_hFile = nullptr;
            KeepError(os::GetLastError());
            Close();
            return 0;
        }
        file = m_hFile;
    }
    // With no file this passes an invalid handle, which makes the block paging-file backed. The
    // name lets a second process reach the same block.
    m_hMapping = os::CreateFileMappingA(file, nullptr, os::PAGE_READWRITE, 0, m_uiSize,
                                        m_strMapName.c_str());
    if (m_hMapping == nullptr && IsNtPlatform()) {
        // When creating fails, this falls back to opening an existing block of the same name.
        m_hMapping = os::OpenFileMappingA(os::FILE_MAP_ALL_ACCESS, os::TRUE, m_strMapName.c_str());
    }
    if (m_hMapping == nullptr) {
        // Read before Close, whose handle calls may overwrite the thread's last error. It is kept
        // after Close, since Close zeroes the stored error.
        const os::DWORD error = os::GetLastError();
        Close();
        KeepError(error);
        return 0;
    }
    m_pView = static_cast<std::uint8_t*>(
        os::MapViewOfFile(m_hMapping, os::FILE_MAP_ALL_ACCESS, 0, 0, m_uiSize));
    if (m_pView == nullptr) {
        const os::DWORD error = os::GetLastError();
        Close();
        KeepError(error);
        return 0;
    }
    m_bOpen = 1;
    return 1;
}

void CFFMServer::Close() {
    // Each resource is checked separately, so this also cleans up after a Create that failed
    // partway.
    if (m_pView != nullptr) {
        os::UnmapViewOfFile(m_pView);
    }
    if (m_hMapping != nullptr) {
        os::CloseHandle(m_hMapping);
    }
    if (m_hFile != nullptr) {
        os::CloseHandle(m_hFile);
    }
    m_hFile = nullptr;
    m_hMapping = nullptr;
    m_pView = nullptr;
    m_strFileName.clear();
    m_strMapName.clear();
    m_uiSize = 0;
    m_bOpen = 0;
    m_dwLastError = 0;
}

int CFFMServer::GetMessageLength(std::uint32_t* puiLength) {
    // Zeroed first, so every failing path reports a length of 0.
    if (puiLength != nullptr) {
        *puiLength = 0;
    }
    if (m_pView == nullptr) {
        KeepError(kFfmErrorNoView);
        return 0;
    }
    std::uint8_t header[12];
    // One snapshot of the header, so all three checks see the same words even if another process
    // writes meanwhile.
    std::memcpy(header, m_pView, sizeof header);
    if (Word(header) != kFfmMagic) {
        KeepError(kFfmErrorMagic);
        return 0;
    }
    // An id of 0 means no message; WriteMessage never writes one.
    if (Word(header + 4) == 0) {
        KeepError(kFfmErrorNoId);
        return 0;
    }
    if (puiLength != nullptr) {
        *puiLength = Word(header + 8);
    }
    return 1;
}

int CFFMServer::ReadMessage(std::uint32_t, std::uint32_t uiLength, void* pBuffer) {
    if (m_pView == nullptr) {
        KeepError(kFfmErrorNoView);
        return 0;
    }
    // A length past the block's end is not copied.
    if (pBuffer == nullptr || kFfmPayloadOffset + std::uint64_t{uiLength} > m_uiSize) {
        KeepError(os::ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::memcpy(pBuffer, m_pView + kFfmPayloadOffset, uiLength);
    return 1;
}

int CFFMServer::WriteMessage(std::uint32_t uiId, std::uint32_t uiLength, const void* pData) {
    if (m_pView == nullptr) {
        KeepError(kFfmErrorNoView);
        return 0;
    }
    if (uiId == 0) {
        KeepError(kFfmErrorNoId);
        return 0;
    }
    if (uiLength != 0 && pData == nullptr) {
        KeepError(kFfmErrorNoData);
        return 0;
    }
    if (kFfmPayloadOffset + std::uint64_t{uiLength} > m_uiSize) {
        KeepError(os::ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Header words in order: magic, id, length; this is the layout GetMessageLength checks.
    const std::uint32_t header[3] = {kFfmMagic, uiId, uiLength};
    std::memcpy(m_pView, header, sizeof header);
    // Zeroes the 20 bytes after the header, bytes 12 to 31, so no earlier message's contents
    // remain there.
    std::memset(m_pView + 12, 0, 20);
    // A zero-length message is valid and may pass null data; it writes only the header.
    if (uiLength != 0) {
        std::memcpy(m_pView + kFfmPayloadOffset, pData, uiLength);
    }
    return 1;
}

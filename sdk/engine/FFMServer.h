// The status block: a named shared-memory block through which outside tools
// of the same user ask the engine for the card's status.
#pragma once

#include "engine/StatusRequest.h"
#include "os/types.h"

#include <cstdint>
#include <string>

class CFFMServer {
public:
    // Opens the block (Create) at once.
    CFFMServer(const char* pszFileName, const char* pszMapName, std::uint32_t uiSize);
    virtual ~CFFMServer();
    CFFMServer(const CFFMServer&) = delete;
    CFFMServer& operator=(const CFFMServer&) = delete;

    // Opens (or creates) the block: with a file name backed by that file,
    // else by the paging file; name "_KWJ_MAP_" when none is given, size
    // 65536 when 0. 1 open, 0 failed (error kept). The OS layer makes named
    // objects owner-only, so no access list is built.
    int Create(const char* pszFileName, const char* pszMapName, std::uint32_t uiSize);
    // Unmaps, closes, clears every member.
    void Close();
    // 1: the platform is the one the block's access rules are made for
    // (always here).
    int IsNtPlatform();
    // The payload length of a valid message: 1, or 0 with the error kept.
    int GetMessageLength(std::uint32_t* puiLength);
    // Copies uiLength payload bytes into the buffer (the id is not used).
    int ReadMessage(std::uint32_t uiId, std::uint32_t uiLength, void* pBuffer);
    // Writes header and payload.
    int WriteMessage(std::uint32_t uiId, std::uint32_t uiLength, const void* pData);

    std::uint8_t* View() const { return m_pView; }
    std::uint32_t Size() const { return m_uiSize; }
    os::DWORD LastError() const { return m_dwLastError; }

private:
    void KeepError(os::DWORD error);

    os::HANDLE m_hFile = nullptr;
    os::HANDLE m_hMapping = nullptr;
    std::uint8_t* m_pView = nullptr;
    std::string m_strFileName;
    std::string m_strMapName;
    std::uint32_t m_uiSize = 0;
    int m_bOpen = 0;
    os::DWORD m_dwLastError = 0;
};

// Helpers around the Windows Media runtime for the recording graph: codec information, codec
// formats as media types, the audio and video streams of a profile, stream languages, and the
// saving of a buffer to a file.
#pragma once

#include "wmf/wmsdk.h"

#include <mutex>
#include <string>

// The profile manager a recording graph keeps for its life (null when it cannot be made), made
// at its first use: a graph that never records (every card's play channel has one) does not
// bring the Windows Media stand-in, and FFmpeg with it, into the process.
struct WmProfileManagerRef {
    WmProfileManagerRef() = default;
    ~WmProfileManagerRef();
    WmProfileManagerRef(const WmProfileManagerRef&) = delete;
    WmProfileManagerRef& operator=(const WmProfileManagerRef&) = delete;
    IWMProfileManager* get() const;
    IWMProfileManager* operator->() const { return get(); }
    operator IWMProfileManager*() const { return get(); }

private:
    mutable std::once_flag m_made;
    mutable IWMProfileManager* m_p = nullptr;
};

// The codec information: `pGiven` with a new reference, or that of a new profile manager.
HRESULT GetWmCodecInfo(IWMCodecInfo3* pGiven, IWMCodecInfo3** ppCodecInfo);
// Sets "_VBRENABLED" and, with VBR on, "_PASSESUSED" on the codec. A codec without the setting
// is fine while VBR is off.
HRESULT ApplyCodecVbrSettings(IWMCodecInfo3* pInfo, REFGUID mediaType, DWORD codecIndex, BOOL vbr,
                              DWORD passes);
// The format's media type (one allocation, freed with FreeWmMediaType) with "_COMPLEXITYEX" set
// to 3 on the format's configuration, which is handed back when ppConfig is not null.
HRESULT GetCodecFormatType(IWMCodecInfo3* pInfo, REFGUID mediaType, DWORD codecIndex,
                           DWORD formatIndex, WM_MEDIA_TYPE** ppType, IWMStreamConfig** ppConfig);
// The codec information, then the VBR settings, then the format's type.
HRESULT MakeCodecMediaType(IWMCodecInfo3* pGiven, REFGUID mediaType, DWORD codecIndex,
                           DWORD formatIndex, BOOL vbr, DWORD passes, WM_MEDIA_TYPE** ppType,
                           IWMStreamConfig** ppConfig);
// Format 0 of the video codec with the picture size, bit rate and frame rate put in.
HRESULT MakeWmVideoMediaType(IWMCodecInfo3* pGiven, DWORD codecIndex, double frameRate, int width,
                             int height, DWORD bitRate, BOOL vbr, DWORD passes,
                             WM_MEDIA_TYPE** ppType);
// A new audio stream of the profile with the codec format's type and bit rate.
HRESULT MakeWmAudioStream(IWMProfile* pProfile, DWORD bufferWindow, DWORD codecIndex,
                          DWORD formatIndex, BOOL vbr, DWORD passes, LCID language,
                          IWMStreamConfig** ppConfig);
// A new video stream of the profile, quality-based VBR when `vbr`.
HRESULT MakeWmVideoStream(IWMProfile* pProfile, DWORD codecIndex, DWORD bitRate, DWORD bufferWindow,
                          int width, int height, double frameRate, DWORD quality,
                          DWORD secondsPerKeyFrame, BOOL vbr, DWORD vbrQuality, LCID language,
                          IWMStreamConfig** ppConfig);
// The locale's RFC 1766 name as the stream's language.
HRESULT ApplyStreamLanguage(IWMStreamConfig* pConfig, LCID language);
// A copy of the type and its format block in one allocation (FreeWmMediaType).
HRESULT CloneWmMediaType(const WM_MEDIA_TYPE* pType, WM_MEDIA_TYPE** ppCopy);
void FreeWmMediaType(WM_MEDIA_TYPE* pType);
// Creates or truncates the file (owner-only; a symbolic link at the name is not followed) and
// writes the bytes. A failure comes back as the Win32 error's HRESULT.
HRESULT SaveBufferToFile(const char* fileName, const void* data, DWORD size);

// The folder of the SDK's per-user files ($XDG_STATE_HOME/vx7000cast, or
// ~/.local/state/vx7000cast), created owner-only; empty when it cannot be made.
std::string RecorderStateFolder();

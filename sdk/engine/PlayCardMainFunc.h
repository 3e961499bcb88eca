// The playout-card level of the main function: the engine of one opened card.
//
// What the card open relies on is here: the CG image that the playback owner
// and a CG-only client share through a named mapping, and the two named
// events of the CG update hand-over. Per open mode:
//   0  owner with playback and CG: creates the image and both events, and
//      opens the events as the drawer;
//   1  owner with playback only: creates the image and both events;
//   2  CG-only client: opens the owner's image and events.
// The owner's initialisation fails when the image already exists (another
// process owns the card); a client's fails when it does not.
#pragma once

#include "engine/IoCardMainFunc.h"

#include "os/handles.h"
#include "os/types.h"

#include <cstdint>
#include <string>

// The shared CG image: 720 x 576 pixels of 4 bytes (B, G, R, A).
inline constexpr std::uint32_t kCgImageBytes = 0x195000;

// Names of the CG objects of card %d (no card-name prefix).
inline constexpr const char* kCgMappingNameFormat = "MainFuncCgBufferObject%d";
inline constexpr const char* kCgReadyEventNameFormat = "FirstUpdateCgEvent%d";
inline constexpr const char* kCgTakenEventNameFormat = "SecondUpdateCgEvent%d";

class CPlayCardMainFunc : public CIoCardMainFunc {
public:
    // nCardNumber 0 to 15; the board support and the DMA manager are kept,
    // not owned. Starts no thread and creates no named object.
    CPlayCardMainFunc(int nCardNumber, CBoardSupport* pBoardSupport, CDmaManager* pDmaManager);
    ~CPlayCardMainFunc() override;

    // Base levels, then the CG image and events of the open mode (see above);
    // any other open mode fails. A failure leaves what was made for Close.
    int Initial(int bFirstProcess, int bFirstLocalOpen) override;
    // Raises the stop flag, closes the owner's events and, on the last local
    // close, the drawer's events and the CG image; then the base levels. 0
    // when the image cannot be unmapped or its mapping closed.
    int Close(int bLastProcess, int bLastLocalClose) override;

    int m_nCardNumber;

    // ---- CG image and update events ----
    std::string m_strCgMappingName;
    os::HANDLE m_hCgMapping;
    void* m_pCgView;              // the mapped image (also the CG buffer of the base level)
    os::HANDLE m_hCgReadyCreated; // "image ready", as the owner created it
    os::HANDLE m_hCgTakenCreated; // "image taken", as the owner created it
    os::HANDLE m_hCgReady;        // the same two, opened by the drawer (modes 0 and 2)
    os::HANDLE m_hCgTaken;
    int m_bCgOverlay; // the output blends the CG layer

    volatile os::LONG m_bStop; // stop flag of the engine's loops

private:
    int OpenCgImage();
    int CreateCgEvents();
    int OpenCgEvents();
};

// The model level of the main function: the class the card open builds, one
// object per opened card.
//
// For the card ids 0x7A20 and 0x7A40 this level runs the status server: a
// thread that answers outside tools' status requests through the block
// "MAP_VX7000II_Read_<card>" whenever a tool sets "Global\Event_VX7000II_Read_<card>".
#pragma once

#include "engine/FFMServer.h"
#include "engine/PlayCardMainFunc.h"

#include <atomic>
#include <memory>

class CVx7000castMainFunc : public CPlayCardMainFunc {
public:
    // nCardNumber 0 to 15; the board support and the DMA manager are kept,
    // not owned. After construction the audio resampling flag is 1.
    CVx7000castMainFunc(int nCardNumber, CIoCardBoardSupport* pBoardSupport,
                        CDmaManager* pDmaManager);
    ~CVx7000castMainFunc() override;

    // The levels below, then (every open mode) the status server of the
    // cards that have one; a read event that cannot be made fails the open.
    int Initial(int bFirstProcess, int bFirstLocalOpen) override;
    // Ends the status thread first, then the levels below.
    int Close(int bLastProcess, int bLastLocalClose) override;

    // The status thread's body: one answer per set of the read event.
    virtual int StatusServerThread();

    std::unique_ptr<CFFMServer> m_pFFMServer;
    os::HANDLE m_hStatusReadEvent = nullptr;
    // Private to this object's thread: the read event is auto-reset and
    // shared by every process that has the card open, so it cannot be relied
    // on to wake this thread at its close.
    os::HANDLE m_hStatusStop = nullptr;
    os::HANDLE m_hStatusThread = nullptr;
    std::atomic<int> m_bStatusClosing{0};

private:
    int StartStatusServer();
    void StopStatusServer();
};

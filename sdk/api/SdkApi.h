// The SDK-API objects: the single door through which the exported functions
// reach one opened card's main function and board support, and the locks
// that decide which of those calls are serialised on the card.
//
// Four levels, each keeping the two objects typed at its own level: the
// generic base, the I/O card, the playout card and the model, which the card
// object creates as the last object of the card at open and deletes before
// the main function at close. The object owns neither object it points to.
// The locks are per card and per process:
//   m_csApi       (API lock)       the playout, capture-control and setting calls
//   m_csCgUpdate  (CG-update lock) the two CG update calls
//   m_csCardTime  (card-clock lock) the card-clock reads
// An operation holds at most one of them and takes it before any lock of the
// engine or the board support. Only the model level is ever built, so the
// lower levels' destructors are not public.
#pragma once

#include "os/sync.h"

class CCardMainFunc;
class CIoCardMainFunc;
class CPlayCardMainFunc;
class CVx7000castMainFunc;
class CBoardSupport;
class CIoCardBoardSupport;
class CVx7000castBoardSupport;

class CSdkApi {
public:
    // Keeps both objects and creates the API and CG-update locks; calls neither object.
    CSdkApi(CCardMainFunc* pMainFunc, CBoardSupport* pBoardSupport);
    CSdkApi(const CSdkApi&) = delete;
    CSdkApi& operator=(const CSdkApi&) = delete;

    CCardMainFunc* m_pMainFunc;
    CBoardSupport* m_pBoardSupport;
    os::CRITICAL_SECTION m_csApi;
    os::CRITICAL_SECTION m_csCgUpdate;

protected:
    // Deletes the locks; touches neither object.
    ~CSdkApi();
};

class CIoCardSdkApi : public CSdkApi {
public:
    // Keeps both objects and creates the card-clock lock.
    CIoCardSdkApi(CIoCardMainFunc* pMainFunc, CIoCardBoardSupport* pBoardSupport);

    CIoCardMainFunc* m_pMainFunc;
    CIoCardBoardSupport* m_pBoardSupport;
    os::CRITICAL_SECTION m_csCardTime;

protected:
    ~CIoCardSdkApi();
};

class CPlayCardSdkApi : public CIoCardSdkApi {
public:
    CPlayCardSdkApi(CPlayCardMainFunc* pMainFunc, CIoCardBoardSupport* pBoardSupport);

    CPlayCardMainFunc* m_pMainFunc;
    CIoCardBoardSupport* m_pBoardSupport;

protected:
    ~CPlayCardSdkApi();
};

class CVx7000castSdkApi final : public CPlayCardSdkApi {
public:
    CVx7000castSdkApi(CVx7000castMainFunc* pMainFunc, CVx7000castBoardSupport* pBoardSupport);
    ~CVx7000castSdkApi();

    CVx7000castMainFunc* m_pMainFunc;
    CVx7000castBoardSupport* m_pBoardSupport;
};

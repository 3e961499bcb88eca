#include "api/SdkApi.h"

#include "engine/Vx7000castMainFunc.h"
#include "hardware/board/BoardSupport.h"

CSdkApi::CSdkApi(CCardMainFunc* pMainFunc, CBoardSupport* pBoardSupport)
    : m_pMainFunc(pMainFunc), m_pBoardSupport(pBoardSupport) {
    os::InitializeCriticalSection(&m_csApi);
    os::InitializeCriticalSection(&m_csCgUpdate);
}

CSdkApi::~CSdkApi() {
    os::DeleteCriticalSection(&m_csCgUpdate);
    os::DeleteCriticalSection(&m_csApi);
}

CIoCardSdkApi::CIoCardSdkApi(CIoCardMainFunc* pMainFunc, CIoCardBoardSupport* pBoardSupport)
    : CSdkApi(pMainFunc, pBoardSupport), m_pMainFunc(pMainFunc), m_pBoardSupport(pBoardSupport) {
    os::InitializeCriticalSection(&m_csCardTime);
}

CIoCardSdkApi::~CIoCardSdkApi() {
    os::DeleteCriticalSection(&m_csCardTime);
}

CPlayCardSdkApi::CPlayCardSdkApi(CPlayCardMainFunc* pMainFunc, CIoCardBoardSupport* pBoardSupport)
    : CIoCardSdkApi(pMainFunc, pBoardSupport), m_pMainFunc(pMainFunc),
      m_pBoardSupport(pBoardSupport) {}

CPlayCardSdkApi::~CPlayCardSdkApi() = default;

CVx7000castSdkApi::CVx7000castSdkApi(CVx7000castMainFunc* pMainFunc,
                                     CVx7000castBoardSupport* pBoardSupport)
    : CPlayCardSdkApi(pMainFunc, pBoardSupport), m_pMainFunc(pMainFunc),
      m_pBoardSupport(pBoardSupport) {}

CVx7000castSdkApi::~CVx7000castSdkApi() = default;

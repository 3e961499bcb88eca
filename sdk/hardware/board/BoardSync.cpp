// The sync source (free run or genlock to a decoder's input), the lock status
// of the inputs and the one-step genlock phase adjustment.
#include "hardware/board/BoardSupport.h"

#include "hardware/base/LogFile.h"
#include "hardware/chips/NvRam.h"
#include "hardware/chips/VideoDecoder.h"
#include "hardware/chips/VideoEncoder.h"
#include "hardware/fpga/Fpga.h"

#include "os/thread.h"

namespace {

constexpr std::uint32_t kFreeRun = 128;
constexpr int kLockSettleMs = 500; // after the switch, before the first poll
constexpr int kLockPolls = 500;    // 1 ms apart
constexpr int kRestartDelayMs = 500;
constexpr int kPhaseSettleMs = 500;

// The decoder group whose lock status answers for a code, or -1.
int LockStatusGroup(int iCode) {
    if (iCode < 0 || iCode > 55) {
        return -1;
    }
    const int input = iCode & 0x0F;
    return (input <= 2 || input == 7) ? iCode >> 4 : -1;
}

// The FPGA reference group of a sync code, or -1 for free run.
int SyncGroup(std::uint32_t uiSource) {
    if (uiSource > 55) {
        return -1;
    }
    const std::uint32_t input = uiSource & 0x0F;
    const int group = static_cast<int>(uiSource >> 4);
    if (input <= 3 || input == 7) {
        return group;
    }
    // Input 4 of groups 0 to 2 (4, 20, 36) syncs on its group; 52 runs free.
    return input == 4 && group < 3 ? group : -1;
}

// Codes for which the generic level waits for the lock, on the card ids it waits for.
bool GenericWaitCode(std::uint32_t uiSource) {
    return LockStatusGroup(static_cast<int>(uiSource)) >= 0;
}
bool GenericWaitCard(std::uint32_t uiCardId) {
    return uiCardId == 0x3A00 || uiCardId == 0x3C10 || uiCardId == 0x3D00 || uiCardId == 0x3E00 ||
           uiCardId == 0x7A50 || uiCardId == 0x7A60;
}

// The family waits for input 0 and 7 of each group, on every card.
bool FamilyWaitCode(std::uint32_t uiSource) {
    return uiSource <= 55 && ((uiSource & 0x0F) == 0 || (uiSource & 0x0F) == 7);
}

} // namespace

// ---- generic level ----

int CBoardSupport::GetSyncSource(std::uint32_t* puiSource) {
    int v = 0;
    if (m_pNvRam == nullptr || !m_pNvRam->GetSyncSource(&v)) {
        return 0;
    }
    *puiSource = static_cast<std::uint32_t>(v);
    return 1;
}

bool CBoardSupport::HasChipObjects() const {
    for (int i = 0; i < 4; ++i) {
        if (m_apVideoDecoder[i] != nullptr || m_apVideoEncoder[i] != nullptr ||
            m_apAudioDecoder[i] != nullptr || m_apAudioEncoder[i] != nullptr) {
            return true;
        }
    }
    return false;
}

CBoardSupport::LockWait CBoardSupport::WaitForInputLock(int iCode) {
    // A process without chip objects (a client that never brought the card
    // up) cannot ask; that is no answer, and must not turn the owner's
    // genlocked card to free run. The owner asks even when the group has no
    // decoder: a reference that cannot lock leaves the card in free run.
    if (!HasChipObjects()) {
        return kLockUnknown;
    }
    int locked = 0;
    os::Sleep(kLockSettleMs);
    for (int i = 0; i < kLockPolls; ++i) {
        os::Sleep(1);
        locked = 0;
        if (GetVideoInputStatus(iCode, &locked) && locked == 1) {
            return kLocked;
        }
    }
    theLogFile.WriteLog("setsyncmode uimode=%d unlocked! ", static_cast<int>(kFreeRun));
    return kUnlocked;
}

int CBoardSupport::ApplySyncSource(std::uint32_t uiSource, bool bStore, bool bEncoder1FreeRun) {
    if (bStore && WriteBack()) {
        m_pNvRam->SetSyncSource(static_cast<int>(uiSource));
    }
    WriteControl1Bit23(0);
    const int group = SyncGroup(uiSource);
    switch (group) {
    case 0:
        m_pFpga->SelectSyncSource0();
        break;
    case 1:
        m_pFpga->SelectSyncSource1();
        break;
    case 2:
        m_pFpga->SelectSyncSource2();
        break;
    case 3:
        m_pFpga->SelectSyncSource3();
        break;
    default:
        m_pFpga->SelectSyncFreeRun();
        break;
    }
    for (int i = 0; i < 4; ++i) {
        CVideoEncoder* pEncoder = m_apVideoEncoder[i];
        if (pEncoder == nullptr) {
            continue;
        }
        if (uiSource == kFreeRun || (i == 1 && bEncoder1FreeRun)) {
            pEncoder->SetFreeRunMode();
        } else {
            pEncoder->SetGenlockMode(0);
        }
    }
    if (group >= 0 && m_apVideoDecoder[group] != nullptr) {
        CVideoDecoder* pDecoder = m_apVideoDecoder[group];
        pDecoder->EnableSyncReference();
        if (uiSource <= 3) {
            os::Sleep(kRestartDelayMs);
            pDecoder->RestartSyncReference();
        }
    }
    WriteControl1Bit23(1);
    return 1;
}

int CBoardSupport::SetSyncSource(std::uint32_t uiSource) {
    std::uint32_t uiCardId = 0;
    m_pFpga->GetCardId(&uiCardId);
    bool bStore = true;
    if (GenericWaitCard(uiCardId) && GenericWaitCode(uiSource)) {
        switch (WaitForInputLock(static_cast<int>(uiSource))) {
        case kUnlocked:
            uiSource = kFreeRun;
            break;
        case kLockUnknown:
            bStore = false;
            break;
        case kLocked:
            break;
        }
    }
    return ApplySyncSource(uiSource, bStore, false);
}

int CBoardSupport::GetVideoInputStatus(int iCode, int* piLocked) {
    const int group = LockStatusGroup(iCode);
    if (group < 0 || m_apVideoDecoder[group] == nullptr) {
        return 0;
    }
    *piLocked = m_apVideoDecoder[group]->IsInputLocked() != 0 ? 1 : 0;
    return 1;
}

// ---- I/O-card level: genlock phase ----

int CIoCardBoardSupport::CheckVideoSourceSignal(int iCode) {
    int locked = 0;
    if (!GetVideoInputStatus(iCode, &locked)) {
        return 0;
    }
    if (!locked) {
        theLogFile.WriteLog("所选视频源 %d 信号未接入！", iCode);
        return 0;
    }
    if (iCode < 0 || iCode > 58) {
        return 0;
    }
    const int input = iCode & 0x0F;
    const int group = iCode >> 4;
    if (input == 4) {
        return 1;
    }
    if (input > 10) {
        return 0;
    }
    if (m_apVideoDecoder[group] == nullptr) {
        return 0;
    }
    // Only the family's FPGA measures phases.
    if (auto* pFpga = dynamic_cast<CVx7000dxFpga*>(m_pIoFpga)) {
        pFpga->SelectPhaseReference(group);
    }
    return 1;
}

int CIoCardBoardSupport::PhaseAdjust() {
    int locked = 0;
    if (!GetVideoInputStatus(16, &locked) || locked != 1) {
        theLogFile.WriteLog("%s", "Genlock信号未锁定！");
        return 0;
    }
    std::uint32_t uiSync = 0;
    GetSyncSource(&uiSync);
    if (uiSync != 16) {
        theLogFile.WriteLog("%s", "未选择Genlock信号作时钟源！");
        return 0;
    }
    int source = 0;
    GetVideoSource(0, &source);
    CheckVideoSourceSignal(source);

    auto* pFpga = dynamic_cast<CVx7000dxFpga*>(m_pIoFpga);
    if (pFpga == nullptr) {
        return 0;
    }
    std::uint32_t uiRef2Lock = 0;
    std::uint32_t uiLock2Ref = 0;
    pFpga->GetPhaseCounters(&uiRef2Lock, &uiLock2Ref);
    int field = 0;
    GetFieldPhase(&field);
    theLogFile.WriteLog("调整前 uiRef2Lock=%d uiLock2Ref=%d  uiFieldPhase=%d ",
                        static_cast<int>(uiRef2Lock), static_cast<int>(uiLock2Ref), field);

    if (uiRef2Lock != 0 && uiLock2Ref != 0 && uiRef2Lock != uiLock2Ref) {
        int next = 0;
        if (uiLock2Ref > uiRef2Lock) {
            next = field + static_cast<int>(uiRef2Lock);
            if (next >= 255) {
                theLogFile.WriteLog("场偏移值超过调整范围！%d ", next);
                return 0;
            }
        } else {
            next = field - static_cast<int>(uiLock2Ref);
            if (next <= 0) {
                theLogFile.WriteLog("场偏移值超过调整范围！%d ", next);
                return 0;
            }
        }
        SetFieldPhase(next);
    }

    os::Sleep(kPhaseSettleMs);
    pFpga->GetPhaseCounters(&uiRef2Lock, &uiLock2Ref);
    GetFieldPhase(&field);
    theLogFile.WriteLog("调整后 uiRef2Lock=%d uiLock2Ref=%d  uiFieldPhase=%d ",
                        static_cast<int>(uiRef2Lock), static_cast<int>(uiLock2Ref), field);
    return 1;
}

// ---- card family ----

int CVx7000dxBoardSupport::SetSyncSource(std::uint32_t uiSource) {
    const std::uint32_t id = m_uiDxCardId;
    if ((uiSource == 35 && (id == 0x7A10 || id == 0x7A30)) ||
        (uiSource == 16 && (id == 0x7A00 || id == 0x7A10))) {
        return 0;
    }
    bool bStore = true;
    if (FamilyWaitCode(uiSource)) {
        switch (WaitForInputLock(static_cast<int>(uiSource))) {
        case kUnlocked:
            uiSource = kFreeRun;
            break;
        case kLockUnknown:
            bStore = false;
            break;
        case kLocked:
            break;
        }
    }
    return ApplySyncSource(uiSource, bStore, id == 0x7A20 || id == 0x7A30);
}

int CVx7000dxBoardSupport::GetVideoInputStatus(int iCode, int* piLocked) {
    if (iCode == 35) {
        std::uint32_t locked = 0;
        const int r = m_pDxFpga->GetReferenceStatus(&locked);
        *piLocked = static_cast<int>(locked);
        return r;
    }
    return CBoardSupport::GetVideoInputStatus(iCode, piLocked);
}

// Card type and the reserved value.
#include "hardware/board/BoardSupport.h"

#include "hardware/fpga/Fpga.h"

// Fails without an output pointer or an FPGA; otherwise the FPGA's card-id result is returned as
// is.
int CBoardSupport::GetCardTypeNumber(std::uint32_t* puiCardTypeNo) {
    if (puiCardTypeNo == nullptr || m_pFpga == nullptr) {
        return 0;
    }
    return m_pFpga->GetCardId(puiCardTypeNo);
}

// Given a pointer, this always yields 0 with success, and GetReserved2 gives the same.
int CBoardSupport::GetReserved(std::uint32_t* puiValue) {
    if (puiValue == nullptr) {
        return 0;
    }
    *puiValue = 0;
    return 1;
}

int CBoardSupport::GetReserved2(std::uint32_t* puiValue) {
    return GetReserved(puiValue);
}

int CVx7000dxBoardSupport::GetCardTypeNumber(std::uint32_t* puiCardTypeNo) {
    if (puiCardTypeNo == nullptr || m_pDxFpga == nullptr) {
        return 0;
    }
    // Reading into a local first means the caller's value changes only when the DX FPGA read
    // succeeds.
    std::uint32_t uiCardId = 0;
    if (!m_pDxFpga->GetCardId(&uiCardId)) {
        return 0;
    }
    *puiCardTypeNo = uiCardId;
    return 1;
}

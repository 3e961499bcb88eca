// Opening and closing cards, and the process-wide questions a host asks
// beside that: how many cards there are, the SDK version, the card type, the
// FPGA test registers and the factory defaults.
#include "api/exports/ExportRows.h"

#include "hardware/fpga/Fpga.h"
#include "hardware/pci/PciBridge.h"

#include <memory>
#include <new>

using namespace vxapi;

namespace {

// The FPGA test registers are read straight from the card's FPGA object: no
// SDK-API object and no lock, so they answer while a long call holds the
// card's API lock. A null pointer or a card without its FPGA object gives 0
// with the line.
template <typename Read>
int FpgaTestRow(const char* pszName, unsigned int uiCardNumber, unsigned int* puiValue, Read read) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        int result = 0;
        if (puiValue != nullptr && pCard->m_pFpga != nullptr) {
            result = read(*pCard->m_pFpga, puiValue);
        }
        LogLine("%s uiCardNumber=%d  result=%d", pszName, Int(uiCardNumber), result);
        return result;
    });
}

} // namespace

extern "C" {

int Tarnel_Vx7kcast_GetTotalCardNumber(unsigned int* uiTotalCardNumber) {
    return Guard([&] {
        int iCount = 0;
        int result = 0;
        if (uiTotalCardNumber != nullptr) {
            // A bridge of its own, only for the count: the card table is not touched.
            auto bridge = std::make_unique<CVx7000castPciBridge>();
            result = bridge->GetTotalCardNumber(&iCount);
            bridge.reset();
            *uiTotalCardNumber = static_cast<unsigned int>(iCount);
        }
        LogLine("%s uiTotalCardNumber=%d result=%d", "Tarnel_Vx7kcast_GetTotalCardNumber", iCount,
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_OpenCard(unsigned int uiMode, unsigned int uiCardNumber) {
    return Guard([&] {
        if (uiCardNumber >= kCardTableSize) {
            return 0;
        }
        int result = 0;
        // A filled entry is left alone: its card is open, or its failed open
        // waits for the CloseCard that clears it.
        if (g_pCardTable[uiCardNumber] == nullptr) {
            auto* pCard = new (std::nothrow) CVx7000castSdkCard(uiCardNumber);
            if (pCard == nullptr) {
                return 0;
            }
            g_pCardTable[uiCardNumber] = pCard;
            result = pCard->CreateCardObjects(uiMode);
        }
        LogLine("%s uiCardNumber=%d  uiMode=%d result=%d", "Tarnel_Vx7kcast_OpenCard",
                Int(uiCardNumber), Int(uiMode), result);
        return result;
    });
}

int Tarnel_Vx7kcast_CloseCard(unsigned int uiCardNumber) {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        const int result = Guard([&] { return pCard->Close(); });
        // The entry is emptied whatever the close gave; the card object then
        // frees whatever a failed close left, since nothing can reach it again.
        g_pCardTable[uiCardNumber] = nullptr;
        delete pCard;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CloseCard", Int(uiCardNumber),
                result);
        return result;
    });
}

int Tarnel_Vx7kcast_GetSdkVersion(unsigned int* puiVersion) {
    return Guard([&] {
        LogLine("%s", "Tarnel_Vx7kcast_GetSdkVersion");
        if (puiVersion == nullptr) {
            return 0;
        }
        *puiVersion = VX7KCAST_SDK_VERSION;
        return 1;
    });
}

// The board's result: an id the board could not read is a failure, with the
// caller's value left as it was.
int Tarnel_Vx7kcast_GetCardTypeNumber(unsigned int* uiCardTypeNo, unsigned int uiCardNumber) {
    return OutValueRow("%s uiCardNumber=%d uiCardTypeNo=%d result=%d", __func__, uiCardNumber,
                       uiCardTypeNo, [&](CVx7000castSdkApi& api) {
                           return uiCardTypeNo != nullptr ? api.GetCardTypeNumber(uiCardTypeNo) : 0;
                       });
}

int Tarnel_Vx7kcast_RestoreDefault(unsigned int uiCardNumber) {
    const char* name = __func__;
    return Row(
        uiCardNumber, [](CVx7000castSdkApi& api) { return api.RestoreDefault(); },
        [&](int) { LogLine("%s uiCardNumber=%d ", name, Int(uiCardNumber)); });
}

int Tarnel_Vx7kcast_GetFpgaRegTest1(unsigned int* puiValue, unsigned int uiCardNumber) {
    return FpgaTestRow(__func__, uiCardNumber, puiValue,
                       [](auto& fpga, unsigned int* p) { return fpga.GetFpgaRegTest1(p); });
}

int Tarnel_Vx7kcast_GetFpgaRegTest0(unsigned int* puiValue, unsigned int uiCardNumber) {
    return FpgaTestRow(__func__, uiCardNumber, puiValue,
                       [](auto& fpga, unsigned int* p) { return fpga.GetFpgaRegTest0(p); });
}

} // extern "C"

// One card's object graph as the card open builds it: global variables, PCI bridge, FPGA, IIC
// master, NVRAM, configuration device, DMA manager, board support, engine and SDK-API object,
// named like the real card, with a plain CPlayCard protocol object. Board and Engine are the
// real classes or test subclasses with the same constructors. Nothing is opened until Open runs
// the real open protocol on the graph.
#pragma once

#include "api/SdkApi.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/base/GlobalVars.h"
#include "hardware/board/BoardSupport.h"
#include "hardware/card/BaseCard.h"
#include "hardware/card/DmaManager.h"
#include "hardware/chips/IicMaster.h"
#include "hardware/chips/NvRam.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/fpga/FpgaConfig.h"
#include "hardware/pci/PciBridge.h"

#include <cstdint>
#include <memory>

namespace sdktest {

// Asks for the graph without the chips and without the card's mutexes: the board has no IIC
// master, NVRAM or configuration device, so what needs them answers 0 at once, as on a card
// that was never opened. For tests of the locks and calls above the board.
struct WithoutChips {};

template <class Board = CVx7000castBoardSupport, class Engine = CVx7000castMainFunc>
struct CardStack {
    explicit CardStack(std::uint32_t number = 0)
        : globals(number), config(static_cast<int>(number), &bridge), dma(&bridge), card(number) {
        globals.m_strCardName = kCardName;
        globals.CreateMutexes();
        mutexes = true;
        fpga = std::make_unique<CVx7000castFpga>(&bridge, &globals);
        iic = std::make_unique<CVx7000dxIicMaster>(fpga.get(), &globals);
        nvram = std::make_unique<CVx4000dxNvRam>(iic.get());
        Build(number, iic.get(), nvram.get(), &config);
    }
    CardStack(WithoutChips, std::uint32_t number = 0)
        : globals(number), config(static_cast<int>(number), &bridge), dma(&bridge), card(number) {
        fpga = std::make_unique<CVx7000castFpga>(&bridge, &globals);
        Build(number, nullptr, nullptr, nullptr);
    }
    // The card's mutexes go first, the objects after them, the protocol object before the rest.
    ~CardStack() {
        if (mutexes) {
            globals.DeleteMutexes();
        }
    }
    CardStack(const CardStack&) = delete;
    CardStack& operator=(const CardStack&) = delete;

    // The card open with this graph, as the SDK's card object runs it: 1 or 0.
    int Open(std::uint32_t mode) {
        return card.Open(kCardId, mode, engine.get(), board.get(), &dma);
    }
    int Close() { return card.Close(); }

    CGlobalVars globals;
    CVx7000castPciBridge bridge;
    std::unique_ptr<CVx7000castFpga> fpga;
    std::unique_ptr<CVx7000dxIicMaster> iic;
    std::unique_ptr<CVx4000dxNvRam> nvram;
    CVx4000dxFpgaConfig config;
    CDmaManager dma;
    std::unique_ptr<Board> board;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<CVx7000castSdkApi> api;
    CPlayCard card;

private:
    void Build(std::uint32_t number, CVx7000dxIicMaster* pIic, CVx4000dxNvRam* pNvRam,
               CVx4000dxFpgaConfig* pConfig) {
        board = std::make_unique<Board>(number, &bridge, fpga.get(), pIic, &globals, pNvRam,
                                        pConfig, &dma);
        engine = std::make_unique<Engine>(static_cast<int>(number), board.get(), &dma);
        engine->m_strCardName = kCardName;
        // This card family moves audio blocks at 48 kHz as they are.
        engine->m_bResampleAudio = 0;
        api = std::make_unique<CVx7000castSdkApi>(engine.get(), board.get());
        card.m_strCardName = kCardName;
    }

    bool mutexes = false;
};

} // namespace sdktest

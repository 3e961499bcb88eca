// The open and close protocol in one process: the hardware steps of the
// creating and the last process, the FPGA reload, the refusal of a second
// open, and the undoing of failed opens and closes, with board support and
// main function probes that count calls and fail on request. A second card
// object on the same card number plays a second process (the card mutex and
// the shared block are named objects either way).
#include "CardSimTest.h"
#include "CardTestSupport.h"

#include "api/Vx7000castSdkCard.h"
#include "hardware/base/LogFile.h"

#include "os/mapping.h"

#include <gtest/gtest.h>

#include <cstdlib>

using cardtest::Counts;
using cardtest::ProbeCard;
using cardtest::SharedCounts;

namespace {

class CardProtocol : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cards_.installed()); }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    cardsimtest::SimulatedCards cards_;
};

const std::string kCgImage0 = "MainFuncCgBufferObject0";

} // namespace

TEST_F(CardProtocol, CreatorBringsTheBoardUpAndTheLastCloseTakesItDown) {
    ProbeCard a(0);
    ASSERT_EQ(a.Open(1), 1);
    EXPECT_EQ(a.card.m_bCreator, 1);
    EXPECT_EQ(a.board->reloads, 1);
    EXPECT_EQ(a.board->initializes, 1);
    EXPECT_EQ(a.board->loads, 1);
    EXPECT_EQ(a.board->writeBackDuringLoad, 0) << "the loaded settings are not written back";
    EXPECT_EQ(a.board->m_bEepromWriteBack, 1) << "the switch is restored";
    EXPECT_EQ(a.engine->initials, 1);
    EXPECT_EQ(a.engine->m_uiOpenMode, 1u);
    EXPECT_EQ(a.engine->m_uiCardType, 0x7A00u);
    EXPECT_EQ(a.engine->m_uiPciDeviceId, 0x7A00u);
    EXPECT_EQ(a.board->m_uiCardId, 0x7A00u);
    EXPECT_EQ(a.card.m_uiFpgaVersion, 0x050104u) << "versions read at open";
    EXPECT_EQ(SharedCounts(0), (Counts{true, 1, 1, 0}));

    ASSERT_EQ(a.Close(), 1);
    EXPECT_EQ(a.engine->closes, 1);
    EXPECT_EQ(a.board->uninitializes, 1);
    EXPECT_EQ(a.board->pciCloses, 1);
    EXPECT_EQ(a.board->lastPciCloseFlag, 1);
    EXPECT_EQ(a.card.m_bLastProcess, 1);
    EXPECT_FALSE(SharedCounts(0).exists) << "the shared block goes with its last holder";
    EXPECT_FALSE(cardtest::MutexExists(a.card.m_strMutexName));
}

TEST_F(CardProtocol, SecondOpenOfAnOpenCardObjectIsRefused) {
    ProbeCard a(0);
    ASSERT_EQ(a.Open(0), 1);
    EXPECT_EQ(a.Open(0), 0);
    EXPECT_EQ(a.card.m_uiLocalOpenCount, 1u);
    EXPECT_EQ(SharedCounts(0), (Counts{true, 1, 1, 1}));
    EXPECT_EQ(a.engine->initials, 1);
    ASSERT_EQ(a.Close(), 1);
    EXPECT_EQ(a.board->uninitializes, 1);

    // The same for the card object the SDK keeps: no second object graph.
    CVx7000castSdkCard card(0);
    ASSERT_EQ(card.CreateCardObjects(1), 1);
    auto* engine = card.m_pCardMainFunc.get();
    EXPECT_EQ(card.CreateCardObjects(1), 0);
    EXPECT_EQ(card.m_pCardMainFunc.get(), engine);
    EXPECT_EQ(SharedCounts(0), (Counts{true, 1, 1, 0}));
    EXPECT_EQ(card.Close(), 1);
    EXPECT_EQ(card.m_pCardMainFunc, nullptr);
}

TEST_F(CardProtocol, OnlyTheProcessThatCreatesTheSharedBlockReloadsTheFpga) {
    struct Case {
        int ownerMode; // -1: no other process has the card
        std::uint32_t mode;
        int opened;
        int reloads;
    };
    const Case cases[] = {
        {-1, 0, 1, 1}, {-1, 1, 1, 1}, {-1, 2, 0, 0}, {-1, 0x8002, 0, 1},
        {1, 2, 1, 0},  {1, 0, 0, 0},  {0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "owner " << c.ownerMode << " mode 0x" << std::hex << c.mode);
        std::unique_ptr<ProbeCard> owner;
        if (c.ownerMode >= 0) {
            owner = std::make_unique<ProbeCard>(0);
            ASSERT_EQ(owner->Open(static_cast<std::uint32_t>(c.ownerMode)), 1);
        }
        ProbeCard b(0);
        EXPECT_EQ(b.Open(c.mode), c.opened);
        EXPECT_EQ(b.board->reloads, c.reloads);
        EXPECT_EQ(b.Close(), 1);
        if (owner) {
            EXPECT_EQ(owner->Close(), 1);
        }
        EXPECT_FALSE(SharedCounts(0).exists);
    }
}

TEST_F(CardProtocol, FailedOpenBesideAnOwnerIsUndoneAndItsCloseTouchesNothing) {
    enum Fault { kFpgaVersion, kEngineInitial, kRelays, kUnknownMode };
    struct Case {
        Fault fault;
        std::uint32_t mode;
        int engineCloses; // the engine started and was closed again
        int pciCloses;
    };
    const Case cases[] = {
        {kFpgaVersion, 2, 0, 1},
        {kEngineInitial, 2, 1, 1},
        {kRelays, 2, 1, 1},
        {kUnknownMode, 3, 1, 1},
    };
    ProbeCard owner(0);
    ASSERT_EQ(owner.Open(1), 1);
    const Counts before = SharedCounts(0);
    ASSERT_EQ(before, (Counts{true, 1, 1, 0}));
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        ProbeCard b(0);
        b.board->failFpgaVersion = c.fault == kFpgaVersion;
        b.engine->failInitial = c.fault == kEngineInitial;
        b.board->failRelays = c.fault == kRelays;
        EXPECT_EQ(b.Open(c.mode), 0);
        EXPECT_EQ(SharedCounts(0), before);
        EXPECT_EQ(b.engine->closes, c.engineCloses);
        EXPECT_EQ(b.board->pciCloses, c.pciCloses);
        EXPECT_EQ(b.board->lastPciCloseFlag, 0) << "the owner still has the card";
        EXPECT_EQ(b.board->uninitializes, 0);
        EXPECT_EQ(b.card.m_pSharedInfo, nullptr);
        EXPECT_EQ(b.card.m_uiLocalOpenCount, 0u);
        EXPECT_TRUE(cardtest::MappingExists(kCgImage0)) << "the owner's CG image stays";

        EXPECT_EQ(b.Close(), 1);
        EXPECT_EQ(SharedCounts(0), before);
        EXPECT_EQ(b.engine->closes, c.engineCloses);
        EXPECT_EQ(b.board->pciCloses, c.pciCloses);
    }
    // The owner's card works on: its close is the last.
    ASSERT_EQ(owner.Close(), 1);
    EXPECT_EQ(owner.board->uninitializes, 1);
}

TEST_F(CardProtocol, FailedOpenOfTheCreatorTakesDownWhatItBroughtUp) {
    struct Case {
        bool failVersion;
        bool failInitialize;
        bool failInitial;
        int uninitializes; // only once the open had counted itself in
    };
    const Case cases[] = {
        {true, false, false, 0},
        {false, true, false, 1},
        {false, false, true, 1},
    };
    for (const Case& c : cases) {
        ProbeCard a(0);
        a.board->failFpgaVersion = c.failVersion;
        a.board->failInitialize = c.failInitialize;
        a.engine->failInitial = c.failInitial;
        EXPECT_EQ(a.Open(0), 0);
        EXPECT_EQ(a.board->uninitializes, c.uninitializes);
        EXPECT_EQ(a.board->pciCloses, 1);
        EXPECT_EQ(a.board->lastPciCloseFlag, 1);
        EXPECT_FALSE(SharedCounts(0).exists);
        EXPECT_FALSE(cardtest::MappingExists(kCgImage0));
        EXPECT_EQ(a.Close(), 1);
        EXPECT_EQ(a.board->uninitializes, c.uninitializes);

        // Nothing stands in the way of the next open.
        ProbeCard next(0);
        EXPECT_EQ(next.Open(0), 1);
        EXPECT_EQ(next.card.m_bCreator, 1);
        EXPECT_EQ(next.Close(), 1);
    }
}

TEST_F(CardProtocol, CloseWhoseEngineCloseFailsStillReleasesTheCard) {
    ProbeCard client(0);
    {
        ProbeCard owner(0);
        ASSERT_EQ(owner.Open(1), 1);
        ASSERT_EQ(client.Open(2), 1);
        ASSERT_EQ(SharedCounts(0), (Counts{true, 2, 1, 1}));
        owner.engine->failClose = true;
        EXPECT_EQ(owner.Close(), 0);
        EXPECT_EQ(owner.engine->closes, 1);
        EXPECT_EQ(SharedCounts(0), (Counts{true, 1, 0, 1})) << "users and count released";
        EXPECT_EQ(owner.board->uninitializes, 0);
        EXPECT_EQ(owner.board->pciCloses, 1);
        EXPECT_EQ(owner.card.m_pSharedInfo, nullptr);
    }
    client.engine->failClose = true;
    EXPECT_EQ(client.Close(), 0);
    EXPECT_EQ(client.board->uninitializes, 1) << "the last process takes the board down";
    EXPECT_EQ(client.board->lastPciCloseFlag, 1);
    EXPECT_FALSE(SharedCounts(0).exists);

    // The card mutex is free and the card opens again.
    ProbeCard next(0);
    EXPECT_EQ(next.Open(1), 1);
    EXPECT_EQ(next.Close(), 1);
}

TEST_F(CardProtocol, FailedCloseKeepsTheObjectsUntilTheNextClose) {
    CVx7000castSdkCard card(0);
    ASSERT_EQ(card.CreateCardObjects(1), 1);
    // Take the CG image away under the engine: its close cannot unmap it.
    ASSERT_TRUE(os::UnmapViewOfFile(card.m_pCardMainFunc->m_pCgView));
    EXPECT_EQ(card.Close(), 0);
    EXPECT_NE(card.m_pCardMainFunc, nullptr) << "a failed close deletes nothing";
    EXPECT_FALSE(SharedCounts(0).exists) << "the card itself is released";
    card.m_pCardMainFunc->m_pCgView = nullptr;
    EXPECT_EQ(card.Close(), 1);
    EXPECT_EQ(card.m_pCardMainFunc, nullptr);
    EXPECT_EQ(card.m_pGlobalVars, nullptr);
}

TEST_F(CardProtocol, NamedObjectsOfCardsTenAndEleven) {
    struct Case {
        std::uint32_t card;
        const char* mutex;
        const char* mapping;
    };
    for (Case c :
         {Case{10, "TarnelVx7000castCardBoardInfMutexa", "TarnelVx7000castCardFileMappingObject10"},
          Case{11, "TarnelVx7000castCardBoardInfMutexb",
               "TarnelVx7000castCardFileMappingObject11"}}) {
        // No such card is installed: the no-card mode opens it all the same.
        CVx7000castSdkCard card(c.card);
        ASSERT_EQ(card.CreateCardObjects(0x8001), 1);
        EXPECT_EQ(card.m_strMutexName, c.mutex);
        EXPECT_EQ(card.m_strMappingName, c.mapping);
        EXPECT_TRUE(cardtest::MutexExists(c.mutex));
        EXPECT_TRUE(cardtest::MappingExists(c.mapping));
        EXPECT_EQ(SharedCounts(c.card), (Counts{true, 1, 1, 0}));
        ASSERT_EQ(card.Close(), 1);
        EXPECT_FALSE(cardtest::MutexExists(c.mutex));
        EXPECT_FALSE(cardtest::MappingExists(c.mapping));
    }
}

TEST_F(CardProtocol, KeepRelaysFlagLeavesTheRelaysAlone) {
    auto sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    // The open reloads the FPGA from its configuration device, which takes
    // the relay bits back to their power-on value; with the flag the open
    // does not set them afterwards.
    for (bool on : {false, true}) {
        cardtest::SetRelayBits(*sim, on);
        CVx7000castSdkCard card(0);
        ASSERT_EQ(card.CreateCardObjects(0x4001), 1);
        EXPECT_EQ(cardtest::RelayBits(*sim), 0u);
        ASSERT_EQ(card.Close(), 1);
    }
    cardtest::SetRelayBits(*sim, false);
    CVx7000castSdkCard card(0);
    ASSERT_EQ(card.CreateCardObjects(1), 1);
    EXPECT_EQ(cardtest::RelayBits(*sim), 0x33u) << "without the flag every relay goes to mode 1";
    ASSERT_EQ(card.Close(), 1);
    EXPECT_EQ(cardtest::RelayBits(*sim), 0u) << "the last close puts them back to mode 0";
}

TEST_F(CardProtocol, ReopenedCardObjectTakesTheFlagsOfItsNewMode) {
    // The same card object, closed and opened again without the flags: the
    // relays go to mode 1 and the card is driven for real.
    auto sim = cards_.Attach(0);
    ASSERT_NE(sim, nullptr);
    for (std::uint32_t first : {0x4001u, 0x8001u}) {
        SCOPED_TRACE(::testing::Message() << "first open 0x" << std::hex << first);
        CVx7000castSdkCard card(0);
        ASSERT_EQ(card.CreateCardObjects(first), 1);
        ASSERT_EQ(card.Close(), 1);
        cardtest::SetRelayBits(*sim, false);
        ASSERT_EQ(card.CreateCardObjects(1), 1);
        EXPECT_EQ(card.m_bKeepRelays, 0);
        EXPECT_EQ(card.m_bNoCard, 0);
        EXPECT_EQ(card.m_pCardBoardSupport->m_bSimulation, 0);
        EXPECT_EQ(card.m_pCardMainFunc->m_bSimulation, 0);
        EXPECT_EQ(cardtest::RelayBits(*sim), 0x33u);
        ASSERT_EQ(card.Close(), 1);
    }
}

TEST_F(CardProtocol, OpenCloseLoopLeavesNothingBehind) {
    // Under AddressSanitizer the leak check at exit covers every object of
    // the graph; the named objects are checked here.
    for (int i = 0; i < 20; ++i) {
        std::uint32_t mode = i % 2 == 0 ? 0 : 1;
        CVx7000castSdkCard card(0);
        ASSERT_EQ(card.CreateCardObjects(mode), 1) << i;
        ASSERT_EQ(card.Close(), 1) << i;
        ASSERT_FALSE(SharedCounts(0).exists) << i;
        ASSERT_FALSE(cardtest::MappingExists(kCgImage0)) << i;
        ASSERT_FALSE(cardtest::MutexExists(card.m_strMutexName)) << i;
    }
}

TEST_F(CardProtocol, ObjectGraphIsWiredAsBuilt) {
    CVx7000castSdkCard card(0);
    ASSERT_EQ(card.CreateCardObjects(0), 1);
    CVx7000castMainFunc* engine = card.m_pCardMainFunc.get();
    CVx7000castBoardSupport* board = card.m_pCardBoardSupport.get();
    EXPECT_EQ(card.m_pMainFunc, engine);
    EXPECT_EQ(card.m_pBoardSupport, board);
    EXPECT_EQ(engine->m_strCardName, "TarnelVx7000cast");
    EXPECT_EQ(board->m_strCardName, "TarnelVx7000cast");
    EXPECT_EQ(card.m_pGlobalVars->m_strCardName, "TarnelVx7000cast");
    EXPECT_EQ(engine->m_bResampleAudio, 0);
    EXPECT_EQ(engine->m_pBoardSupport, board);
    EXPECT_EQ(engine->m_pDmaManager, card.m_pDmaManager.get());

    // Entry 0 as the card open wrote it; entry 1 from the creator's Initial.
    struct Ring {
        int kind;
        std::uint32_t base, size, frame;
    };
    for (Ring r : {Ring{kAudioCaptureBuffer, 3732480, 4096, 1920},
                   Ring{kAudioPlaybackBuffer, 3765248, 4096, 1920},
                   Ring{kVideoCaptureBuffer, 414720, 207360, 207360},
                   Ring{kVideoPlaybackBuffer, 2073600, 207360, 207360}}) {
        const stCardBuffer& e0 = engine->m_astCardBuffer[r.kind][0];
        EXPECT_EQ(e0.uiChannel, 0u);
        EXPECT_EQ(e0.uiBaseAddress, r.base);
        EXPECT_EQ(e0.uiBufferSize, r.size);
        EXPECT_EQ(e0.uiFrameSize, r.frame);
        EXPECT_EQ(engine->m_astCardBuffer[r.kind][1].uiBaseAddress, r.base + 4194304u);
    }

    // Every level of the SDK-API object sees the same two objects.
    CVx7000castSdkApi* api = card.m_pSdkApi.get();
    EXPECT_EQ(api->m_pMainFunc, engine);
    EXPECT_EQ(api->CPlayCardSdkApi::m_pMainFunc, engine);
    EXPECT_EQ(api->CIoCardSdkApi::m_pMainFunc, engine);
    EXPECT_EQ(api->CSdkApi::m_pMainFunc, engine);
    EXPECT_EQ(api->m_pBoardSupport, board);
    EXPECT_EQ(api->CIoCardSdkApi::m_pBoardSupport, board);
    EXPECT_EQ(api->CSdkApi::m_pBoardSupport, board);
    ASSERT_EQ(card.Close(), 1);
}

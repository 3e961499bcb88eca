// The PCI access layer against the simulated card's driver and against
// scriptable fake drivers standing in the other rows of the driver table.
#include "hardware/pci/PlxPciApi.h"
#include "CardSimTest.h"
#include "FakeDriver.h"

#include "cardsim/control.h"
#include "cardsim/regs.h"

#include "os/handles.h"
#include "os/sync.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using cardsimtest::SimulatedCards;
using pcitest::DeviceKey;
using pcitest::ScopedFake;

// Builds a search key with every byte set to 0xFF, then clears the tag and sets vendor and device.
// The fields left unset stay all ones, and a device value of 0xFFFF matches any device, as the
// last search case shows. A tag of 0 marks the key as not yet found; a successful search sets it
// to kPciTagValid.
stPciDeviceKey AnyKey(std::uint16_t vendor = 0xFFFF, std::uint16_t device = 0xFFFF) {
    stPciDeviceKey key;
    std::memset(&key, 0xFF, sizeof(key));
    key.uiTag = 0;
    key.usVendorId = vendor;
    key.usDeviceId = device;
    return key;
}

// A device object opened on the first simulated card, closed at the end.
struct OpenCard {
    // Value-initialised, so its tag is not kPciTagValid until an open succeeds; the destructor
    // relies on this.
    stPciDevice device{};
    // Result of PlxPci_DeviceOpen; each test asserts it before touching device.
    std::uint32_t status;
    OpenCard() {
        // These are the simulated card's IDs, which its configuration space shows as 0x7A00544E at
        // the vendor register.
        stPciDeviceKey key = AnyKey(0x544E, 0x7A00);
        status = PlxPci_DeviceOpen(&key, &device);
    }
    ~OpenCard() {
        // A failed open leaves the tag invalid, and a close resets it to kPciTagInvalid, so the
        // destructor closes only an object that is still open.
        if (device.uiTag == kPciTagValid) {
            PlxPci_DeviceClose(&device);
        }
    }
};

// Each case pairs a driver-table row and a device number with the path the builder must give: the
// row's name, an _v631 suffix, a dash and the number. Row 21 is the exception: its path carries no
// number even when 5 is passed.
TEST(PlxPciApi, DeviceFilePathsFollowTheTableRows) {
    struct Case {
        int row;
        unsigned number;
        const char* path;
    } cases[] = {
        {7, 0, "\\\\.\\VX7KCAST_v631-0"}, {7, 12, "\\\\.\\VX7KCAST_v631-12"},
        {0, 3, "\\\\.\\VX3K_v631-3"},     {19, 1, "\\\\.\\Plx8311_v631-1"},
        {21, 5, "\\\\.\\PlxSvc_v631"},    {20, 0, "\\\\.\\PlxDma_v631-0"},
    };
    for (const auto& c : cases) {
        char path[64];
        // Asserted so that a failed build stops the test before an unset buffer is compared.
        ASSERT_TRUE(BuildDriverPath(g_szPciDriverNames[c.row], c.number, path, sizeof(path)));
        EXPECT_STREQ(path, c.path);
    }
    char tiny[8];
    // Eight bytes cannot hold this path, so the builder must report failure.
    EXPECT_FALSE(BuildDriverPath("VX7KCAST", 0, tiny, sizeof(tiny)));
    // The table ends with an entry "0" at index kPciDriverRows, past the last real row.
    EXPECT_STREQ(g_szPciDriverNames[kPciDriverRows], "0");
    EXPECT_STREQ(g_szPciDriverNames[7], "VX7KCAST");
}

// A search index counts only devices that match the key, across drivers in table order. Row 0
// holds 2 matches, row 1 holds 3, then row 7 reaches the two simulated cards. So index 3 lands in
// row 1 as its second match (3 − 2 = 1, bus 21), index 5 is the first card, and index 7 finds
// nothing.
TEST(PlxPciApi, SearchWalksTheDriversInTableOrder) {
    SimulatedCards cards("cards = 2");
    ScopedFake first("VX3K_v631-0");      // row 0: 2 matching devices
    ScopedFake second("VX4KCAST_v631-0"); // row 1: 3 matching devices
    for (std::uint8_t i = 0; i < 2; ++i) {
        first->devices.push_back(DeviceKey(0x544E, 0x7A00, 10 + i, i));
    }
    for (std::uint8_t i = 0; i < 3; ++i) {
        second->devices.push_back(DeviceKey(0x544E, 0x7A00, 20 + i, i));
    }
    // Sits at the second driver's index 3. The 0x7A00 searches skip it, while the 0x5678 search
    // and the wildcard search find it on bus 30.
    second->devices.push_back(DeviceKey(0x1234, 0x5678, 30, 3));

    // Cases run in order against the same fakes. Each gives the key's device, the index n, the
    // expected status, the row and bus found, and the index the second driver must receive.
    struct Case {
        std::uint16_t device;
        std::uint16_t n;
        std::uint32_t status;
        std::uint8_t row, bus;
        // The second driver receives n minus the matches counted in row 0: 2 for 0x7A00 and for
        // the wildcard, 0 for 0x5678. ~0ull marks a case where row 0 already holds the answer, so
        // the second driver is not checked.
        std::uint64_t askedSecond; // the index the second driver was asked for
    } cases[] = {
        {0x7A00, 0, PciStatusSuccess, 0, 10, ~0ull},
        {0x7A00, 3, PciStatusSuccess, 1, 21, 1},
        {0x7A00, 5, PciStatusSuccess, 7, cardsim::regs::CardBus(0), 3},
        {0x7A00, 6, PciStatusSuccess, 7, cardsim::regs::CardBus(1), 4},
        {0x7A00, 7, PciStatusInvalidDevice, 0, 0, 5},
        {0x5678, 0, PciStatusSuccess, 1, 30, 0},
        {0xFFFF, 5, PciStatusSuccess, 1, 30, 3}, // wildcard: every device counts
    };
    for (const auto& c : cases) {
        // Requests are counted first so that only those sent by this search are checked.
        size_t before = second->Requests().size();
        stPciDeviceKey key = AnyKey(0xFFFF, c.device);
        ASSERT_EQ(PlxPci_DeviceFind(&key, c.n), c.status) << c.device << " n=" << c.n;
        if (c.askedSecond != ~0ull) {
            auto requests = second->Requests();
            ASSERT_GT(requests.size(), before);
            // The first new request carries the index in ullValue0. For n = 6 that is 6 − 2 = 4,
            // past the second driver's three 0x7A00 devices, so the search goes on to row 7.
            EXPECT_EQ(requests[before].block.ullValue0, c.askedSecond);
        }
        // A failed search leaves the key unchecked.
        if (c.status != PciStatusSuccess) {
            continue;
        }
        EXPECT_EQ(key.uiTag, kPciTagValid);
        EXPECT_EQ(key.ucDriverIndex, c.row);
        EXPECT_EQ(key.ucBus, c.bus);
        // Every found key comes back with access mode 0.
        EXPECT_EQ(key.ucAccessMode, 0);
    }
    // each driver is asked through device number 0 and let go again
    EXPECT_GE(first->opens(), 1);
}

// With no simulated cards and no fakes there is no driver to ask, so search, open and the
// configuration read all report PciStatusNoDriver. A null key is refused with PciStatusNullParam
// instead.
TEST(PlxPciApi, SearchWithoutAnyDriverAnswers516) {
    SimulatedCards none("cards = 0");
    stPciDeviceKey key = AnyKey();
    EXPECT_EQ(PlxPci_DeviceFind(&key, 0), PciStatusNoDriver);
    stPciDevice device{};
    EXPECT_EQ(PlxPci_DeviceOpen(&key, &device), PciStatusNoDriver);
    // A failed open must not leave the object marked valid.
    EXPECT_NE(device.uiTag, kPciTagValid);
    std::uint32_t status = 0;
    // The configuration read returns all ones and reports its status through the last argument.
    EXPECT_EQ(PlxPci_PciConfigReadAt(0, 0, 0, 0, &status), 0xFFFFFFFFu);
    EXPECT_EQ(status, PciStatusNoDriver);
    EXPECT_EQ(PlxPci_DeviceFind(nullptr, 0), PciStatusNullParam);
}

// The simulated card's driver reports version 6.3.1, which the open accepts; a card set to another
// version is refused.
TEST(PlxPciApi, OpenChecksTheVersionAndRefusesASecondOpen) {
    SimulatedCards cards;
    auto card = cards.Attach(0);
    {
        OpenCard open;
        ASSERT_EQ(open.status, PciStatusSuccess);
        EXPECT_EQ(open.device.uiTag, kPciTagValid);
        EXPECT_EQ(open.device.key.ucDriverIndex, 7);
        os::HANDLE first = open.device.hDriver;
        stPciDeviceKey key = AnyKey();
        // Opening again into an object that is already valid is refused, and its driver handle is
        // left as it was.
        EXPECT_EQ(PlxPci_DeviceOpen(&key, &open.device), PciStatusInvalidDevice);
        EXPECT_EQ(open.device.hDriver, first);
        // Preset to 9 so the test sees each output written.
        std::uint8_t major = 9, minor = 9, revision = 9;
        EXPECT_EQ(PlxPci_DriverVersion(&open.device, &major, &minor, &revision), PciStatusSuccess);
        EXPECT_EQ(major, 6);
        EXPECT_EQ(minor, 3);
        EXPECT_EQ(revision, 1);
        EXPECT_EQ(PlxPci_DeviceClose(&open.device), PciStatusSuccess);
        // A close marks both the object and its key invalid, so a second close is refused.
        EXPECT_EQ(open.device.uiTag, kPciTagInvalid);
        EXPECT_EQ(open.device.key.uiTag, kPciTagInvalid);
        EXPECT_EQ(PlxPci_DeviceClose(&open.device), PciStatusInvalidDevice);
    }
    // A driver version other than the one the open accepts makes the open fail and leaves the
    // object invalid.
    card->SetDriverVersion(0x060300);
    OpenCard old;
    EXPECT_EQ(old.status, PciStatusVersionMismatch);
    EXPECT_EQ(old.device.uiTag, kPciTagInvalid);
    std::uint8_t major = 9, minor = 9, revision = 9;
    EXPECT_EQ(PlxPci_DriverVersion(&old.device, &major, &minor, &revision), PciStatusInvalidDevice);
    EXPECT_EQ(major, 0); // outputs cleared first
}

// BAR mappings are shared per object. The driver is asked to map a BAR only on its first use, and
// to unmap it only when the use count returns to 0.
TEST(PlxPciApi, BarMapsAreCountedPerDeviceObject) {
    ScopedFake fake("VX3K_v631-0");
    fake->devices.push_back(DeviceKey(0x544E, 0x7A00, 1, 0));
    static std::uint32_t window[64];
    // The fake answers a map of BAR 2 with the address of this static window, so mapped pointers
    // can be compared against it.
    fake->barAddress[2] = reinterpret_cast<std::uintptr_t>(window);
    // No simulated cards are present, so the fake in row 0 holds the only device the open can
    // find.
    SimulatedCards none("cards = 0");
    stPciDeviceKey key = AnyKey();
    stPciDevice device{};
    ASSERT_EQ(PlxPci_DeviceOpen(&key, &device), PciStatusSuccess);

    // Counts how many requests with the given code the fake has received so far.
    auto count = [&](std::uint32_t code) {
        int n = 0;
        for (auto c : fake->Codes()) {
            n += c == code;
        }
        return n;
    };
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(PlxPci_PciBarMap(&device, 2, &a), PciStatusSuccess);
    ASSERT_EQ(PlxPci_PciBarMap(&device, 2, &b), PciStatusSuccess);
    EXPECT_EQ(a, window);
    EXPECT_EQ(b, window);
    // The second map reuses the first, so the driver gets one request and the use count is 2.
    EXPECT_EQ(count(PCI_IOCTL_BAR_MAP), 1);
    EXPECT_EQ(device.aucBarUseCount[2], 2);

    ASSERT_EQ(PlxPci_PciBarUnmap(&device, &a), PciStatusSuccess);
    EXPECT_EQ(a, nullptr);
    // Releasing one of two users only lowers the count; the driver sees no unmap yet.
    EXPECT_EQ(count(PCI_IOCTL_BAR_UNMAP), 0);
    ASSERT_EQ(PlxPci_PciBarUnmap(&device, &b), PciStatusSuccess);
    EXPECT_EQ(count(PCI_IOCTL_BAR_UNMAP), 1);
    // The last release sends the unmap and forgets the address.
    EXPECT_EQ(device.aullBarAddress[2], 0u);

    void* never = window + 8;
    // An address that no map returned is refused, and so is a null pointer.
    EXPECT_EQ(PlxPci_PciBarUnmap(&device, &never), PciStatusInvalidAddress);
    void* null = nullptr;
    EXPECT_EQ(PlxPci_PciBarUnmap(&device, &null), PciStatusInvalidAddress);
    void* c = reinterpret_cast<void*>(1);
    // BAR index 6 is refused, and the output is cleared even though it held a value.
    EXPECT_EQ(PlxPci_PciBarMap(&device, 6, &c), PciStatusInvalidBar);
    EXPECT_EQ(c, nullptr);

    // a refused unmap keeps the mapping known
    ASSERT_EQ(PlxPci_PciBarMap(&device, 2, &a), PciStatusSuccess);
    // An entry in the fake's status map forces the driver's answer for that request code; erasing
    // it restores the normal answer.
    fake->status[PCI_IOCTL_BAR_UNMAP] = PciStatusFailed;
    void* keep = a;
    // When the driver refuses the unmap, the call reports PciStatusInvalidAddress and keeps the
    // stored address, so a later unmap can still succeed.
    EXPECT_EQ(PlxPci_PciBarUnmap(&device, &keep), PciStatusInvalidAddress);
    EXPECT_EQ(device.aullBarAddress[2], reinterpret_cast<std::uintptr_t>(window));
    fake->status.erase(PCI_IOCTL_BAR_UNMAP);
    EXPECT_EQ(PlxPci_PciBarUnmap(&device, &keep), PciStatusSuccess);

    // a map the driver refuses clears the slot
    fake->status[PCI_IOCTL_BAR_MAP] = PciStatusInvalidBar;
    EXPECT_EQ(PlxPci_PciBarMap(&device, 4, &c), PciStatusInvalidBar);
    EXPECT_EQ(device.aucBarUseCount[4], 0);
    PlxPci_DeviceClose(&device);
}

// BAR 2 is card memory mapped into the process, so a store through the pointer lands on the card
// directly.
TEST(PlxPciApi, CardRegionsMapAsTheCardSays) {
    SimulatedCards cards;
    auto card = cards.Attach(0);
    OpenCard open;
    ASSERT_EQ(open.status, PciStatusSuccess);
    void* memory = nullptr;
    ASSERT_EQ(PlxPci_PciBarMap(&open.device, 2, &memory), PciStatusSuccess);
    ASSERT_NE(memory, nullptr);
    // Dword 16 is byte offset 64 (16 × 4), which is where the card's memory read looks.
    static_cast<std::uint32_t*>(memory)[16] = 0xA1B2C3D4;
    std::uint32_t seen = 0;
    card->ReadMemory(64, &seen, 4);
    EXPECT_EQ(seen, 0xA1B2C3D4u);
    // BARs 0 and 3 are reached by request: the driver answers address 0,
    // which then has nothing to unmap.
    void* registers = reinterpret_cast<void*>(1);
    ASSERT_EQ(PlxPci_PciBarMap(&open.device, 3, &registers), PciStatusSuccess);
    EXPECT_EQ(registers, nullptr);
    EXPECT_EQ(PlxPci_PciBarUnmap(&open.device, &registers), PciStatusInvalidAddress);
    // Memory mapped through BAR 2 unmaps normally.
    EXPECT_EQ(PlxPci_PciBarUnmap(&open.device, &memory), PciStatusSuccess);
}

// Each kind of request is checked against the card's own view of where it landed.
TEST(PlxPciApi, RequestsLandWhereTheCardExpectsThem) {
    SimulatedCards cards;
    auto card = cards.Attach(0);
    OpenCard open;
    ASSERT_EQ(open.status, PciStatusSuccess);
    stPciDevice* d = &open.device;
    namespace regs = cardsim::regs;

    EXPECT_EQ(PlxPci_RegisterWrite(d, regs::kUserPins, 0), PciStatusSuccess);
    EXPECT_EQ(card->BridgeRegister(regs::kUserPins), 0u);
    std::uint32_t status = 0;
    // Register reads return the value and put the status in the last argument.
    EXPECT_EQ(PlxPci_RegisterRead(d, regs::kLocalBusControl, &status), regs::kLocalBusControlReset);
    EXPECT_EQ(status, PciStatusSuccess);

    std::uint32_t value = 0xBEEF;
    EXPECT_EQ(PlxPci_PciBarSpaceWrite(d, 3, 0x50, &value, 4, 2, 0), PciStatusSuccess);
    // A BAR 3 write at offset 0x50 reaches the card's FPGA register at the same offset.
    EXPECT_EQ(card->FpgaRegister(0x50), 0xBEEFu);
    value = 0;
    EXPECT_EQ(PlxPci_PciBarSpaceRead(d, 3, regs::kFpgaVersion, &value, 4, 2, 0), PciStatusSuccess);
    EXPECT_EQ(value, regs::kFpgaVersionDefault);
    // A read at offset kBar3Size is refused with PciStatusInvalidAddress.
    EXPECT_EQ(PlxPci_PciBarSpaceRead(d, 3, regs::kBar3Size, &value, 4, 2, 0),
              PciStatusInvalidAddress);

    std::uint32_t cfg = 0;
    EXPECT_EQ(PlxPci_PciRegisterRead(d, regs::kCfgVendorId, &cfg), PciStatusSuccess);
    EXPECT_EQ(cfg, 0x7A00544Eu);
    EXPECT_EQ(PlxPci_PciRegisterRead(d, 0x1000, &cfg), PciStatusInvalidAddress);
    // A refused configuration read still sets its output to all ones.
    EXPECT_EQ(cfg, 0xFFFFFFFFu);
    EXPECT_EQ(PlxPci_PciRegisterWrite(d, regs::kCfgCommand, 0x0002), PciStatusSuccess);
    EXPECT_EQ(card->CardConfigDword(regs::kCfgCommand) & 0xFFFF, 0x0002u);

    // Channel n's DMA bit is PciIrqDma0 shifted left by n, so this enables channel 1. The card's
    // enable mask must equal these flags exactly.
    stPciInterruptSet set{0, PciIrqPciEnable | PciIrqLocal1 | (PciIrqDma0 << 1), 0};
    EXPECT_EQ(PlxPci_InterruptEnable(d, &set), PciStatusSuccess);
    EXPECT_EQ(card->InterruptEnables(), set.uiFlags);
    set.uiFlags = PciIrqLocal1;
    EXPECT_EQ(PlxPci_InterruptDisable(d, &set), PciStatusSuccess);
    // Disabling removes only the bits given and leaves the others set.
    EXPECT_EQ(card->InterruptEnables(), PciIrqPciEnable | (PciIrqDma0 << 1));

    stPciDmaProperties props{};
    // Property bytes 8 and 10 appear in the channel's mode register as its low byte and its third
    // byte. So 0x07 and 0x02 give 0x00020007, ORed with the open bit.
    props.aucBytes[8] = 0x07;
    props.aucBytes[10] = 0x02;
    EXPECT_EQ(PlxPci_DmaChannelOpen(d, 1, &props), PciStatusSuccess);
    EXPECT_EQ(card->BridgeRegister(regs::DmaRegister(1, regs::kDmaMode)),
              regs::kDmaModeOpen | 0x00020007u);
    EXPECT_EQ(PlxPci_DmaStatus(d, 1), PciStatusSuccess);
    EXPECT_EQ(PlxPci_DmaChannelClose(d, 1), PciStatusSuccess);
    EXPECT_FALSE(card->DmaChannel(1).open);

    // DeviceQuery returns 1 for this open card and reports its status separately.
    EXPECT_EQ(PlxPci_DeviceQuery(d, &status), 1u);
    EXPECT_EQ(status, PciStatusSuccess);
    EXPECT_EQ(PlxPci_DeviceReset(d), PciStatusSuccess);
}

// The zeroed object was never opened. Null pointer arguments are checked before the device, so a
// call with both faults reports PciStatusNullParam, as the version call with a null minor does.
TEST(PlxPciApi, EveryOperationChecksItsArgumentsAndTheDevice) {
    stPciDevice closed{};
    stPciDeviceKey key{};
    stPciInterruptSet set{};
    stPciNotification note{};
    stPciDmaProperties props{};
    stPciTransferParams record{};
    void* address = nullptr;
    std::uint8_t v8 = 0;
    std::uint32_t v32 = 0;
    auto check = [](const char* what, std::uint32_t got, std::uint32_t want) {
        EXPECT_EQ(got, want) << what;
    };
    check("reset", PlxPci_DeviceReset(nullptr), PciStatusNullParam);
    check("reset", PlxPci_DeviceReset(&closed), PciStatusInvalidDevice);
    check("version", PlxPci_DriverVersion(&closed, &v8, nullptr, &v8), PciStatusNullParam);
    check("map", PlxPci_PciBarMap(&closed, 0, nullptr), PciStatusNullParam);
    check("map", PlxPci_PciBarMap(&closed, 0, &address), PciStatusInvalidDevice);
    check("unmap", PlxPci_PciBarUnmap(&closed, &address), PciStatusInvalidDevice);
    check("bar read", PlxPci_PciBarSpaceRead(&closed, 3, 0, nullptr, 4, 2, 0), PciStatusNullParam);
    check("bar write", PlxPci_PciBarSpaceWrite(&closed, 3, 0, &v32, 4, 2, 0),
          PciStatusInvalidDevice);
    check("register write", PlxPci_RegisterWrite(&closed, 0, 0), PciStatusInvalidDevice);
    check("config read", PlxPci_PciRegisterRead(&closed, 0, nullptr), PciStatusNullParam);
    check("config write", PlxPci_PciRegisterWrite(&closed, 0, 0), PciStatusInvalidDevice);
    check("irq enable", PlxPci_InterruptEnable(&closed, nullptr), PciStatusNullParam);
    check("irq disable", PlxPci_InterruptDisable(&closed, &set), PciStatusInvalidDevice);
    check("register", PlxPci_NotificationRegisterFor(&closed, &set, nullptr), PciStatusNullParam);
    check("register", PlxPci_NotificationRegisterFor(&closed, &set, &note), PciStatusInvalidDevice);
    check("cancel", PlxPci_NotificationCancel(&closed, &note), PciStatusInvalidDevice);
    check("wait", PlxPci_NotificationWait(nullptr, &note, 0), PciStatusNullParam);
    check("dma open", PlxPci_DmaChannelOpen(&closed, 0, &props), PciStatusInvalidDevice);
    check("dma props", PlxPci_DmaSetProperties(&closed, 0, nullptr), PciStatusNullParam);
    check("dma control", PlxPci_DmaControl(&closed, 0, 3), PciStatusInvalidDevice);
    check("dma status", PlxPci_DmaStatus(&closed, 0), PciStatusInvalidDevice);
    check("dma close", PlxPci_DmaChannelClose(nullptr, 0), PciStatusNullParam);
    check("dma transfer", PlxPci_DmaTransferUserBuffer(&closed, 0, nullptr, 10),
          PciStatusNullParam);
    check("dma transfer", PlxPci_DmaTransferUserBuffer(&closed, 0, &record, 10),
          PciStatusInvalidDevice);
    check("open", PlxPci_DeviceOpen(&key, nullptr), PciStatusNullParam);
    check("open direct", PlxPci_DeviceOpenDirect(0, nullptr, &closed), PciStatusNullParam);
    check("find stock", PlxPci_DeviceFindStock(&key, 0, nullptr), PciStatusNullParam);

    std::uint32_t status = 0;
    // Calls that return a value report failure through their status argument: all ones from the
    // register read, 0 from the query, and all ones in the configuration read's output.
    EXPECT_EQ(PlxPci_RegisterRead(&closed, 0, &status), 0xFFFFFFFFu);
    EXPECT_EQ(status, PciStatusInvalidDevice);
    EXPECT_EQ(PlxPci_DeviceQuery(&closed, &status), 0u);
    EXPECT_EQ(status, PciStatusInvalidDevice);
    v32 = 0;
    EXPECT_EQ(PlxPci_PciRegisterRead(&closed, 0, &v32), PciStatusInvalidDevice);
    EXPECT_EQ(v32, 0xFFFFFFFFu);
}

// A notification record is registered for a set of interrupts, waited on and cancelled. Waiting on
// or cancelling a record that was never registered fails.
TEST(PlxPciApi, NotificationsRegisterWaitAndCancel) {
    SimulatedCards cards;
    auto card = cards.Attach(0);
    OpenCard open;
    ASSERT_EQ(open.status, PciStatusSuccess);
    stPciDevice* d = &open.device;
    stPciNotification note{};
    EXPECT_EQ(PlxPci_NotificationWait(d, &note, 0), PciStatusFailed); // not registered
    EXPECT_EQ(PlxPci_NotificationCancel(d, &note), PciStatusFailed);

    stPciInterruptSet set{0, PciIrqLocal1, 0};
    ASSERT_EQ(PlxPci_NotificationRegisterFor(d, &set, &note), PciStatusSuccess);
    EXPECT_EQ(note.uiTag, kPciTagValid);
    ASSERT_NE(note.hEvent, nullptr);
    // No interrupt has been raised yet, so the short wait times out.
    EXPECT_EQ(PlxPci_NotificationWait(d, &note, 10), PciStatusWaitTimeout);

    // The PCI enable bit and Local1 are both enabled before the card raises local interrupt 1,
    // which the registered notification then sees.
    stPciInterruptSet enable{0, PciIrqPciEnable | PciIrqLocal1, 0};
    PlxPci_InterruptEnable(d, &enable);
    card->RaiseLocalInterrupt(1);
    EXPECT_EQ(PlxPci_NotificationWait(d, &note, 2000), PciStatusSuccess);
    // the wait reset the manual-reset event
    EXPECT_EQ(os::WaitForSingleObject(note.hEvent, 0), os::WAIT_TIMEOUT);

    // The handle is kept aside so the test can check it after the cancel.
    os::HANDLE event = note.hEvent;
    ASSERT_EQ(PlxPci_NotificationCancel(d, &note), PciStatusSuccess);
    EXPECT_EQ(note.uiTag, kPciTagInvalid);
    EXPECT_FALSE(os::CloseHandle(event)); // closed by the cancel

    // a record whose event went away
    stPciNotification stale{};
    // A record is registered and its event is then closed outside the API; the next wait reports
    // PciStatusInvalidHandle instead of waiting.
    ASSERT_EQ(PlxPci_NotificationRegisterFor(d, &set, &stale), PciStatusSuccess);
    os::HANDLE gone = stale.hEvent;
    os::CloseHandle(gone);
    EXPECT_EQ(PlxPci_NotificationWait(d, &stale, 10), PciStatusInvalidHandle);
}

// A transfer with a nonzero time-out waits for its own channel's completion before returning.
TEST(PlxPciApi, DmaTransferWaitsForItsOwnCompletion) {
    SimulatedCards cards;
    auto card = cards.Attach(0);
    OpenCard open;
    ASSERT_EQ(open.status, PciStatusSuccess);
    stPciDevice* d = &open.device;
    // The DMA0 bit is channel 0's completion interrupt, enabled so the transfer can be seen to
    // finish.
    stPciInterruptSet enable{0, PciIrqPciEnable | PciIrqDma0, 0};
    PlxPci_InterruptEnable(d, &enable);
    // A null property pointer is accepted when opening a channel.
    ASSERT_EQ(PlxPci_DmaChannelOpen(d, 0, nullptr), PciStatusSuccess);

    std::vector<std::uint8_t> out(4096, 0x5A), back(4096, 0);
    stPciTransferParams record{};
    record.ullHostAddress = reinterpret_cast<std::uintptr_t>(out.data());
    record.uiCardAddress = 0x8000;
    record.uiByteCount = 4096;
    // Direction 0, left from the value-initialised record, sends out to card address 0x8000.
    // Direction 1 then fetches the same 4096 bytes into back, so equal buffers prove the round
    // trip.
    ASSERT_EQ(PlxPci_DmaTransferUserBuffer(d, 0, &record, 1000), PciStatusSuccess);
    record.ullHostAddress = reinterpret_cast<std::uintptr_t>(back.data());
    record.uiDirection = 1;
    ASSERT_EQ(PlxPci_DmaTransferUserBuffer(d, 0, &record, 1000), PciStatusSuccess);
    EXPECT_EQ(back, out);

    // The card's transfer sequence is read before the refused and faulted transfers, so the test
    // can count which of them reached the card.
    std::uint64_t transfers = card->LastDmaSeq();
    // Channel 4 is refused before anything is sent to the card.
    EXPECT_EQ(PlxPci_DmaTransferUserBuffer(d, 4, &record, 1000), PciStatusInvalidChannel);

    // lost completion: 532, and the temporary notification is gone again
    card->SetDmaFault(0, cardsim::DmaFault::kNeverComplete);
    // The card never completes, so the wait times out and the channel stays busy.
    EXPECT_EQ(PlxPci_DmaTransferUserBuffer(d, 0, &record, 50), PciStatusWaitTimeout);
    EXPECT_EQ(PlxPci_DmaStatus(d, 0), PciStatusDmaInProgress);
    // A transfer on the busy channel is refused with PciStatusDmaInProgress.
    EXPECT_EQ(PlxPci_DmaTransferUserBuffer(d, 0, &record, 50), PciStatusDmaInProgress);
    // Control value 3 on the channel returns its status to PciStatusSuccess.
    EXPECT_EQ(PlxPci_DmaControl(d, 0, 3), PciStatusSuccess);
    EXPECT_EQ(PlxPci_DmaStatus(d, 0), PciStatusSuccess);
    EXPECT_EQ(card->LastDmaSeq(), transfers + 2); // busy, then aborted: channel 4 sent nothing
}

// Whenever a time-out is given, the transfer registers a notification for its channel, sends the
// transfer and then cancels the notification. It does so whether the wait times out or the
// transfer itself fails; a time-out of 0 sends the transfer alone.
TEST(PlxPciApi, TransferCancelsItsNotificationInEveryCase) {
    ScopedFake fake("VX3K_v631-0");
    fake->devices.push_back(DeviceKey(0x544E, 0x7A00, 1, 0));
    // No simulated cards are present, so the open finds only the fake.
    SimulatedCards none("cards = 0");
    stPciDeviceKey key = AnyKey();
    stPciDevice device{};
    ASSERT_EQ(PlxPci_DeviceOpen(&key, &device), PciStatusSuccess);
    stPciTransferParams record{};
    record.uiByteCount = 16;

    struct Case {
        std::uint32_t transferStatus;
        std::uint64_t timeout;
        std::uint32_t result;
        std::vector<std::uint32_t> codes;
    } cases[] = {
        // the fake never signals: a time-out
        {PciStatusSuccess,
         20,
         PciStatusWaitTimeout,
         {PCI_IOCTL_NOTIFICATION_REGISTER, PCI_IOCTL_DMA_TRANSFER, PCI_IOCTL_NOTIFICATION_CANCEL}},
        {PciStatusDmaInProgress,
         20,
         PciStatusDmaInProgress,
         {PCI_IOCTL_NOTIFICATION_REGISTER, PCI_IOCTL_DMA_TRANSFER, PCI_IOCTL_NOTIFICATION_CANCEL}},
        {PciStatusSuccess, 0, PciStatusSuccess, {PCI_IOCTL_DMA_TRANSFER}},
    };
    for (const auto& c : cases) {
        size_t before = fake->Requests().size();
        // The fake answers each transfer with this case's status.
        fake->status[PCI_IOCTL_DMA_TRANSFER] = c.transferStatus;
        EXPECT_EQ(PlxPci_DmaTransferUserBuffer(&device, 2, &record, c.timeout), c.result);
        auto requests = fake->Requests();
        std::vector<std::uint32_t> codes;
        // Only the codes this transfer sent are gathered, in order.
        for (size_t i = before; i < requests.size(); ++i) {
            codes.push_back(requests[i].code);
        }
        EXPECT_EQ(codes, c.codes);
        if (c.timeout != 0) {
            // registered for channel 2's done bit alone, the record copied whole
            EXPECT_EQ(requests[before].block.params.interrupts.uiFlags, PciIrqDma0 << 2);
            // The second request is the transfer itself, with the record's 16-byte count and
            // channel 2 in ullValue0.
            EXPECT_EQ(requests[before + 1].block.params.transfer.uiByteCount, 16u);
            EXPECT_EQ(requests[before + 1].block.ullValue0, 2u);
        }
    }
    PlxPci_DeviceClose(&device);
}

// A configuration read at bus 0, device 0, function 0, offset 0 returns the value the simulation
// was given for the host bridge.
TEST(PlxPciApi, ConfigurationReadAtAnyLocation) {
    SimulatedCards cards("host_bridge = 0x27708086");
    std::uint32_t status = 0;
    EXPECT_EQ(PlxPci_PciConfigReadAt(0, 0, 0, 0, &status), 0x27708086u);
    EXPECT_EQ(status, PciStatusSuccess);
    // The bridge bus in front of card 0 answers with its own identity dword.
    EXPECT_EQ(PlxPci_PciConfigReadAt(cardsim::regs::PcieBridgeBus(0), 0, 0, 0, &status),
              0x811110B5u);
    EXPECT_EQ(PlxPci_PciConfigReadAt(40, 0, 0, 0, &status), 0xFFFFFFFFu);
    // An empty location reads as all ones while the status still reports success, unlike the
    // no-driver case.
    EXPECT_EQ(status, PciStatusSuccess);
}

// The stock calls find and open through row 19 directly rather than searching the table.
TEST(PlxPciApi, StockDriverPaths) {
    SimulatedCards none("cards = 0");
    stPciDeviceKey key = AnyKey(0x544E, 0x7A00);
    std::uint16_t id = 0;
    // Without a driver, both stock calls report PciStatusNoDriver.
    EXPECT_EQ(PlxPci_DeviceFindStock(&key, 0, &id), PciStatusNoDriver);
    stPciDevice device{};
    EXPECT_EQ(PlxPci_DeviceOpenDirect(0, &key, &device), PciStatusNoDriver);
    EXPECT_NE(device.uiTag, kPciTagValid);

    // By the path rule checked above, this fakes row 19, device number 1.
    ScopedFake stock("Plx8311_v631-1");
    // The found device ID is bits 16 to 31 of the driver's second value, so 0x7A00FFFF gives
    // 0x7A00.
    stock->stockValue1 = 0x7A00FFFFull;
    EXPECT_EQ(PlxPci_DeviceFindStock(&key, 1, &id), PciStatusSuccess);
    EXPECT_EQ(id, 0x7A00);
    EXPECT_EQ(key.uiTag, kPciTagValid);
    auto sent = stock->Requests().back();
    EXPECT_EQ(sent.code, PCI_IOCTL_DEVICE_FIND_STOCK);
    // The request goes out with ullValue1 preset to 0xFFFFFFFF and the key's device ID.
    EXPECT_EQ(sent.block.ullValue1, 0xFFFFFFFFu);
    EXPECT_EQ(sent.block.key.usDeviceId, 0x7A00);

    // success whatever the driver says; the preset value 1 gives 0xFFFF
    stock->stockValue1 = 0;
    stock->status[PCI_IOCTL_DEVICE_FIND_STOCK] = PciStatusFailed;
    EXPECT_EQ(PlxPci_DeviceFindStock(&key, 1, &id), PciStatusSuccess);
    // The refused request leaves the preset 0xFFFFFFFF, whose bits 16 to 31 are 0xFFFF.
    EXPECT_EQ(id, 0xFFFF);

    // The key's access mode 5 is not carried over: the opened object's key holds 0.
    key.ucAccessMode = 5;
    ASSERT_EQ(PlxPci_DeviceOpenDirect(1, &key, &device), PciStatusSuccess);
    EXPECT_EQ(device.uiTag, kPciTagValid);
    EXPECT_EQ(device.key.ucAccessMode, 0);
    // As with the normal open, an object that is already valid is refused.
    EXPECT_EQ(PlxPci_DeviceOpenDirect(1, &key, &device), PciStatusInvalidDevice);
    // no version check on this path
    EXPECT_EQ(stock->Codes().back(), PCI_IOCTL_DEVICE_FIND_STOCK);
    PlxPci_DeviceClose(&device);
}

} // namespace

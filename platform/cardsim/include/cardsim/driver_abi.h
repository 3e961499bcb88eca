// The simulated card's driver interface, as the driver implements it: the
// device-file names, the request block, the control codes, the status codes
// and the records that travel in the block.
//
// Shared by the driver and its tests; the code that talks to the driver keeps
// its own definitions.
#pragma once

#include <cstdint>

namespace cardsim::drv {

// ---- device files ----
// The card answers as "VX7KCAST_v631-<n>", n = 0 for the first card.
inline constexpr const char* kDriverName = "VX7KCAST";
inline constexpr const char* kInterfaceSuffix = "_v631";

// ---- request block: 136 bytes, input and output of every request ----
inline constexpr std::uint32_t kBlockSize = 136;
inline constexpr std::uint32_t kOffStatus = 0;  // u32, written by the driver
inline constexpr std::uint32_t kOffKey = 4;     // 36-byte device key
inline constexpr std::uint32_t kOffValue0 = 40; // u64
inline constexpr std::uint32_t kOffValue1 = 48; // u64
inline constexpr std::uint32_t kOffValue2 = 56; // u64
inline constexpr std::uint32_t kOffParams = 64; // 72-byte parameter area

// Device key, offsets within the key.
inline constexpr std::uint32_t kKeySize = 36;
inline constexpr std::uint32_t kKeyTag = 0;           // u32
inline constexpr std::uint32_t kKeyBus = 4;           // u8, 0xFF = any
inline constexpr std::uint32_t kKeySlot = 5;          // u8
inline constexpr std::uint32_t kKeyFunction = 6;      // u8
inline constexpr std::uint32_t kKeyVendor = 8;        // u16, 0xFFFF = any
inline constexpr std::uint32_t kKeyDevice = 10;       // u16
inline constexpr std::uint32_t kKeySubVendor = 12;    // u16
inline constexpr std::uint32_t kKeySubDevice = 14;    // u16
inline constexpr std::uint32_t kKeyRevision = 16;     // u8, 0xFF = any
inline constexpr std::uint32_t kKeyChipType = 18;     // u16, filled by the driver
inline constexpr std::uint32_t kKeyChipRevision = 20; // u8, filled by the driver
inline constexpr std::uint32_t kKeyDriverIndex = 21;  // u8, not touched by the driver
inline constexpr std::uint32_t kKeyDeviceNumber = 22; // u8, filled by the driver
inline constexpr std::uint32_t kKeyAccessMode = 23;   // u8
inline constexpr std::uint32_t kTagValid = 0x5F504C58;

// Interrupt set (parameter area): u32 doorbells, u32 flags, u32 reserved.
inline constexpr std::uint32_t kIrqFlagsOffset = 4;
inline constexpr std::uint32_t kIrqPci = 1u << 0;
inline constexpr std::uint32_t kIrqLocal1 = 1u << 2;
inline constexpr std::uint32_t kIrqLocal2 = 1u << 3;
constexpr std::uint32_t IrqDmaDone(int channel) {
    return 0x10u << channel;
}
inline constexpr std::uint32_t kIrqSources = 0xFC; // bits the driver knows as sources

// Transfer record (parameter area).
inline constexpr std::uint32_t kXferHost = 0;       // u64 host address in the caller's process
inline constexpr std::uint32_t kXferCard = 32;      // u32 BAR offset or card memory address
inline constexpr std::uint32_t kXferBytes = 36;     // u32
inline constexpr std::uint32_t kXferDirection = 40; // u32, DMA only: 0 to card, 1 to host

// Notification record (caller's memory): the event handle sits at offset 16.
inline constexpr std::uint32_t kNotifyEvent = 16;

// BAR-space access width codes (value 1) and address mode (value 2).
inline constexpr std::uint32_t kWidth8 = 0;
inline constexpr std::uint32_t kWidth16 = 1;
inline constexpr std::uint32_t kWidth32 = 2;
inline constexpr std::uint32_t kAddressIncrement = 0; // the only mode served

// DMA control commands (value 1 of the control request).
inline constexpr std::uint32_t kDmaStart = 0;  // no effect on a running transfer
inline constexpr std::uint32_t kDmaResume = 2; // no effect on a running transfer
inline constexpr std::uint32_t kDmaAbort = 3;  // stops the transfer; the channel becomes idle

// ---- control codes: 0x222000 + 4n ----
constexpr std::uint32_t Code(std::uint32_t n) {
    return 0x222000 + 4 * n;
}
inline constexpr std::uint32_t kDriverVersion = Code(0);
inline constexpr std::uint32_t kDeviceReset = Code(6);
inline constexpr std::uint32_t kDeviceFind = Code(7);
inline constexpr std::uint32_t kBarMap = Code(9);
inline constexpr std::uint32_t kBarUnmap = Code(10);
inline constexpr std::uint32_t kDeviceFindStock = Code(11);
inline constexpr std::uint32_t kConfigReadAt = Code(13);
inline constexpr std::uint32_t kConfigWriteAt = Code(14); // value 2 = width in bytes: 1, 2, 4
inline constexpr std::uint32_t kRegisterRead = Code(15);
inline constexpr std::uint32_t kRegisterWrite = Code(16);
inline constexpr std::uint32_t kBarSpaceRead = Code(26);
inline constexpr std::uint32_t kBarSpaceWrite = Code(27);
inline constexpr std::uint32_t kDeviceQuery = Code(30);
inline constexpr std::uint32_t kPciRegisterRead = Code(35);
inline constexpr std::uint32_t kPciRegisterWrite = Code(36);
inline constexpr std::uint32_t kInterruptEnable = Code(41);
inline constexpr std::uint32_t kInterruptDisable = Code(42);
inline constexpr std::uint32_t kNotificationRegister = Code(44);
inline constexpr std::uint32_t kNotificationCancel = Code(45);
inline constexpr std::uint32_t kDmaChannelOpen = Code(48);
inline constexpr std::uint32_t kDmaSetProperties = Code(50);
inline constexpr std::uint32_t kDmaControl = Code(51);
inline constexpr std::uint32_t kDmaStatus = Code(52);
inline constexpr std::uint32_t kDmaTransfer = Code(54);
inline constexpr std::uint32_t kDmaChannelClose = Code(55);

// ---- status codes written by the driver ----
inline constexpr std::uint32_t kSuccess = 512;         // also: DMA channel idle (status request)
inline constexpr std::uint32_t kFailed = 513;          // request failed; unknown request
inline constexpr std::uint32_t kNullParameter = 514;   // null host buffer
inline constexpr std::uint32_t kNoDevice = 518;        // device search: no such match here
inline constexpr std::uint32_t kInvalidAddress = 523;  // outside a region; unknown unmap
inline constexpr std::uint32_t kInvalidBar = 525;      // no such region
inline constexpr std::uint32_t kInvalidChannel = 535;  // DMA channel above 3
inline constexpr std::uint32_t kDmaInProgress = 538;   // channel busy (also its status)
inline constexpr std::uint32_t kInvalidAccess = 540;   // bad width, alignment or address mode
inline constexpr std::uint32_t kChannelClosed = 541;   // DMA channel not open
inline constexpr std::uint32_t kTransferRefused = 542; // injected fault: transfer refused
inline constexpr std::uint32_t kNotRegistered = 543;   // cancel of an unknown notification

// Driver interface version answered by default: 6.3.1.
inline constexpr std::uint32_t kVersionDefault = (6u << 16) | (3u << 8) | 1u;

} // namespace cardsim::drv

// The card objects: one object per card number opened by one process.
//
// CBaseCard runs the open and close protocol that every process shares for
// one card: a named card mutex serialises the opens and closes of all
// processes, a named shared block (stCardSharedInfo) counts the opens across
// processes, the process that creates the block brings the hardware up and
// the last process to close takes it down. CPlayCard adds the one-program
// rule (one playback owner and one CG drawer per card); CVx7000castCard
// builds and deletes the card's object graph around the protocol.
//
// A card object is opened at most once at a time: a second open of an open
// object is refused. A failed open undoes whatever it raised (local and
// shared counts, users, shared block, engine, PCI side, and the hardware
// when it was the last process), so the close that follows touches nothing
// of it. Operations return int 1 on success, 0 on failure, with the details
// in the log; they run on the host's thread that opens and closes the card.
#pragma once

#include "hardware/card/CardSharedInfo.h"

#include "os/handles.h"

#include <cstdint>
#include <string>

class ICardMainFunc;
class CBoardSupport;
class CDmaManager;

// Prefix of every named kernel object of this card model.
inline constexpr const char* kCardName = "TarnelVx7000cast";
// The card id the open protocol is handed for this card model.
inline constexpr std::uint32_t kCardId = 0x7A00;

// Open-mode bits beside the low byte.
inline constexpr std::uint32_t kOpenNoCard = 0x8000;     // no-card mode
inline constexpr std::uint32_t kOpenKeepRelays = 0x4000; // leave the bypass relays alone

// Name formats behind the card name.
inline constexpr const char* kCardMutexNameFormat = "CardBoardInfMutex%x";
inline constexpr const char* kCardMappingNameFormat = "CardFileMappingObject%d";

class CBaseCard {
public:
    // Stores the card number (0 to 15); touches no hardware and no named object.
    explicit CBaseCard(std::uint32_t uiCardNumber);
    virtual ~CBaseCard();
    CBaseCard(const CBaseCard&) = delete;
    CBaseCard& operator=(const CBaseCard&) = delete;

    virtual int Reserved0();
    virtual int Reserved1();

    // The open protocol for one open of this card object by this process.
    // uiCardId: the card model's id; uiMode: low byte 0 (owner with playback
    // and CG), 1 (owner, playback only), 2 (CG-only client), with the bits
    // kOpenNoCard and kOpenKeepRelays. The main function and the board
    // support are kept, not owned; the DMA manager is not used. Refused when
    // the object is open already.
    virtual int Open(std::uint32_t uiCardId, std::uint32_t uiMode, ICardMainFunc* pMainFunc,
                     CBoardSupport* pBoardSupport, CDmaManager* pDmaManager);
    // The close protocol: under the card mutex closes the engine, releases
    // the users, unmaps the shared block, uninitialises the board when no
    // process keeps the card open, closes the PCI side. Every step runs even
    // when an earlier one failed; the result is 0 when any failed. An object
    // that is not open (never opened, closed, or its open failed and was
    // undone) is left alone and 1 returned.
    virtual int Close();
    // Creates (this process is then the creator) or finds the shared block.
    virtual int CreateSharedInfo();
    // Maps the shared block, applies the one-program rule, opens the PCI
    // side, maps the BARs and reads the versions.
    virtual int ReadVersions();
    // The users of the one-program rule; the generic card has none.
    virtual int ReleaseUser();
    virtual int AddUser();
    virtual int CheckSingleUser();
    virtual void SetCardIndex(std::uint32_t uiCardNumber);

    // ---- state (read by tests and the levels above) ----
    std::uint32_t m_uiCardNumber;
    std::string m_strCardName;  // prefix of the card's named kernel objects
    std::uint32_t m_uiOpenMode; // the low byte of the host's open mode
    ICardMainFunc* m_pMainFunc; // the engine of the card, through the card open's interface
    CBoardSupport* m_pBoardSupport;
    std::uint32_t m_uiCardVersion;
    std::uint32_t m_uiBoardVersion;
    std::uint32_t m_uiFpgaVersion;
    std::uint32_t m_uiDriverVersion;
    std::uint32_t m_uiPciDeviceId;
    std::uint32_t m_uiHostChipset;
    std::string m_strMappingName;
    int m_bNoCard;
    int m_bKeepRelays;
    int m_bCreator;     // this process created the shared block
    int m_bFirstOpen;   // the current open is the first open of this object
    int m_bLastProcess; // set by close: no process keeps the card open
    int m_bLastClose;   // set by close: this object's last open closed
    os::HANDLE m_hMapping;
    stCardSharedInfo* m_pSharedInfo;
    std::string m_strMutexName;
    os::HANDLE m_hCardMutex;
    std::uint32_t m_uiLocalOpenCount;

private:
    bool LockCard();
    void UnlockCard();
    // Undoes, under the card mutex, what the current open raised; the close
    // and a failed open share it. bLocked: the mutex is held already.
    int TakeDown(bool bLocked);
    int FailOpen(bool bLocked);

    // What the current open has done, so that a take-down undoes exactly that.
    int m_bOpenCountRaised;
    int m_bUsersAdded;
    int m_bPciOpened;
    int m_bEngineStarted;
};

// The I/O-card level adds nothing.
class CIoCard : public CBaseCard {
public:
    explicit CIoCard(std::uint32_t uiCardNumber);
};

// The playout card: one program may own playback (modes 0 and 1) and one
// may draw the CG layer (modes 0 and 2); a CG-only client needs an owner.
class CPlayCard : public CIoCard {
public:
    explicit CPlayCard(std::uint32_t uiCardNumber);

    // Copies the shared counts, then refuses a second playback owner, a
    // second CG drawer, or a CG-only client without an owner, with a message
    // to the debugger output and the log. Modes above 2 pass.
    int CheckSingleUser() override;
    // Counts this process in the shared block (playback for modes 0 and 1,
    // CG for modes 0 and 2); ReleaseUser takes it out again.
    int AddUser() override;
    int ReleaseUser() override;

    std::uint32_t m_uiPlaybackUsers; // this process's copies of the shared counts
    std::uint32_t m_uiCgUsers;
};

// The one-program messages (UTF-8).
inline constexpr const char* kMessageSecondPlayback =
    "对不起，播出卡只能由 1 个程序使用！\n请检查是否有其他程序正在使用播出卡。";
inline constexpr const char* kMessageSecondCg =
    "对不起，播出卡字幕功能只能由 1 个程序使用！\n请检查是否有其他程序正在使用播出卡字幕功能。";
inline constexpr const char* kMessageNoOwner = "对不起，播出卡还没有初始化，无法使用字幕功能！";

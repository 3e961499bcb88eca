// Where card blocks live: named mappings of the OS layer, shared by every
// process that has the card open, or private memory for tests of the model.
#include "card_model.h"

#include "os/errors.h"
#include "os/handles.h"
#include "os/mapping.h"
#include "os/thread.h"

#include <sys/mman.h>

namespace cardsim::detail {

namespace {

// Waits until the creator has powered the card on. A creator that died half
// way leaves the block unusable for as long as someone holds it; give up then.
bool WaitReady(CardBlock* block) {
    for (int i = 0; i < 5000; ++i) {
        if (block->initState.load(std::memory_order_acquire) == kReady) {
            return block->magic == kBlockMagic && block->layoutVersion == kLayoutVersion &&
                   block->blockSize == kMappingSize;
        }
        os::Sleep(1);
    }
    return false;
}

class NamedAttachment final : public Attachment {
public:
    ~NamedAttachment() override {
        if (view_ != nullptr) {
            os::UnmapViewOfFile(view_);
        }
        if (mapping_ != nullptr) {
            os::CloseHandle(mapping_);
        }
    }
    os::HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
};

class PrivateAttachment final : public Attachment {
public:
    ~PrivateAttachment() override {
        if (base_ != nullptr) {
            ::munmap(base_, kMappingSize);
        }
    }
    void* base_ = nullptr;
};

} // namespace

std::unique_ptr<Attachment> AttachNamed(const SystemConfig& config, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= config.cards.size()) {
        return nullptr;
    }
    auto a = std::make_unique<NamedAttachment>();
    a->config = config.cards[static_cast<std::size_t>(index)];
    a->stateDir = config.stateDir;
    std::string name = CardBlockName(config, index);
    constexpr std::uint64_t size = kMappingSize;
    a->mapping_ = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE,
                                         static_cast<os::DWORD>(size >> 32),
                                         static_cast<os::DWORD>(size), name.c_str());
    if (a->mapping_ == nullptr) {
        return nullptr;
    }
    bool created = os::GetLastError() != os::ERROR_ALREADY_EXISTS;
    a->view_ = os::MapViewOfFile(a->mapping_, os::FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (a->view_ == nullptr) {
        return nullptr;
    }
    a->block = static_cast<CardBlock*>(a->view_);
    a->memory = static_cast<std::byte*>(a->view_) + kMemoryOffset;
    if (created) {
        std::uint32_t expected = kUninitialised;
        if (a->block->initState.compare_exchange_strong(expected, kInitialising)) {
            CardModel::PowerOn(*a, index);
            a->block->initState.store(kReady, std::memory_order_release);
            a->created = true;
        }
    }
    if (!WaitReady(a->block)) {
        return nullptr;
    }
    if (config.prefault) {
        // Pages another view already brought in keep their content; a kernel without the
        // advice leaves the view to fault in as it is used.
        ::madvise(a->view_, kMappingSize, MADV_POPULATE_WRITE);
    }
    return a;
}

std::unique_ptr<Attachment> AttachPrivate(const CardConfig& config) {
    auto a = std::make_unique<PrivateAttachment>();
    a->base_ =
        ::mmap(nullptr, kMappingSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (a->base_ == MAP_FAILED) {
        a->base_ = nullptr;
        return nullptr;
    }
    a->config = config;
    a->persistent = false;
    a->block = static_cast<CardBlock*>(a->base_);
    a->memory = static_cast<std::byte*>(a->base_) + kMemoryOffset;
    a->created = true;
    CardModel::PowerOn(*a, 0);
    a->block->initState.store(kReady);
    return a;
}

} // namespace cardsim::detail

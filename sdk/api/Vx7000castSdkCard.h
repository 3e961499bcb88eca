// The model card as the SDK library keeps it per card number: the hardware
// card object with the objects above the hardware, built here because only
// this layer knows the engine's and the SDK-API's classes.
#pragma once

#include "engine/MediaPlayerLink.h"
#include "hardware/card/Vx7000castCard.h"

#include <memory>

class CVx7000castMainFunc;
class CVx7000castSdkApi;

class CVx7000castSdkCard final : public CVx7000castCard {
public:
    explicit CVx7000castSdkCard(std::uint32_t uiCardNumber);
    // Deletes whatever the object still holds (after a failed close).
    ~CVx7000castSdkCard() override;

    // ---- above the hardware, owned; null while the card is closed ----
    std::unique_ptr<CVx7000castSdkApi> m_pSdkApi;
    std::unique_ptr<CVx7000castMainFunc> m_pCardMainFunc;
    // What makes the engine's play-channel controller: the media layer's (tests put fakes here
    // before the open).
    MediaPlayerFactory m_fnMediaPlayerFactory;

private:
    // The main function over the board support and the DMA manager, with this
    // family's buffer rings, then the SDK-API object over both.
    ICardMainFunc* BuildEngineObjects() override;
    void DeleteEngineObjects() override;
};

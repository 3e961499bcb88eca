// The sync source of the card.
#include "hardware/board/BoardSupport.h"

// The sync source is kept in the EEPROM store and routed through the FPGA;
// neither is offered yet, so there is no source to report or to apply.
int CBoardSupport::GetSyncSource(std::uint32_t* puiSource) {
    (void)puiSource;
    return 0;
}

int CBoardSupport::SetSyncSource(std::uint32_t uiSource) {
    (void)uiSource;
    return 0;
}

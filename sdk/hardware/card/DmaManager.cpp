#include "hardware/card/DmaManager.h"

CDmaManager::CDmaManager(CPciBridge* pPciBridge) : m_pPciBridge(pPciBridge) {}

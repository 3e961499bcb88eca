// The frame record that carries every picture and audio block through the
// playout engine, its queues and the exported frame functions. It is the
// record of the public C header, so that the engine, the exports and the
// plug-in modules share one definition (its layout is pinned there).
#pragma once

#include <Vx7000cast.h>

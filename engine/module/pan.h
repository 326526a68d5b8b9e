#pragma once
// Pan positions and the gains the mixer applies for them. Shared by the row pan command, the
// script pan command and the instrument trigger, which all set pan and gains together.

#include <cassert>
#include <cstdint>

#include "engine/module/channel.h"
#include "engine/waves/wave_bank.h"

namespace tickplay {

constexpr uint32_t kPanPositions = 256;  // pan positions 0 (hard left) .. 255 (hard right)

// Pan position named by a pan command's parameter: the parameter read as a signed byte, plus
// 128. 0x00 gives 128 (centre), 0x7F gives 255, 0x80 gives 0, 0xFF gives 127.
constexpr uint32_t panFromParam(uint32_t param) { return (param & 0xFFu) ^ 0x80u; }

// Points the channel at pan position p (0..255): pan and both gains. panBase is left alone.
inline void setChannelPan(Channel* ch, uint32_t p) {
    assert(p < kPanPositions);
    ch->pan = p;
    ch->gainLeft = static_cast<uint32_t>(panTables.panLeftTable[p]);
    ch->gainRight = static_cast<uint32_t>(panTables.panRightTable[p]);
}

}  // namespace tickplay

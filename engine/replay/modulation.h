#pragma once
// Square-width and filter modulation: the width or the filter position sweeps between the
// instrument's limits, turning round at each limit. The script switches them on and off.

namespace tickplay {
struct Channel;

// One frame of square-width modulation. Called only while the waveform is the square.
void stepSquareModulation(Channel* ch);

// One frame of filter modulation: up to five moves of the filter position, clamped to 1..63.
void stepFilterModulation(Channel* ch);

}  // namespace tickplay

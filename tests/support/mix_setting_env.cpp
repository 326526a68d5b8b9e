// Every test program honours TICKPLAY_MIX as the programs do: a test run under
// TICKPLAY_MIX=sse2 mixes on that path wherever a test does not pin one, and an unknown or
// unsupported name stops the program before any test runs.

#include "cli/mix_setting.h"

namespace {
const bool kMixSettingApplied = (tickplay::applyMixSetting("tickplay tests"), true);
}  // namespace

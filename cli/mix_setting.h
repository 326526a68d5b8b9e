#pragma once
// TICKPLAY_MIX, the diagnostic choice of mixing path that every program honours at start-up:
// auto (the default: the fastest this processor runs), scalar, sse2, avx2, avx512 or neon. An unknown
// name, or a path this processor cannot run, is one line on standard error and exit status 1,
// never a silent fall-back to another path. Header-only, so any program can call it.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/mixer/mix_path.h"

namespace tickplay {

inline void applyMixSetting(const char* program) {
    const char* setting = std::getenv(kMixPathVariable);
    const MixChoice choice = chooseMixPath(setting);
    if (choice == MixChoice::Chosen) return;
    if (choice == MixChoice::Unknown) {
        std::string names = "auto";
        for (const MixPath* path : mixPaths()) names += std::string(", ") + path->name;
        std::fprintf(stderr, "%s: %s=%s: no such mixing path (%s)\n", program, kMixPathVariable, setting,
                     names.c_str());
    } else {
        std::fprintf(stderr, "%s: %s=%s: this processor cannot run the %s mixing path\n", program, kMixPathVariable,
                     setting, setting);
    }
    std::exit(1);
}

}  // namespace tickplay

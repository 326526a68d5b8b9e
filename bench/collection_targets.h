#pragma once
// The targets of tickplay-render's collection mode (collection_targets.cpp), printed after the
// speed targets by the benchmark program's main.

namespace tickplay::bench {

void reportCollectionTargets();

}  // namespace tickplay::bench

#pragma once
// The library's side of the numbers in the header: the loader's reasons as tickplay_error codes.

#include "engine/module/song.h"
#include "tickplay/tickplay.h"

namespace tickplay::api {

// The code of a reason of the loader (None gives TICKPLAY_OK).
tickplay_error errorCode(LoadError reason);

}  // namespace tickplay::api

// Our own declarations of libasound against the library's headers, where they are installed:
// every function must have the same parameters and result (its enums taken as int) and every
// constant the same value, so the dlopen'ed calls match the library.

#include <type_traits>

#include <gtest/gtest.h>

#if __has_include(<alsa/asoundlib.h>)
#include <alsa/asoundlib.h>
#define TICKPLAY_HAVE_ALSA_HEADERS 1
#endif

#include "audio/alsa_api.h"

namespace tickplay {
namespace {

#ifdef TICKPLAY_HAVE_ALSA_HEADERS

// A parameter type as our declarations pass it: an enum as int, everything else unchanged.
template <class T>
struct Passed {
    using type = T;
};
template <class T>
requires std::is_enum_v<T>
struct Passed<T> {
    using type = int;
};

template <class Function>
struct AsDeclared;
template <class Result, class... Params>
struct AsDeclared<Result(Params...)> {
    using type = Result(typename Passed<Params>::type...);
};

#define TICKPLAY_CHECK_ALSA_FUNCTION(name, ourType)                                                    \
    static_assert(std::is_same_v<AsDeclared<std::remove_pointer_t<decltype(&::name)>>::type, ourType>, \
                  #name " is declared differently by the library's headers");
TICKPLAY_ALSA_FUNCTIONS(TICKPLAY_CHECK_ALSA_FUNCTION)
#undef TICKPLAY_CHECK_ALSA_FUNCTION

static_assert(alsa::kStreamPlayback == SND_PCM_STREAM_PLAYBACK);
static_assert(alsa::kAccessRwInterleaved == SND_PCM_ACCESS_RW_INTERLEAVED);
static_assert(alsa::kFormatS16Le == SND_PCM_FORMAT_S16_LE);
static_assert(alsa::kOpenNonblock == SND_PCM_NONBLOCK);
static_assert(sizeof(snd_pcm_stream_t) == sizeof(int) && sizeof(snd_pcm_access_t) == sizeof(int) &&
              sizeof(snd_pcm_format_t) == sizeof(int));

TEST(AlsaDeclarations, MatchTheLibraryHeaders) { SUCCEED() << "checked at compile time"; }

#else

TEST(AlsaDeclarations, MatchTheLibraryHeaders) {
    GTEST_SKIP() << "the ALSA headers (libasound2-dev) are not installed";
}

#endif

}  // namespace
}  // namespace tickplay

#pragma once
// The part of libasound's interface the ALSA backend uses, declared here so that the build needs
// no ALSA headers: the library is loaded at run time, and a machine without it simply has no
// sound device. AlsaDeclarations (tests/alsa_declarations_test.cpp) compiles these against the
// real headers where they are installed, so the two cannot drift apart.

extern "C" {
// The same opaque types and typedefs as the library's own headers, so both may be included.
typedef struct _snd_pcm snd_pcm_t;
typedef struct _snd_pcm_hw_params snd_pcm_hw_params_t;
typedef unsigned long snd_pcm_uframes_t;
typedef long snd_pcm_sframes_t;
typedef void (*snd_lib_error_handler_t)(const char* file, int line, const char* function, int err, const char* fmt,
                                        ...);
}

namespace tickplay::alsa {

constexpr const char* kLibraryName = "libasound.so.2";

// Enumerators of the library, passed as int (the enums' width on every ABI it supports).
constexpr int kStreamPlayback = 0;       // SND_PCM_STREAM_PLAYBACK
constexpr int kAccessRwInterleaved = 3;  // SND_PCM_ACCESS_RW_INTERLEAVED
constexpr int kFormatS16Le = 2;          // SND_PCM_FORMAT_S16_LE
constexpr int kOpenNonblock = 1;         // SND_PCM_NONBLOCK

// Every function the backend takes from the library: X(name, function type), enums as int.
#define TICKPLAY_ALSA_FUNCTIONS(X)                                                                             \
    X(snd_pcm_open, int(snd_pcm_t**, const char*, int, int))                                                   \
    X(snd_pcm_close, int(snd_pcm_t*))                                                                          \
    X(snd_pcm_nonblock, int(snd_pcm_t*, int))                                                                  \
    X(snd_pcm_hw_params_malloc, int(snd_pcm_hw_params_t**))                                                    \
    X(snd_pcm_hw_params_free, void(snd_pcm_hw_params_t*))                                                      \
    X(snd_pcm_hw_params_any, int(snd_pcm_t*, snd_pcm_hw_params_t*))                                            \
    X(snd_pcm_hw_params_set_access, int(snd_pcm_t*, snd_pcm_hw_params_t*, int))                                \
    X(snd_pcm_hw_params_set_format, int(snd_pcm_t*, snd_pcm_hw_params_t*, int))                                \
    X(snd_pcm_hw_params_set_channels, int(snd_pcm_t*, snd_pcm_hw_params_t*, unsigned int))                     \
    X(snd_pcm_hw_params_set_rate, int(snd_pcm_t*, snd_pcm_hw_params_t*, unsigned int, int))                    \
    X(snd_pcm_hw_params_set_period_size_near, int(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*, int*)) \
    X(snd_pcm_hw_params_set_buffer_size_near, int(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*))       \
    X(snd_pcm_hw_params, int(snd_pcm_t*, snd_pcm_hw_params_t*))                                                \
    X(snd_pcm_writei, snd_pcm_sframes_t(snd_pcm_t*, const void*, snd_pcm_uframes_t))                           \
    X(snd_pcm_wait, int(snd_pcm_t*, int))                                                                      \
    X(snd_pcm_recover, int(snd_pcm_t*, int, int))                                                              \
    X(snd_pcm_prepare, int(snd_pcm_t*))                                                                        \
    X(snd_pcm_drop, int(snd_pcm_t*))                                                                           \
    X(snd_pcm_drain, int(snd_pcm_t*))                                                                          \
    X(snd_pcm_pause, int(snd_pcm_t*, int))                                                                     \
    X(snd_lib_error_set_handler, int(snd_lib_error_handler_t))                                                 \
    X(snd_strerror, const char*(int))

template <class Function>
using Pointer = Function*;

// The library's functions, once loaded.
struct Library {
#define TICKPLAY_ALSA_MEMBER(name, type) Pointer<type> name = nullptr;
    TICKPLAY_ALSA_FUNCTIONS(TICKPLAY_ALSA_MEMBER)
#undef TICKPLAY_ALSA_MEMBER
};

}  // namespace tickplay::alsa

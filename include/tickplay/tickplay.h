/* tickplay: the replay engine as a C library.
 *
 * A module image is loaded into a tickplay_song, which renders the song as 44100 Hz 16-bit
 * stereo, exactly the stream the tickplay player sends to its sound device. The library does
 * no I/O: the image comes in as bytes and the frames go out into the caller's buffer.
 *
 *     const char* why = NULL;
 *     tickplay_song* song = tickplay_load(image, size, &why);
 *     if (song == NULL) { fprintf(stderr, "rejected: %s\n", why); return 1; }
 *     int16_t frames[2 * 1024];
 *     while (!tickplay_ended(song)) {
 *         tickplay_render(song, frames, 1024);
 *         ... 1024 frames, left sample first ...
 *     }
 *     tickplay_free(song);
 *
 * Threads: a tickplay_song is used by one thread at a time; different songs may be used on
 * different threads at once. The waveform tables every song reads are built by the first
 * tickplay_load, safely even when several threads load at the same time, and are read-only
 * afterwards. No function keeps state outside the songs and those tables.
 *
 * Every call but tickplay_free takes a song made by tickplay_load or tickplay_load_ex, never null.
 *
 * The header is C99 and C++ compatible. Every name it declares begins with tickplay_ or
 * TICKPLAY_, and the shared library (libtickplay.so.1, tickplay.dll) exports nothing else.
 */
#ifndef TICKPLAY_TICKPLAY_H
#define TICKPLAY_TICKPLAY_H

#include <stddef.h>
#include <stdint.h>

/* What the library exports. On Windows tickplay.dll is built with TICKPLAY_BUILDING_DLL and
 * exports exactly the functions marked so; a program that links its import library may define
 * TICKPLAY_DLL to call through the import table directly (without it the import library's
 * stubs do the same). A static library needs neither. Elsewhere the shared library gives
 * these functions default visibility and hides everything else. */
#if defined(_WIN32)
#if defined(TICKPLAY_BUILDING_DLL)
#define TICKPLAY_API __declspec(dllexport)
#elif defined(TICKPLAY_DLL)
#define TICKPLAY_API __declspec(dllimport)
#else
#define TICKPLAY_API
#endif
#elif defined(__GNUC__)
#define TICKPLAY_API __attribute__((visibility("default")))
#else
#define TICKPLAY_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define TICKPLAY_RATE         44100 /* output frames per second */
#define TICKPLAY_BLOCK_FRAMES 882   /* frames of one 1/50-second block, the unit the replay renders in */
#define TICKPLAY_MAX_CHANNELS 16    /* a module has 4..16 channels */
#define TICKPLAY_PEAK_FULL    8192  /* tickplay_peak of a full-scale wave at volume 64 */
#define TICKPLAY_WAVE_SAMPLES 640   /* samples in the loop a channel plays (tickplay_wave) */

/* A loaded module together with its playback state. Opaque; made by tickplay_load. */
typedef struct tickplay_song tickplay_song;

/* ---- The library's version, the reasons a load fails, as numbers ---- */

/* The version of this header. A new function raises the minor number, a change that breaks
 * programs built against an earlier header the major one (and the shared library's SONAME,
 * libtickplay.so.MAJOR). */
#define TICKPLAY_VERSION_MAJOR 1
#define TICKPLAY_VERSION_MINOR 1
#define TICKPLAY_VERSION_PATCH 0
/* The three as one number for comparisons: 10000 * major + 100 * minor + patch (1.1.0 is 10100). */
#define TICKPLAY_VERSION_NUMBER (TICKPLAY_VERSION_MAJOR * 10000 + TICKPLAY_VERSION_MINOR * 100 + TICKPLAY_VERSION_PATCH)

/* TICKPLAY_VERSION_NUMBER of the library the program runs with, which for a shared library may
 * be newer than the header it was compiled with. */
TICKPLAY_API unsigned tickplay_version(void);

/* Why tickplay_load_ex refused an image. The numbers are stable: a reason added later gets the
 * next free number, and no number is ever reused. */
typedef enum tickplay_error {
    TICKPLAY_OK = 0,                          /* no error: the image was loaded */
    TICKPLAY_ERROR_NOT_A_MODULE = 1,          /* no "HVL" magic at the start, or no image at all */
    TICKPLAY_ERROR_TOO_LARGE = 2,             /* larger than 4 GiB */
    TICKPLAY_ERROR_OUT_OF_MEMORY = 3,         /* memory is short */
    TICKPLAY_ERROR_TRUNCATED = 4,             /* a part of the image runs past its end */
    TICKPLAY_ERROR_TOO_MANY_POSITIONS = 5,    /* more than 1000 positions */
    TICKPLAY_ERROR_TRACK_TOO_LONG = 6,        /* more than 64 rows per track */
    TICKPLAY_ERROR_TOO_MANY_INSTRUMENTS = 7,  /* more than 64 instruments */
    TICKPLAY_ERROR_TOO_MANY_CHANNELS = 8,     /* more than 16 channels */
    TICKPLAY_ERROR_BAD_STEREO_SEPARATION = 9, /* stereo separation above 4 */
    TICKPLAY_ERROR_NO_POSITIONS = 10,         /* a position list of none */
    TICKPLAY_ERROR_ZERO_TRACK_LENGTH = 11,    /* tracks of 0 rows */
    TICKPLAY_ERROR_BAD_TRACK_NUMBER = 12,     /* a position names a track that is not stored */
    TICKPLAY_ERROR_BAD_SUBSONG_START = 13,    /* a subsong starts beyond the position list */
    TICKPLAY_ERROR_BAD_NOTE = 14,             /* a row note above 60 */
    TICKPLAY_ERROR_BAD_WAVE_LENGTH = 15,      /* an instrument wave length code above 5 */
    TICKPLAY_ERROR_BAD_SCRIPT_WAVEFORM = 16   /* a script waveform selector above 4 */
} tickplay_error;

/* The English text of a reason, the one tickplay_load gives for it ("truncated", "more than 16
 * channels", ...): static, valid for the life of the program. "no error" for TICKPLAY_OK,
 * "unknown error" for a number that names no reason. */
TICKPLAY_API const char* tickplay_error_text(tickplay_error code);

/* tickplay_load, with the reason of a refusal as a number as well: when the image is rejected
 * or memory is short it returns null and sets *code (when code is not null) to the reason and
 * *error (when error is not null) to tickplay_error_text of it; on success *code is TICKPLAY_OK
 * and *error null. */
TICKPLAY_API tickplay_song* tickplay_load_ex(const void* image, size_t size, tickplay_error* code, const char** error);

/* ---- Loading and rendering ---- */

/* Loads a module image of `size` bytes. The bytes are copied: the image may be released as
 * soon as this returns. The song is set to the start of subsong 0.
 * Returns null when the image is rejected or memory is short; then *error (when error is not
 * null) points at a static English text naming the reason ("truncated", "more than 16
 * channels", ...), which stays valid for the life of the program. */
TICKPLAY_API tickplay_song* tickplay_load(const void* image, size_t size, const char** error);

/* Releases the song. Null is ignored. */
TICKPLAY_API void tickplay_free(tickplay_song* song);

/* Writes the next `count` frames of the song into `frames`: 2 * count samples, interleaved,
 * left first. Piece by piece this is exactly the stream of 1/50-second blocks the player
 * plays (a block with four ticks ends in two silent frames), whatever the sizes of the
 * pieces asked for. The stream never runs dry: after its end the song goes on where the
 * replay continues (its restart position), so every call fills the whole buffer. Returns the
 * frames written, which is always count (0 for a count of 0): a caller may loop on it as on a
 * read, and tickplay_ended tells where the song ends. */
TICKPLAY_API size_t tickplay_render(tickplay_song* song, int16_t* frames, size_t count);

/* Nonzero once the song has reached its end and every frame of the block in which it did so
 * has been rendered: the player stops there. Cleared by tickplay_start_subsong, tickplay_jump
 * and tickplay_seek. */
TICKPLAY_API int tickplay_ended(const tickplay_song* song);

/* Starts subsong k (0 is the whole song) from its beginning; frames rendered but not yet
 * taken are dropped. Returns 1, or 0 leaving everything as it was when there is no
 * subsong k (k >= tickplay_subsongs). */
TICKPLAY_API int tickplay_start_subsong(tickplay_song* song, unsigned k);

/* ---- The module ---- */

/* The title, NUL-terminated (up to 128 bytes of text). */
TICKPLAY_API const char* tickplay_title(const tickplay_song* song);

/* Channels the module plays, 4..16. */
TICKPLAY_API unsigned tickplay_channels(const tickplay_song* song);

/* Entries in the position list, 1..1000. */
TICKPLAY_API unsigned tickplay_positions(const tickplay_song* song);

/* Subsongs, subsong 0 (the whole song) included: tickplay_start_subsong takes 0 .. this - 1. */
TICKPLAY_API unsigned tickplay_subsongs(const tickplay_song* song);

/* Instruments, 0..64; they are numbered 1 .. this. */
TICKPLAY_API unsigned tickplay_instruments(const tickplay_song* song);

/* The name of instrument i (1 .. tickplay_instruments), NUL-terminated (up to 128 bytes of
 * text); null for any other number. */
TICKPLAY_API const char* tickplay_instrument_name(const tickplay_song* song, unsigned i);

/* ---- Where the replay is ---- */

/* The position, row and tempo (ticks per row, 0 = stopped) the replay has reached with the
 * last block it rendered. */
TICKPLAY_API unsigned tickplay_position(const tickplay_song* song);
TICKPLAY_API unsigned tickplay_row(const tickplay_song* song);
TICKPLAY_API unsigned tickplay_tempo(const tickplay_song* song);

/* Continues the song at row 0 of `position` from the next frame on, the sounding notes going
 * on as they are; frames rendered but not yet taken are dropped. The song time (tickplay_frame)
 * is then the time at which the subsong first reaches that position (tickplay_position_time),
 * or, for a position the subsong never reaches before its end, runs on from where it was.
 * Returns 1, or 0 leaving everything as it was when there is no such position
 * (position >= tickplay_positions). */
TICKPLAY_API int tickplay_jump(tickplay_song* song, unsigned position);

/* ---- Time in the song ---- */

/* The song time: the frame of the subsong the next tickplay_render begins with, 0 at its start
 * (tickplay_load, tickplay_start_subsong). Every frame rendered adds one; tickplay_seek sets it,
 * and tickplay_jump as said there. Past the end it goes on counting the stream. */
TICKPLAY_API uint64_t tickplay_frame(const tickplay_song* song);

/* Goes to frame `frame` of the subsong being played (the one started last; frame 0 is its
 * start): the frames rendered from then on are exactly those the subsong renders from that frame
 * on when played from its start, whatever frame it is (the two silent frames that end a block of
 * four ticks included). Forward from where the song is, it skips through the song; backwards, or
 * after a tickplay_jump, it starts the subsong anew and skips from there. A skip runs the replay
 * without mixing, several times as fast as rendering. Frames rendered but not yet taken are
 * dropped; mutes and peak metering stay; tickplay_ended is cleared. Returns 1, or 0 leaving
 * everything as it was when `frame` is at or after the end of the subsong (frame >=
 * tickplay_length) or memory is short. */
TICKPLAY_API int tickplay_seek(tickplay_song* song, uint64_t frame);

#define TICKPLAY_NOT_REACHED UINT64_MAX /* tickplay_position_time of a position never played */

/* The song time at which the subsong being played first plays a row of `position`: a frame of
 * it from its start (as tickplay_frame counts), for a seek bar's marks and the clock after
 * tickplay_jump. TICKPLAY_NOT_REACHED for a position the subsong does not play before its end,
 * for a number >= tickplay_positions, and when memory is short. The first call for a subsong
 * plays it through without mixing, as tickplay_length does; later calls only look it up. */
TICKPLAY_API uint64_t tickplay_position_time(tickplay_song* song, unsigned position);

/* ---- The pattern data ---- */

/* Rows of every track, 1..64: a position plays rows 0 .. this - 1 (unless a row command moves
 * on early). */
TICKPLAY_API unsigned tickplay_rows(const tickplay_song* song);

/* What one channel plays on one row of one position, as numbers. */
typedef struct tickplay_cell {
    int note;            /* the row's note plus the position's transpose for the channel: 1..60 in
                            tune (C-1 .. B-5), -127..187 at worst (the replay plays a note
                            outside 1..60 at the edge of its range); 0 when row_note is 0 */
    unsigned row_note;   /* the note the row holds, before the transpose: 0 = none, 1..60 */
    int transpose;       /* the position's transpose for the channel, -128..127 */
    unsigned track;      /* the track the position gives the channel, 0..255 */
    unsigned instrument; /* 0 = none, 1..255 (a number above tickplay_instruments triggers nothing) */
    unsigned command;    /* first row command, 0x0..0xF */
    unsigned param;      /* its parameter, 0x00..0xFF */
    unsigned command2;   /* second row command, 0x0..0xF */
    unsigned param2;     /* its parameter, 0x00..0xFF */
} tickplay_cell;

/* Fills *cell with channel c's cell on `row` of `position`. Returns 1, or 0 leaving *cell as it
 * was when position >= tickplay_positions, row >= tickplay_rows or c >= tickplay_channels. */
TICKPLAY_API int tickplay_cell_at(const tickplay_song* song, unsigned position, unsigned row, unsigned c,
                                  tickplay_cell* cell);

#define TICKPLAY_CELL_TEXT 15 /* bytes tickplay_cell_text writes: 14 characters and a NUL */

/* The cell as trackers show it, the same text in every program: the note (C-1 .. B-5, sharps
 * as C#3; "---" none, "???" a transposed note outside 1..60), the instrument in two decimal
 * digits ("00" none, "??" above 99), and each command as a hex digit followed by its parameter
 * in two: "C-3 01 A0F 000". An empty cell is "--- 00 000 000". Writes TICKPLAY_CELL_TEXT bytes. */
TICKPLAY_API void tickplay_cell_text(const tickplay_cell* cell, char* text);

/* ---- Listening to channels ---- */

/* Mutes channel c (0..15) when `muted` is nonzero, unmutes it otherwise. A muted channel is
 * silent in the mix while its replay runs on, so unmuting it continues exactly as if it had
 * never been muted. Other channel numbers are ignored. Mutes stay through subsong starts. */
TICKPLAY_API void tickplay_mute(tickplay_song* song, unsigned c, int muted);

/* Nonzero when channel c is muted; 0 for any number outside 0..15. */
TICKPLAY_API int tickplay_muted(const tickplay_song* song, unsigned c);

/* Turns the measuring of channel peaks on (nonzero) or off. It is off after loading: it costs
 * the mixer 5 to 40 % of its speed, depending on the mixing path. It changes no sample. */
TICKPLAY_API void tickplay_meter_peaks(tickplay_song* song, int on);

/* Channel c's peak in the block the replay rendered last: the largest wave sample times
 * volume it added to the mix, before pan and master gain, 0..32640; a full-scale wave at
 * volume 64 reads TICKPLAY_PEAK_FULL. 0 for a silent or muted channel, for a number outside
 * 0..15 and while peaks are not measured. */
TICKPLAY_API unsigned tickplay_peak(const tickplay_song* song, unsigned c);

/* The wave channel c is playing: the TICKPLAY_WAVE_SAMPLES signed 8-bit samples of the loop
 * the mixer reads round and round at the note's pitch (a short wave repeated to fill it, or
 * noise), as the block the replay rendered last left it. For drawing the channel; the samples
 * change as the song plays, muted or not. Null for a number outside 0 .. tickplay_channels - 1. */
TICKPLAY_API const int8_t* tickplay_wave(const tickplay_song* song, unsigned c);

/* ---- Length ---- */

/* The length of subsong k: the frames from its start up to and including the 1/50-second
 * block in which it reaches its end, found by playing it through without mixing on a copy of
 * the song (the song in hand is not disturbed; some ten thousand times faster than real time,
 * several times as fast as rendering). Counting stops
 * at max_frames. Returns 0 when there is no subsong k, when it does not end within
 * max_frames, or when memory is short. */
TICKPLAY_API uint64_t tickplay_length(const tickplay_song* song, unsigned k, uint64_t max_frames);

/* The frames the tickplay player plays, and tickplay-render writes, of subsong k played
 * `loops` times (1 = once through): every 1/50-second block up to and including the one in
 * which the subsong reaches its end for the loops-th time, and never fewer than eight blocks
 * (the player always plays its first eight). Counted as tickplay_length counts. Returns 0 when
 * loops is 0, when there is no subsong k, when the output does not end within max_frames, or
 * when memory is short. */
TICKPLAY_API uint64_t tickplay_played_length(const tickplay_song* song, unsigned k, unsigned loops,
                                             uint64_t max_frames);

#ifdef __cplusplus
}
#endif

#endif /* TICKPLAY_TICKPLAY_H */

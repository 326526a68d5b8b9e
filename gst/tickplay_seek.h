/* Seeking in a song for the element: exact to the frame, through tickplay_seek where the
 * library has it (TICKPLAY_HAS_SEEK, set by the build when tickplay.h declares tickplay_seek and
 * tickplay_frame). A library without it still seeks exactly, only more slowly: the subsong is
 * started again and rendered up to the frame, which the stream then continues from. */
#ifndef TICKPLAY_GST_TICKPLAY_SEEK_H
#define TICKPLAY_GST_TICKPLAY_SEEK_H

#include <glib.h>

#include "tickplay/tickplay.h"

/* Moves `song`, which plays subsong `subsong`, to `frame` frames after the subsong's start.
 * TRUE, or FALSE with *why (g_free it) when the library refuses; the caller has checked that
 * the frame is not past the subsong's end. */
static inline gboolean tickplay_gst_seek(tickplay_song* song, unsigned subsong, guint64 frame, gchar** why) {
#ifdef TICKPLAY_HAS_SEEK
    (void)subsong;
    if (tickplay_seek(song, frame) != 0) return TRUE;
    *why = g_strdup_printf("the library refused frame %" G_GUINT64_FORMAT, frame);
    return FALSE;
#else
    enum { kScratchFrames = 8192 };
    int16_t* scratch; /* the frames before `frame`, rendered and dropped */
    if (!tickplay_start_subsong(song, subsong)) {
        *why = g_strdup_printf("no subsong %u", subsong);
        return FALSE;
    }
    scratch = g_new(int16_t, 2 * kScratchFrames);
    while (frame > 0) {
        const size_t n = frame < kScratchFrames ? (size_t)frame : kScratchFrames;
        tickplay_render(song, scratch, n);
        frame -= n;
    }
    g_free(scratch);
    return TRUE;
#endif
}

/* The frame the song is at, counted from the subsong's start: the library's count where it
 * keeps one, `expected` (where the last seek went) otherwise. */
static inline guint64 tickplay_gst_frame(const tickplay_song* song, guint64 expected) {
#ifdef TICKPLAY_HAS_SEEK
    (void)expected;
    return tickplay_frame(song);
#else
    (void)song;
    return expected;
#endif
}

#endif /* TICKPLAY_GST_TICKPLAY_SEEK_H */

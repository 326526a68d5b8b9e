/* Seeking in a song for the element, exact to the frame, through the library's tickplay_seek.
 * The element plays what tickplay-render writes: at least eight blocks, so a song shorter than
 * that goes on past its own end, where the library seeks no further; such a frame (and the end
 * of the stream itself) is reached from the song's last frame by rendering on, which is exact
 * as well: the stream never runs dry. */
#ifndef TICKPLAY_GST_TICKPLAY_SEEK_H
#define TICKPLAY_GST_TICKPLAY_SEEK_H

#include <glib.h>

#include "tickplay/tickplay.h"

/* Moves `song`, which plays subsong `subsong`, to `frame` frames after the subsong's start.
 * TRUE, or FALSE with *why (g_free it) when the library refuses; the caller has checked that
 * the frame is not past the end of the element's stream. */
static inline gboolean tickplay_gst_seek(tickplay_song* song, unsigned subsong, guint64 frame, gchar** why) {
    enum { kScratchFrames = 8192 };
    const guint64 own = tickplay_length(song, subsong, G_MAXUINT64); /* the song's own end */
    const guint64 from = own == 0 || frame < own ? frame : own - 1;
    int16_t* scratch; /* the frames between `from` and `frame`, rendered and dropped */
    guint64 left = frame - from;
    if (tickplay_seek(song, from) == 0) {
        *why = g_strdup_printf("the library refused frame %" G_GUINT64_FORMAT, from);
        return FALSE;
    }
    scratch = g_new(int16_t, 2 * kScratchFrames);
    while (left > 0) {
        const size_t n = left < kScratchFrames ? (size_t)left : kScratchFrames;
        tickplay_render(song, scratch, n);
        left -= n;
    }
    g_free(scratch);
    return TRUE;
}

#endif /* TICKPLAY_GST_TICKPLAY_SEEK_H */

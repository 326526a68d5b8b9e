/* The tickplay GStreamer plugin: a typefinder for module images and the tickplaydec element. */
#include <gst/gst.h>
#include <string.h>

#include "gst/tickplay_decoder.h"
#include "tickplay/tickplay.h"

enum { kHeaderBytes = 16 };

/* A module image begins with "HVL" and a 16-byte header. The header's fields that the loader
 * bounds (channels 4..16, positions 1..1000, 1..64 rows per track, stereo separation 0..4)
 * make it likely; the magic alone, possible, so that a damaged image still reaches the decoder
 * and is refused with its reason. */
static void find_module(GstTypeFind* find, gpointer caps) {
    const guint8* header = gst_type_find_peek(find, 0, kHeaderBytes);
    const guint8* magic = header != NULL ? header : gst_type_find_peek(find, 0, 3);
    guint channels, positions, track_length;
    if (magic == NULL || memcmp(magic, "HVL", 3) != 0) return;
    if (header == NULL) {
        gst_type_find_suggest(find, GST_TYPE_FIND_POSSIBLE, caps);
        return;
    }
    channels = (header[8] >> 2) + 4u;
    positions = ((header[6] & 0x0Fu) << 8) | header[7];
    track_length = header[10];
    if (channels <= TICKPLAY_MAX_CHANNELS && positions >= 1 && positions <= 1000 && track_length >= 1 &&
        track_length <= 64 && header[15] <= 4) {
        gst_type_find_suggest(find, GST_TYPE_FIND_LIKELY, caps);
    } else {
        gst_type_find_suggest(find, GST_TYPE_FIND_POSSIBLE, caps);
    }
}

static gboolean plugin_init(GstPlugin* plugin) {
    GstCaps* caps = gst_caps_new_empty_simple(TICKPLAY_MODULE_CAPS);
    const gboolean found = gst_type_find_register(plugin, "tickplay_module", GST_RANK_PRIMARY, find_module, "hvl", caps,
                                                  gst_caps_ref(caps), (GDestroyNotify)gst_caps_unref);
    gst_caps_unref(caps);
    return found && gst_tickplay_dec_register(plugin);
}

#define PACKAGE "tickplay"
/* GStreamer's macro leaves the descriptor's reserved fields to their zero default. */
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tickplay,
                  "Plays HVL tracker module images with the tickplay engine", plugin_init, TICKPLAY_PLUGIN_VERSION,
                  TICKPLAY_PLUGIN_LICENSE, "tickplay", "tickplay")

/* tickplaydec: the GStreamer element that turns a whole module image into the song's sound,
 * 44100 Hz 16-bit stereo, through the C library (tickplay/tickplay.h). */
#ifndef TICKPLAY_GST_TICKPLAY_DECODER_H
#define TICKPLAY_GST_TICKPLAY_DECODER_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_TICKPLAY_DEC (gst_tickplay_dec_get_type())
G_DECLARE_FINAL_TYPE(GstTickplayDec, gst_tickplay_dec, GST, TICKPLAY_DEC, GstElement)

/* The caps of a module image, as the typefinder names it. */
#define TICKPLAY_MODULE_CAPS "audio/x-hvl"

gboolean gst_tickplay_dec_register(GstPlugin* plugin);

G_END_DECLS

#endif /* TICKPLAY_GST_TICKPLAY_DECODER_H */

/* tickplaydec: takes a whole module image from upstream, loads it with the C library and
 * pushes the song as audio/x-raw S16LE, 44100 Hz, stereo from a task of its own.
 *
 * The image arrives in push mode, in any pieces; it is complete at upstream's EOS. Then the
 * song is loaded (a refused image is an element error naming the reason), the subsong of the
 * "subsong" property is started, and the task pushes the frames the tickplay player plays of
 * it: every 1/50-second block up to and including the one in which it ends, and at least
 * eight, exactly what tickplay-render writes. The duration is that count; a song that does not
 * end within an hour has no duration and plays until the library says it has ended.
 *
 * Seeks are in time, exact to the frame: a seek to t goes on with frame ceil(t * 44100 / 1 s),
 * the first frame whose time is t or later, and what follows is the subsong's own stream from
 * there. Buffers carry their frame numbers as offsets. */
#include "gst/tickplay_decoder.h"

#include <gst/base/gstadapter.h>
#include <string.h>

#include "gst/tickplay_seek.h"
#include "tickplay/tickplay.h"

GST_DEBUG_CATEGORY_STATIC(tickplay_dec_debug);
#define GST_CAT_DEFAULT tickplay_dec_debug

enum {
    kMaxImageBytes = 1 << 20,  /* far beyond any image the format can describe (the programs' limit) */
    kBufferFrames = 4410,      /* frames per pushed buffer: 0.1 s */
    kBytesPerFrame = 4,        /* two 16-bit samples */
    kMaxCountedSeconds = 3600, /* a longer song counts as of unknown length, as in the programs */
    kBlockFrames = TICKPLAY_BLOCK_FRAMES
};

struct _GstTickplayDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;

    /* Under the object lock, for the queries and the seeks of other threads. */
    guint subsong;        /* the "subsong" property: 0 (the whole song) .. subsongs - 1 */
    guint subsongs;       /* of the loaded song, 0 before one is loaded */
    gboolean loaded;      /* the song is loaded and its task started */
    guint64 known_length; /* `length` once loaded */

    /* The image as it arrives, on the sink pad's streaming thread. */
    GstAdapter* image;

    /* The song and its stream, under the source pad's stream lock once the task runs. */
    tickplay_song* song;   /* null until the image is loaded */
    guint playing;         /* the subsong it plays */
    guint64 length;        /* frames the subsong plays, 0 = not known (it ends when the library says so) */
    guint64 frame;         /* the next frame to push, counted from the subsong's start */
    guint64 stop_frame;    /* the frame before which the stream stops: the length or a seek's stop */
    GstSegment segment;    /* TIME */
    gboolean send_segment; /* push `segment` before the next buffer */
    gboolean discont;      /* the next buffer follows a seek */
    GstTagList* tags;      /* pushed once, after the first segment; null once sent */
};

G_DEFINE_TYPE(GstTickplayDec, gst_tickplay_dec, GST_TYPE_ELEMENT)

enum { PROP_0, PROP_SUBSONG, PROP_SUBSONGS };

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(TICKPLAY_MODULE_CAPS));

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                                            "rate = (int) 44100, channels = (int) 2, channel-mask = (bitmask) 0x3"));

/* ---- Frames and time ---- */

static GstClockTime frames_to_time(guint64 frames) {
    return gst_util_uint64_scale_int(frames, GST_SECOND, TICKPLAY_RATE);
}

/* The first frame whose time is `time` or later: frames_to_time and this undo each other. */
static guint64 time_to_frame(GstClockTime time) {
    return gst_util_uint64_scale_int_ceil(time, TICKPLAY_RATE, GST_SECOND);
}

/* ---- The title as a tag ---- */

/* The title as UTF-8 for a tag: kept when it is UTF-8 already, read as Latin-1 otherwise (the
 * bytes of an image are 8-bit text of no stated encoding), control characters replaced by
 * U+FFFD so that no tool prints them raw. Null for an empty title. Freed with g_free. */
static gchar* title_text(const char* raw) {
    gchar* utf8 =
        g_utf8_validate(raw, -1, NULL) ? g_strdup(raw) : g_convert(raw, -1, "UTF-8", "ISO-8859-1", NULL, NULL, NULL);
    GString* text;
    const gchar* p;
    if (utf8 == NULL) return NULL;
    text = g_string_new(NULL);
    for (p = utf8; *p != '\0'; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        g_string_append_unichar(text, g_unichar_iscntrl(c) ? 0xFFFD : c);
    }
    g_free(utf8);
    g_strstrip(text->str);
    if (text->str[0] == '\0') {
        g_string_free(text, TRUE);
        return NULL;
    }
    return g_string_free(text, FALSE);
}

static GstTagList* song_tags(const tickplay_song* song) {
    GstTagList* tags = gst_tag_list_new(GST_TAG_AUDIO_CODEC, "HVL tracker module", NULL);
    gchar* title = title_text(tickplay_title(song));
    if (title != NULL) gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, NULL);
    g_free(title);
    return tags;
}

/* ---- Loading ---- */

static void forget_song(GstTickplayDec* dec) {
    tickplay_free(dec->song);
    dec->song = NULL;
    dec->length = 0;
    dec->frame = 0;
    dec->stop_frame = 0;
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);
    dec->send_segment = TRUE;
    dec->discont = TRUE;
    g_clear_pointer(&dec->tags, gst_tag_list_unref);
    GST_OBJECT_LOCK(dec);
    dec->subsongs = 0;
    dec->loaded = FALSE;
    dec->known_length = 0;
    GST_OBJECT_UNLOCK(dec);
}

static void src_loop(gpointer user_data);

/* The whole image is in: loads it, starts the subsong and the task. FALSE, with an element
 * error posted that names the reason, when the image is refused. */
static gboolean load_song(GstTickplayDec* dec) {
    const gsize size = gst_adapter_available(dec->image);
    gconstpointer image;
    tickplay_error code = TICKPLAY_OK;
    const char* reason = NULL;
    guint subsong;
    GstCaps* caps;

    if (size == 0) {
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("The module image is empty."), (NULL));
        return FALSE;
    }
    image = gst_adapter_map(dec->image, size); /* the library takes a copy */
    dec->song = image != NULL ? tickplay_load_ex(image, size, &code, &reason) : NULL;
    if (image == NULL) reason = tickplay_error_text(TICKPLAY_ERROR_OUT_OF_MEMORY);
    if (image != NULL) gst_adapter_unmap(dec->image);
    gst_adapter_clear(dec->image);
    if (dec->song == NULL) {
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("The module image was refused: %s.", reason),
                          ("tickplay_load_ex gave error %d for %" G_GSIZE_FORMAT " bytes", (int)code, size));
        return FALSE;
    }

    GST_OBJECT_LOCK(dec);
    subsong = dec->subsong;
    GST_OBJECT_UNLOCK(dec);
    if (!tickplay_start_subsong(dec->song, subsong)) {
        GST_ELEMENT_ERROR(dec, RESOURCE, SETTINGS, ("The module has no subsong %u.", subsong),
                          ("its subsongs are 0 to %u", tickplay_subsongs(dec->song) - 1));
        forget_song(dec);
        return FALSE;
    }
    dec->playing = subsong;
    dec->length = tickplay_played_length(dec->song, subsong, 1, (guint64)kMaxCountedSeconds * TICKPLAY_RATE);
    dec->frame = 0;
    dec->stop_frame = dec->length != 0 ? dec->length : G_MAXUINT64;
    dec->tags = song_tags(dec->song);
    GST_INFO_OBJECT(dec, "loaded %" G_GSIZE_FORMAT " bytes, subsong %u of %u, %" G_GUINT64_FORMAT " frames", size,
                    subsong, tickplay_subsongs(dec->song), dec->length);

    caps = gst_pad_get_pad_template_caps(dec->srcpad);
    gst_pad_push_event(dec->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    GST_OBJECT_LOCK(dec);
    dec->subsongs = tickplay_subsongs(dec->song);
    dec->known_length = dec->length;
    dec->loaded = TRUE;
    GST_OBJECT_UNLOCK(dec);
    gst_element_post_message(GST_ELEMENT(dec), gst_message_new_duration_changed(GST_OBJECT(dec)));
    return gst_pad_start_task(dec->srcpad, src_loop, dec, NULL);
}

/* ---- The stream ---- */

/* Renders up to `count` frames into `samples`. With the length not known the stream ends
 * where the library sees the song's end, at a block boundary: the frames are rendered up to
 * block boundaries, and fewer than count come back once it has ended. */
static guint64 render_frames(GstTickplayDec* dec, int16_t* samples, guint64 count) {
    guint64 done = 0;
    if (dec->length != 0) {
        tickplay_render(dec->song, samples, count);
        return count;
    }
    while (done < count && !tickplay_ended(dec->song)) {
        const guint64 to_boundary = kBlockFrames - (dec->frame + done) % kBlockFrames;
        const guint64 n = MIN(to_boundary, count - done);
        tickplay_render(dec->song, samples + 2 * done, n);
        done += n;
    }
    return done;
}

/* The end of what was asked for: EOS, or the end of a segment seek. */
static void push_end(GstTickplayDec* dec) {
    if (dec->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
        const GstClockTime end = frames_to_time(dec->frame);
        gst_element_post_message(GST_ELEMENT(dec),
                                 gst_message_new_segment_done(GST_OBJECT(dec), GST_FORMAT_TIME, (gint64)end));
        gst_pad_push_event(dec->srcpad, gst_event_new_segment_done(GST_FORMAT_TIME, (gint64)end));
    } else {
        gst_pad_push_event(dec->srcpad, gst_event_new_eos());
    }
}

static void src_loop(gpointer user_data) {
    GstTickplayDec* dec = GST_TICKPLAY_DEC(user_data);
    GstBuffer* buffer;
    GstMapInfo map;
    guint64 wanted, frames;
    GstFlowReturn flow;

    if (dec->send_segment) {
        dec->send_segment = FALSE;
        gst_pad_push_event(dec->srcpad, gst_event_new_segment(&dec->segment));
    }
    if (dec->tags != NULL) {
        gst_pad_push_event(dec->srcpad, gst_event_new_tag(dec->tags));
        dec->tags = NULL; /* the event took it */
    }
    wanted = dec->frame < dec->stop_frame ? MIN((guint64)kBufferFrames, dec->stop_frame - dec->frame) : 0;
    if (wanted == 0 || (dec->length == 0 && tickplay_ended(dec->song))) {
        gst_pad_pause_task(dec->srcpad);
        push_end(dec);
        return;
    }

    buffer = gst_buffer_new_allocate(NULL, wanted * kBytesPerFrame, NULL);
    if (buffer == NULL || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        if (buffer != NULL) gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(dec, RESOURCE, FAILED, ("Out of memory."), (NULL));
        gst_pad_pause_task(dec->srcpad);
        gst_pad_push_event(dec->srcpad, gst_event_new_eos());
        return;
    }
    frames = render_frames(dec, (int16_t*)map.data, wanted);
#if G_BYTE_ORDER == G_BIG_ENDIAN
    {
        guint16* sample = (guint16*)map.data;
        guint64 i;
        for (i = 0; i < 2 * frames; ++i) sample[i] = GUINT16_TO_LE(sample[i]);
    }
#endif
    gst_buffer_unmap(buffer, &map);
    if (frames == 0) { /* the library saw the end right at a block boundary */
        gst_buffer_unref(buffer);
        gst_pad_pause_task(dec->srcpad);
        push_end(dec);
        return;
    }
    gst_buffer_set_size(buffer, (gssize)(frames * kBytesPerFrame));
    GST_BUFFER_PTS(buffer) = frames_to_time(dec->frame);
    GST_BUFFER_DURATION(buffer) = frames_to_time(dec->frame + frames) - GST_BUFFER_PTS(buffer);
    GST_BUFFER_OFFSET(buffer) = dec->frame;
    GST_BUFFER_OFFSET_END(buffer) = dec->frame + frames;
    if (dec->discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        dec->discont = FALSE;
    }
    dec->frame += frames;
    dec->segment.position = frames_to_time(dec->frame);

    flow = gst_pad_push(dec->srcpad, buffer);
    if (flow != GST_FLOW_OK) {
        GST_DEBUG_OBJECT(dec, "pausing the task: %s", gst_flow_get_name(flow));
        gst_pad_pause_task(dec->srcpad);
        if (flow == GST_FLOW_EOS) {
            push_end(dec);
        } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
            GST_ELEMENT_FLOW_ERROR(dec, flow);
            gst_pad_push_event(dec->srcpad, gst_event_new_eos());
        }
    }
}

/* ---- Seeking ---- */

static gboolean handle_seek(GstTickplayDec* dec, GstEvent* event) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    guint64 target, stop_frame, length;
    gboolean flush, update, sought;
    gchar* why = NULL;

    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format != GST_FORMAT_TIME || rate != 1.0 || start_type != GST_SEEK_TYPE_SET || start < 0 ||
        stop_type == GST_SEEK_TYPE_END) {
        GST_DEBUG_OBJECT(dec, "refusing a seek that is not forward playback to a time");
        return FALSE;
    }

    GST_OBJECT_LOCK(dec);
    length = dec->known_length;
    sought = dec->loaded;
    GST_OBJECT_UNLOCK(dec);
    if (!sought) {
        GST_DEBUG_OBJECT(dec, "no song loaded yet to seek in");
        return FALSE;
    }
    target = time_to_frame((GstClockTime)start);
    stop_frame = length != 0 ? length : G_MAXUINT64;
    if (stop_type == GST_SEEK_TYPE_SET && stop >= 0) stop_frame = MIN(stop_frame, time_to_frame((GstClockTime)stop));
    if ((length != 0 && target > length) || target > stop_frame) {
        GST_WARNING_OBJECT(dec, "seek to frame %" G_GUINT64_FORMAT " is past the end (%" G_GUINT64_FORMAT " frames)",
                           target, length);
        return FALSE;
    }

    flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush) {
        gst_pad_push_event(dec->srcpad, gst_event_new_flush_start());
    } else {
        gst_pad_pause_task(dec->srcpad);
    }
    GST_PAD_STREAM_LOCK(dec->srcpad);

    sought = tickplay_gst_seek(dec->song, dec->playing, target, &why);
    if (sought) {
        dec->frame = tickplay_frame(dec->song);
        dec->stop_frame = stop_frame;
        gst_segment_do_seek(&dec->segment, rate, format, flags, start_type, (guint64)start, stop_type, (guint64)stop,
                            &update);
        dec->segment.position = frames_to_time(dec->frame);
        dec->send_segment = TRUE;
        dec->discont = TRUE;
        GST_DEBUG_OBJECT(dec, "sought to frame %" G_GUINT64_FORMAT, dec->frame);
        if (flags & GST_SEEK_FLAG_SEGMENT) {
            gst_element_post_message(GST_ELEMENT(dec),
                                     gst_message_new_segment_start(GST_OBJECT(dec), GST_FORMAT_TIME, start));
        }
    } else {
        GST_WARNING_OBJECT(dec, "seek to frame %" G_GUINT64_FORMAT " failed: %s", target, why);
        g_free(why);
        if (flush) { /* the flush took the segment downstream: the stream goes on where it was, in a new one */
            dec->send_segment = TRUE;
            dec->discont = TRUE;
        }
    }
    if (flush) gst_pad_push_event(dec->srcpad, gst_event_new_flush_stop(TRUE));
    gst_pad_start_task(dec->srcpad, src_loop, dec, NULL);
    GST_PAD_STREAM_UNLOCK(dec->srcpad);
    return sought;
}

/* ---- Pads ---- */

static GstFlowReturn sink_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    GstTickplayDec* dec = GST_TICKPLAY_DEC(parent);
    (void)pad;
    if (dec->song != NULL) { /* the image was complete */
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    if (gst_adapter_available(dec->image) + gst_buffer_get_size(buffer) > kMaxImageBytes) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("Not a module image: larger than %d bytes.", kMaxImageBytes), (NULL));
        return GST_FLOW_ERROR;
    }
    gst_adapter_push(dec->image, buffer);
    return GST_FLOW_OK;
}

static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstTickplayDec* dec = GST_TICKPLAY_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_EOS:
            gst_event_unref(event);
            if (dec->song != NULL) return TRUE;
            return load_song(dec);
        case GST_EVENT_CAPS:    /* the image's caps; the source pad has its own */
        case GST_EVENT_SEGMENT: /* in bytes of the image; the source pad's are in time */
        case GST_EVENT_TAG:     /* the tags come from the song */
            gst_event_unref(event);
            return TRUE;
        case GST_EVENT_FLUSH_STOP:
            if (dec->song == NULL) gst_adapter_clear(dec->image);
            gst_event_unref(event);
            return TRUE;
        case GST_EVENT_FLUSH_START: /* upstream's flushes end at the image; the task has its own */
            gst_event_unref(event);
            return TRUE;
        default:
            return gst_pad_event_default(pad, parent, event);
    }
}

static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstTickplayDec* dec = GST_TICKPLAY_DEC(parent);
    gboolean done;
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        done = handle_seek(dec, event);
        gst_event_unref(event);
        return done;
    }
    if (GST_EVENT_TYPE(event) == GST_EVENT_QOS || GST_EVENT_TYPE(event) == GST_EVENT_NAVIGATION) {
        gst_event_unref(event); /* nothing to skip: a render costs far less than real time */
        return TRUE;
    }
    return gst_pad_event_default(pad, parent, event);
}

static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstTickplayDec* dec = GST_TICKPLAY_DEC(parent);
    GstFormat format;
    guint64 length;
    gboolean loaded;

    GST_OBJECT_LOCK(dec);
    loaded = dec->loaded;
    length = dec->known_length;
    GST_OBJECT_UNLOCK(dec);

    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_DURATION:
            gst_query_parse_duration(query, &format, NULL);
            if (!loaded || length == 0) return FALSE;
            if (format == GST_FORMAT_TIME) {
                gst_query_set_duration(query, format, (gint64)frames_to_time(length));
                return TRUE;
            }
            if (format == GST_FORMAT_DEFAULT) {
                gst_query_set_duration(query, format, (gint64)length);
                return TRUE;
            }
            return FALSE;
        case GST_QUERY_SEEKING:
            gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
            if (format != GST_FORMAT_TIME) return FALSE;
            gst_query_set_seeking(query, format, loaded, 0,
                                  loaded && length != 0 ? (gint64)frames_to_time(length) : -1);
            return TRUE;
        default:
            return gst_pad_query_default(pad, parent, query);
    }
}

static gboolean src_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
    (void)parent;
    if (mode != GST_PAD_MODE_PUSH) return FALSE;
    return active ? TRUE : gst_pad_stop_task(pad);
}

/* ---- The element ---- */

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    GstTickplayDec* dec = GST_TICKPLAY_DEC(element);
    GstStateChangeReturn result;
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        gst_adapter_clear(dec->image);
        forget_song(dec);
    }
    result = GST_ELEMENT_CLASS(gst_tickplay_dec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) { /* the pads are inactive, the task stopped */
        gst_adapter_clear(dec->image);
        forget_song(dec);
    }
    return result;
}

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstTickplayDec* dec = GST_TICKPLAY_DEC(object);
    if (id != PROP_SUBSONG) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    GST_OBJECT_LOCK(dec);
    dec->subsong = g_value_get_uint(value);
    GST_OBJECT_UNLOCK(dec);
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstTickplayDec* dec = GST_TICKPLAY_DEC(object);
    GST_OBJECT_LOCK(dec);
    switch (id) {
        case PROP_SUBSONG:
            g_value_set_uint(value, dec->subsong);
            break;
        case PROP_SUBSONGS:
            g_value_set_uint(value, dec->subsongs);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
    GST_OBJECT_UNLOCK(dec);
}

static void finalize(GObject* object) {
    GstTickplayDec* dec = GST_TICKPLAY_DEC(object);
    tickplay_free(dec->song);
    g_clear_pointer(&dec->tags, gst_tag_list_unref);
    g_object_unref(dec->image);
    G_OBJECT_CLASS(gst_tickplay_dec_parent_class)->finalize(object);
}

static void gst_tickplay_dec_class_init(GstTickplayDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);

    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    g_object_class_install_property(
        object_class, PROP_SUBSONG,
        g_param_spec_uint("subsong", "Subsong", "The subsong to play: 0 is the whole song, 1 and up its subsongs", 0,
                          G_MAXUINT, 0, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));
    g_object_class_install_property(
        object_class, PROP_SUBSONGS,
        g_param_spec_uint("subsongs", "Subsongs",
                          "Subsongs of the loaded module, the whole song (0) included; 0 before one is loaded", 0,
                          G_MAXUINT, 0, G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));

    element_class->change_state = change_state;
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "tickplay module decoder", "Codec/Decoder/Audio",
                                          "Plays HVL tracker module images, bit-exact, with the tickplay engine",
                                          "tickplay developers");
    GST_DEBUG_CATEGORY_INIT(tickplay_dec_debug, "tickplaydec", 0, "tickplay module decoder");
}

static void gst_tickplay_dec_init(GstTickplayDec* dec) {
    dec->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(dec->sinkpad, sink_chain);
    gst_pad_set_event_function(dec->sinkpad, sink_event);
    gst_element_add_pad(GST_ELEMENT(dec), dec->sinkpad);

    dec->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(dec->srcpad, src_event);
    gst_pad_set_query_function(dec->srcpad, src_query);
    gst_pad_set_activatemode_function(dec->srcpad, src_activate_mode);
    gst_pad_use_fixed_caps(dec->srcpad);
    gst_element_add_pad(GST_ELEMENT(dec), dec->srcpad);

    dec->image = gst_adapter_new();
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);
    dec->send_segment = TRUE;
    dec->discont = TRUE;
}

gboolean gst_tickplay_dec_register(GstPlugin* plugin) {
    return gst_element_register(plugin, "tickplaydec", GST_RANK_PRIMARY, GST_TYPE_TICKPLAY_DEC);
}

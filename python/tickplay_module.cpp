// The Python module `tickplay` over the C library (tickplay/tickplay.h):
//
//     import tickplay
//     song = tickplay.load("tune.hvl")       # or the bytes of an image
//     frames = song.render(song.length())    # numpy int16, shape (frames, 2), left first
//     song.seek(10 * tickplay.RATE)          # exact to the frame
//
// A refused image raises tickplay.Error (a ValueError) whose text is the library's reason and
// whose `code` its number. Rendering, seeking and counting a length release the GIL; each
// song has a lock of its own, so threads may share one song (taking turns) and render
// different songs at once.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tickplay/tickplay.h"

namespace py = pybind11;

namespace {

// Binds a C song handle to Python through one owning class. load turns its argument into a byte
// string, hands that to the library and wraps the handle it gets, or raises the module's own
// exception with the library's code and reason. The methods check their arguments first, since the
// library reports a bad number by a return value or not at all, and then call it under the song's
// lock. Long calls give up the GIL before they take that lock. The limit here serves both length
// and seek, so a frame that seek accepts lies within a length that could be counted.
constexpr uint64_t kMaxCountedFrames = uint64_t{3600} * TICKPLAY_RATE;  // lengths are counted up to an hour

// Text of a module, which holds 8-bit bytes of no stated encoding: UTF-8 when it is, Latin-1
// (every byte a character) otherwise.
py::str moduleText(const char* bytes) {
    // Strict decoding fails on any malformed sequence instead of replacing it. A lone byte 0xE9,
    // for example, is not UTF-8 and comes out as é by the second way.
    PyObject* text =
        PyUnicode_DecodeUTF8(bytes, static_cast<Py_ssize_t>(std::char_traits<char>::length(bytes)), "strict");
    if (text == nullptr) {
        // The failed decoding left a Python exception pending; it must be gone before the next
        // call into the interpreter, or it would surface later as an unrelated error.
        PyErr_Clear();
        text = PyUnicode_DecodeLatin1(bytes, static_cast<Py_ssize_t>(std::char_traits<char>::length(bytes)), nullptr);
        if (text == nullptr) throw py::error_already_set();
    }
    // Both decoders return a new reference, which the str takes over without counting it again.
    return py::reinterpret_steal<py::str>(text);
}

// Keeps a reference of its own beside the module's attribute, so raising still works when a script
// rebinds tickplay.Error.
py::object errorType;  // tickplay.Error, made at import

// Builds the exception instance first, so that `code` and `reason` sit on the very object an
// except clause receives. The cast of the code needs ErrorCode to be registered, which the
// module's initialisation does before load can be called.
[[noreturn]] void raiseLoadError(tickplay_error code, const char* reason) {
    py::object error = errorType(reason);
    error.attr("code") = py::cast(code);
    error.attr("reason") = py::str(reason);
    PyErr_SetObject(errorType.ptr(), error.ptr());
    // Picks up the Python error set just above, so the two steps must stay in this order.
    throw py::error_already_set();
}

// Owns one library handle and serialises its use. The lock is not recursive: public methods take
// it, and the private helpers that need it expect it held, so a method that holds it must not call
// another public method that locks. Copying is ruled out because two owners would free the same
// handle.
class Song {
public:
    // Takes ownership: the handle is freed with this object and must not be freed elsewhere.
    explicit Song(tickplay_song* song) : song_(song) {}
    ~Song() { tickplay_free(song_); }
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // The names are copied at load and never change: read without the lock.
    py::str title() const { return moduleText(tickplay_title(song_)); }
    unsigned channels() const { return tickplay_channels(song_); }
    unsigned positions() const { return tickplay_positions(song_); }
    unsigned subsongs() const { return tickplay_subsongs(song_); }

    std::vector<py::str> instruments() const {
        std::vector<py::str> names;
        // The library numbers instruments from 1, so the list is shifted by one: names[0] is
        // instrument 1.
        for (unsigned i = 1; i <= tickplay_instruments(song_); ++i)
            names.push_back(moduleText(tickplay_instrument_name(song_, i)));
        return names;
    }

    // Locks because start may change the number from another thread. length and repr call it, and
    // both do so without holding the lock.
    unsigned subsong() {
        std::lock_guard<std::mutex> hold(lock_);
        return subsong_;
    }

    void start(unsigned subsong) {
        std::lock_guard<std::mutex> hold(lock_);
        // Throws before anything changes, so a refused number leaves both the stream and subsong_
        // as they were; it also makes the library's own result below redundant.
        checkSubsong(subsong);
        tickplay_start_subsong(song_, subsong);
        // Kept in step with the library under the same lock, because seekTo measures the subsong
        // named here.
        subsong_ = subsong;
    }

    // The count is signed so that -1 reaches the check and gives a ValueError; pybind11 would
    // refuse it for an unsigned parameter with a TypeError. Zero frames give an array of shape (0,
    // 2).
    py::array_t<int16_t> render(py::ssize_t frames) {
        if (frames < 0) throw py::value_error("frames must not be negative, got " + std::to_string(frames));
        // Creating the array and taking its pointer need the GIL, so both come before the release.
        // Rows of two in C order are the interleaved left and right samples that the library
        // writes.
        py::array_t<int16_t> out({frames, py::ssize_t{2}});
        int16_t* samples = out.mutable_data();
        {
            // The GIL goes first and the lock is taken second. Destruction runs the other way
            // round: the lock is free before this thread waits for the GIL again, so a thread
            // holding the GIL and waiting for the lock can go on.
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> hold(lock_);
            tickplay_render(song_, samples, static_cast<size_t>(frames));
        }
        return out;
    }

    // The length of a subsong (the one playing by default): frames up to and including the
    // block in which it ends; None when it does not end within an hour.
    std::optional<uint64_t> length(std::optional<unsigned> subsong) {
        // The argument of value_or is evaluated even when a subsong is given, so the lock is taken
        // and released here in either case. It must happen before the lock below, and it fixes the
        // number: a start from another thread during the count does not change what is counted.
        const unsigned k = subsong.value_or(this->subsong());
        checkSubsong(k);
        uint64_t frames = 0;
        {
            py::gil_scoped_release released;  // never the GIL while holding the lock: no thread waits on both
            std::lock_guard<std::mutex> hold(lock_);
            frames = tickplay_length(song_, k, kMaxCountedFrames);
        }
        // Zero is the library's answer for a song still playing at the limit, and becomes None in
        // Python.
        if (frames == 0) return std::nullopt;
        return frames;
    }

    uint64_t frame() {
        std::lock_guard<std::mutex> hold(lock_);
        return currentFrame();
    }

    // Signed for the same reason as the count in render: a negative frame gets a ValueError with
    // its number.
    void seek(int64_t frame) {
        if (frame < 0) throw py::value_error("frame must not be negative, got " + std::to_string(frame));
        // Carries the refusal out of the block as plain text, so the exception is thrown only once
        // the lock is free and the GIL is held again.
        std::string refusal;
        {
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> hold(lock_);
            refusal = seekTo(static_cast<uint64_t>(frame));
        }
        if (!refusal.empty()) throw py::value_error(refusal);
    }

    // Returns copies of the cells. Their conversion to Python lists happens after the return, when
    // the lock is already free.
    std::vector<std::vector<tickplay_cell>> rows(unsigned position) {
        std::lock_guard<std::mutex> hold(lock_);
        return cellsOf(position);
    }

    bool ended() {
        std::lock_guard<std::mutex> hold(lock_);
        return tickplay_ended(song_) != 0;
    }

    unsigned position() {
        std::lock_guard<std::mutex> hold(lock_);
        return tickplay_position(song_);
    }

    unsigned row() {
        std::lock_guard<std::mutex> hold(lock_);
        return tickplay_row(song_);
    }

    void mute(unsigned channel, bool muted) {
        // The library passes over a channel the song lacks without an error; the check turns that
        // into a ValueError.
        checkChannel(channel);
        std::lock_guard<std::mutex> hold(lock_);
        tickplay_mute(song_, channel, muted ? 1 : 0);
    }

    bool muted(unsigned channel) {
        checkChannel(channel);
        std::lock_guard<std::mutex> hold(lock_);
        return tickplay_muted(song_, channel) != 0;
    }

    // Holds no lock itself, as subsong() takes it. Python's repr quotes and escapes the title,
    // which gives for example <tickplay.Song 'jumps', 6 channels, subsong 0 of 3>, where 3 counts
    // subsong 0 and the highest number is 2.
    std::string repr() {
        return "<tickplay.Song " + py::repr(title()).cast<std::string>() + ", " + std::to_string(channels()) +
               " channels, subsong " + std::to_string(subsong()) + " of " + std::to_string(subsongs()) + ">";
    }

private:
    // The count includes subsong 0, so with 3 subsongs the numbers 0 to 2 pass and 3 is refused.
    void checkSubsong(unsigned subsong) const {
        if (subsong >= tickplay_subsongs(song_))
            throw py::value_error("no subsong " + std::to_string(subsong) + ": the module has subsongs 0 to " +
                                  std::to_string(tickplay_subsongs(song_) - 1));
    }

    void checkChannel(unsigned channel) const {
        if (channel >= tickplay_channels(song_))
            throw py::value_error("no channel " + std::to_string(channel) + ": the module has channels 0 to " +
                                  std::to_string(tickplay_channels(song_) - 1));
    }

    uint64_t currentFrame() const { return tickplay_frame(song_); }

    // Moves to `frame` frames after the subsong's start, up to its end (where the stream goes
    // on as the replay continues); "" when done, the reason otherwise (the song unchanged).
    // Called with the lock held and the GIL released. The library seeks within the song; its
    // end itself is reached from the last frame by rendering one more.
    std::string seekTo(uint64_t frame) {
        // Counted anew on each seek, with the same limit as length, so the two agree on where the
        // subsong ends.
        const uint64_t end = tickplay_length(song_, subsong_, kMaxCountedFrames);
        // An end of 0 means none was found within the limit; the message then leaves out the frame
        // count. The test also keeps end - 1 below from wrapping around.
        if (end == 0 || frame > end)
            return "frame " + std::to_string(frame) + " is past the end of subsong " + std::to_string(subsong_) +
                   (end != 0 ? " (" + std::to_string(end) + " frames)" : std::string());
        // The library refuses a seek to the end itself. With an end of 882, frame 882 becomes a
        // seek to 881 and one rendered frame, while frame 500 is sought directly.
        const uint64_t from = frame < end ? frame : end - 1;
        if (tickplay_seek(song_, from) == 0) return "the library refused frame " + std::to_string(from);
        // Room for one stereo frame, whose samples are thrown away.
        int16_t scratch[2];
        if (from < frame) tickplay_render(song_, scratch, 1);
        return "";
    }

    // The cells of every row of `position`, a list per row with a cell per channel. Called with
    // the lock held.
    std::vector<std::vector<tickplay_cell>> cellsOf(unsigned position) const {
        if (position >= tickplay_positions(song_))
            throw py::value_error("no position " + std::to_string(position) + ": the module has positions 0 to " +
                                  std::to_string(tickplay_positions(song_) - 1));
        // The row count belongs to the song, not to the position: every position has the same
        // number of rows.
        std::vector<std::vector<tickplay_cell>> rows(tickplay_rows(song_));
        for (unsigned r = 0; r < rows.size(); ++r) {
            rows[r].resize(tickplay_channels(song_));
            // Position, row and channel are all in range by now, so the result of the call is not
            // looked at.
            for (unsigned c = 0; c < rows[r].size(); ++c) tickplay_cell_at(song_, position, r, c, &rows[r][c]);
        }
        return rows;
    }

    tickplay_song* song_;
    std::mutex lock_;       // one thread at a time in the song
    unsigned subsong_ = 0;  // the subsong playing
};

// The bytes of an image: a bytes-like object as it is, a path (str or os.PathLike) read whole.
std::string imageBytes(const py::object& source) {
    // Anything with __fspath__ counts as a path, pathlib objects included. A str is always a path,
    // never image data.
    if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
        // Python's own open handles the path's encoding and raises the OSError that load promises.
        py::object file = py::module_::import("builtins").attr("open")(source, "rb");
        py::object data;
        try {
            data = file.attr("read")();
        } catch (...) {
            // Closes the file at once when reading fails, then passes the original exception on.
            file.attr("close")();
            throw;
        }
        file.attr("close")();
        return data.cast<std::string>();
    }
    py::buffer_info view = py::buffer(source).request();
    // The copy below takes consecutive bytes, so the view must be flat and without gaps:
    // memoryview(data)[::2] has a stride of 2 and is refused, as is an array of 16-bit items. The
    // dimension is tested first because strides[0] exists only when there is one.
    if (view.ndim != 1 || view.itemsize != 1 || view.strides[0] != 1)
        throw py::type_error("an image is bytes (or a bytes-like object of bytes), or the path of a file");
    return std::string(static_cast<const char*>(view.ptr), static_cast<size_t>(view.size));
}

std::unique_ptr<Song> load(const py::object& source) {
    // Sorts out unusable arguments early, so that load(5) names the type int instead of failing
    // with a general buffer error.
    if (!py::isinstance<py::str>(source) && !py::hasattr(source, "__fspath__") && !PyObject_CheckBuffer(source.ptr()))
        throw py::type_error("load takes the bytes of a module image or the path of its file, not " +
                             py::str(py::type::of(source).attr("__name__")).cast<std::string>());
    const std::string image = imageBytes(source);
    tickplay_error code = TICKPLAY_OK;
    const char* reason = nullptr;
    tickplay_song* song = tickplay_load_ex(image.data(), image.size(), &code, &reason);
    // Does not return, so the handle below is never null.
    if (song == nullptr) raiseLoadError(code, reason);
    return std::make_unique<Song>(song);
}

// Two decimal digits each for minor and patch: 10203 gives 10203 / 10000 = 1, 102 % 100 = 2 and
// 10203 % 100 = 3, so "1.2.3".
std::string versionText(unsigned number) {
    return std::to_string(number / 10000) + "." + std::to_string(number / 100 % 100) + "." +
           std::to_string(number % 100);
}

}  // namespace

PYBIND11_MODULE(tickplay, m) {
    m.doc() =
        "Plays HVL tracker module images with the tickplay engine: 44100 Hz 16-bit stereo, bit-exact.\n\n"
        "    song = tickplay.load('tune.hvl')\n"
        "    frames = song.render(song.length())  # numpy int16, shape (frames, 2)\n";
    m.attr("__version__") = versionText(tickplay_version());
    m.attr("RATE") = TICKPLAY_RATE;
    m.attr("BLOCK_FRAMES") = TICKPLAY_BLOCK_FRAMES;
    m.attr("MAX_CHANNELS") = TICKPLAY_MAX_CHANNELS;

    // raiseLoadError casts the library's code to this type. A code added to the library needs a
    // line here too, or its value has no member name in Python.
    py::enum_<tickplay_error>(m, "ErrorCode", "Why an image was refused; the numbers are the C library's, and stable.")
        .value("OK", TICKPLAY_OK)
        .value("NOT_A_MODULE", TICKPLAY_ERROR_NOT_A_MODULE)
        .value("TOO_LARGE", TICKPLAY_ERROR_TOO_LARGE)
        .value("OUT_OF_MEMORY", TICKPLAY_ERROR_OUT_OF_MEMORY)
        .value("TRUNCATED", TICKPLAY_ERROR_TRUNCATED)
        .value("TOO_MANY_POSITIONS", TICKPLAY_ERROR_TOO_MANY_POSITIONS)
        .value("TRACK_TOO_LONG", TICKPLAY_ERROR_TRACK_TOO_LONG)
        .value("TOO_MANY_INSTRUMENTS", TICKPLAY_ERROR_TOO_MANY_INSTRUMENTS)
        .value("TOO_MANY_CHANNELS", TICKPLAY_ERROR_TOO_MANY_CHANNELS)
        .value("BAD_STEREO_SEPARATION", TICKPLAY_ERROR_BAD_STEREO_SEPARATION)
        .value("NO_POSITIONS", TICKPLAY_ERROR_NO_POSITIONS)
        .value("ZERO_TRACK_LENGTH", TICKPLAY_ERROR_ZERO_TRACK_LENGTH)
        .value("BAD_TRACK_NUMBER", TICKPLAY_ERROR_BAD_TRACK_NUMBER)
        .value("BAD_SUBSONG_START", TICKPLAY_ERROR_BAD_SUBSONG_START)
        .value("BAD_NOTE", TICKPLAY_ERROR_BAD_NOTE)
        .value("BAD_WAVE_LENGTH", TICKPLAY_ERROR_BAD_WAVE_LENGTH)
        .value("BAD_SCRIPT_WAVEFORM", TICKPLAY_ERROR_BAD_SCRIPT_WAVEFORM);

    // Deriving from ValueError lets callers catch a refusal without knowing this module. The call
    // returns a new reference, or null with a Python error pending, which the next line passes on.
    errorType = py::reinterpret_steal<py::object>(
        PyErr_NewExceptionWithDoc("tickplay.Error",
                                  "A module image was refused. str() is the reason; `code` is its ErrorCode, `reason` "
                                  "its text.",
                                  PyExc_ValueError, nullptr));
    if (!errorType) throw py::error_already_set();
    m.attr("Error") = errorType;

    m.def("load", &load, py::arg("image"),
          "Loads a module image: its bytes (any bytes-like object) or the path of its file. The song is set to the "
          "start of subsong 0. Raises tickplay.Error with the reason when the image is refused, OSError when the "
          "file cannot be read.");

    // Has no constructor in Python; cells come from Song.rows. A row note of 13 with a transpose
    // of 12 gives note 25, shown as C-3.
    py::class_<tickplay_cell>(m, "Cell", "What one channel plays on one row of one position, as numbers.")
        .def_readonly("note", &tickplay_cell::note,
                      "The row's note plus the position's transpose: 1..60 in tune (C-1 .. B-5); 0 for none.")
        .def_readonly("row_note", &tickplay_cell::row_note, "The note the row holds, before the transpose; 0 none.")
        .def_readonly("transpose", &tickplay_cell::transpose, "The position's transpose for the channel.")
        .def_readonly("track", &tickplay_cell::track, "The track the position gives the channel.")
        .def_readonly("instrument", &tickplay_cell::instrument, "The instrument, 1..; 0 for none.")
        .def_readonly("command", &tickplay_cell::command, "The first row command, 0x0..0xF.")
        .def_readonly("param", &tickplay_cell::param, "Its parameter, 0x00..0xFF.")
        .def_readonly("command2", &tickplay_cell::command2, "The second row command, 0x0..0xF.")
        .def_readonly("param2", &tickplay_cell::param2, "Its parameter, 0x00..0xFF.")
        .def_property_readonly(
            "text",
            [](const tickplay_cell& cell) {
                // The library's constant sizes the buffer for the text and its terminator; the
                // string returned is a copy.
                char text[TICKPLAY_CELL_TEXT];
                tickplay_cell_text(&cell, text);
                return std::string(text);
            },
            "The cell as trackers show it, as every tickplay program does: \"C-3 01 A0F 000\".")
        .def("__repr__", [](const tickplay_cell& cell) {
            char text[TICKPLAY_CELL_TEXT];
            tickplay_cell_text(&cell, text);
            return "<tickplay.Cell " + std::string(text) + ">";
        });

    // Registered without a constructor, so load is the way to get one. Its unique_ptr matches the
    // default holder, and the Python object frees the song when it is collected.
    py::class_<Song>(m, "Song", "A loaded module with its playback state; made by tickplay.load.")
        .def_property_readonly("title", &Song::title, "The title (str).")
        .def_property_readonly("channels", &Song::channels, "Channels the module plays, 4..16.")
        .def_property_readonly("positions", &Song::positions, "Entries in the position list.")
        .def_property_readonly("subsongs", &Song::subsongs, "Subsongs, subsong 0 (the whole song) included.")
        .def_property_readonly("instruments", &Song::instruments, "The instrument names, instrument 1 first.")
        .def_property_readonly("subsong", &Song::subsong, "The subsong playing.")
        .def_property_readonly("frame", &Song::frame, "Frames rendered since the subsong started (the song time).")
        .def_property_readonly("ended", &Song::ended,
                               "True once the subsong has reached its end and the block in which it did so has been "
                               "rendered in full.")
        .def_property_readonly("position", &Song::position, "The position the replay has reached.")
        .def_property_readonly("row", &Song::row, "The row the replay has reached.")
        .def("start", &Song::start, py::arg("subsong") = 0,
             "Starts a subsong (0 is the whole song) from its beginning. ValueError for a subsong the module lacks.")
        .def("render", &Song::render, py::arg("frames"),
             "The next `frames` frames: a numpy int16 array of shape (frames, 2), left channel first. The stream "
             "never runs dry: after the end the song goes on where the replay continues. Releases the GIL.")
        .def("length", &Song::length, py::arg("subsong") = py::none(),
             "Frames of a subsong (the one playing by default) up to and including the 1/50-second block in which it "
             "ends; None when it does not end within an hour. The song is not disturbed. Releases the GIL.")
        .def("seek", &Song::seek, py::arg("frame"),
             "Goes to `frame` frames after the start of the subsong playing, exactly: what is rendered next is the "
             "subsong's own stream from that frame on. ValueError past the subsong's end (the song unchanged). "
             "Releases the GIL.")
        .def("mute", &Song::mute, py::arg("channel"), py::arg("muted") = true,
             "Mutes channel `channel` (0 .. channels - 1), or unmutes it with muted=False. A muted channel's replay "
             "runs on, so unmuting it continues as if it had never been muted.")
        .def("muted", &Song::muted, py::arg("channel"), "True when the channel is muted.")
        .def("rows", &Song::rows, py::arg("position"),
             "The rows of a position (0 .. positions - 1): a list per row, a Cell per channel. ValueError for a "
             "position the module lacks.")
        .def("__repr__", &Song::repr);
}

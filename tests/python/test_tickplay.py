"""The Python module `tickplay` (python/): renders equal the reference blocks, a refused image
raises with the reason, seek equals the cut render, the names and lengths are the library's,
mutes, and the GIL is free while a song renders.

Run by ctest with the module's folder on PYTHONPATH and TICKPLAY_TEST_DATA_DIR (tests/data),
TICKPLAY_CARRIED_SONG (the build's song.hvl) and TICKPLAY_VERSION in the environment.
"""

import hashlib
import os
import pathlib
import sys
import threading

import numpy as np
import pytest

import tickplay

DATA = pathlib.Path(os.environ["TICKPLAY_TEST_DATA_DIR"])
VECTORS = DATA / "vectors"
CARRIED = pathlib.Path(os.environ["TICKPLAY_CARRIED_SONG"])
NAMES = sorted(p.stem for p in VECTORS.glob("*.hvl"))
BLOCK = tickplay.BLOCK_FRAMES
LIST_LIMIT = 1500  # the reference lists stop here for songs that run longer


def reference_blocks(name):
    lines = (VECTORS / f"{name}.sha256").read_text().split("\n")
    return [line for line in lines if line and not line.startswith("#")]


def block_hashes(frames):
    data = frames.astype("<i2").tobytes()
    size = BLOCK * 4
    return [hashlib.sha256(data[i : i + size]).hexdigest() for i in range(0, len(data), size)]


@pytest.fixture(scope="module")
def carried_render():
    song = tickplay.load(CARRIED)
    return song.render(song.length())


def test_there_are_vectors():
    assert len(NAMES) >= 10


@pytest.mark.parametrize("name", NAMES)
def test_render_equals_the_reference_blocks(name):
    hashes = reference_blocks(name)
    song = tickplay.load(VECTORS / f"{name}.hvl")
    frames = song.render(len(hashes) * BLOCK)
    assert frames.shape == (len(hashes) * BLOCK, 2)
    assert frames.dtype == np.int16
    got = block_hashes(frames)
    first = next((i for i, (a, b) in enumerate(zip(got, hashes)) if a != b), None)
    assert first is None, f"block {first} differs"
    if len(hashes) < LIST_LIMIT:
        assert song.ended
        assert song.length() == len(hashes) * BLOCK


def test_pieces_of_any_size_are_the_whole_render():
    whole = tickplay.load(VECTORS / "v301.hvl").render(50 * BLOCK)
    song = tickplay.load((VECTORS / "v301.hvl").read_bytes())
    pieces, done = [], 0
    for n in [1, 881, 0, 883, 7, 1765, 3, 2645] * 20:
        n = min(n, len(whole) - done)
        pieces.append(song.render(n))
        done += n
    assert np.array_equal(np.concatenate(pieces), whole[:done])
    assert song.frame == done


def test_loads_bytes_like_objects_and_paths():
    image = (VECTORS / "v305.hvl").read_bytes()
    expected = tickplay.load(image).render(BLOCK * 10)
    for source in [bytearray(image), memoryview(image), np.frombuffer(image, np.uint8), str(VECTORS / "v305.hvl"),
                   VECTORS / "v305.hvl"]:
        assert np.array_equal(tickplay.load(source).render(BLOCK * 10), expected), type(source)


def cut_header_image():
    image = bytearray((VECTORS / "v301.hvl").read_bytes())
    image[8] = 0xF0  # 64 channels
    return bytes(image)


@pytest.mark.parametrize(
    "image, code, reason",
    [
        (b"", tickplay.ErrorCode.NOT_A_MODULE, "not a module image (no HVL magic)"),
        (b"RIFF....WAVE", tickplay.ErrorCode.NOT_A_MODULE, "not a module image (no HVL magic)"),
        (b"HVL", tickplay.ErrorCode.TRUNCATED, "truncated"),
        ((VECTORS / "v301.hvl").read_bytes()[:100], tickplay.ErrorCode.TRUNCATED, "truncated"),
        (cut_header_image(), tickplay.ErrorCode.TOO_MANY_CHANNELS, "more than 16 channels"),
    ],
    ids=["empty", "wav", "magic-only", "cut", "channels"],
)
def test_a_refused_image_raises_with_the_reason(image, code, reason):
    with pytest.raises(tickplay.Error) as raised:
        tickplay.load(image)
    assert str(raised.value) == reason
    assert raised.value.reason == reason
    assert raised.value.code == code
    assert int(raised.value.code) == int(code)
    assert isinstance(raised.value, ValueError)


def test_what_is_not_an_image_raises_the_usual_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        tickplay.load(tmp_path / "missing.hvl")
    with pytest.raises(IsADirectoryError):
        tickplay.load(tmp_path)
    with pytest.raises(TypeError):
        tickplay.load(42)
    with pytest.raises(TypeError):
        tickplay.load(np.zeros(8, np.int32))
    song = tickplay.load(VECTORS / "v301.hvl")
    with pytest.raises(ValueError):
        song.render(-1)
    assert song.render(0).shape == (0, 2)


def test_names_counts_and_lengths():
    song = tickplay.load(CARRIED)
    assert song.title == "Tickwater Lanterns"
    assert song.channels == 8
    assert song.subsongs == 1
    assert song.instruments[:3] == ["kick", "snare", "hat"]
    assert song.length() == song.length(0)
    assert repr(song) == "<tickplay.Song 'Tickwater Lanterns', 8 channels, subsong 0 of 1>"
    multi = tickplay.load(VECTORS / "v317.hvl")
    assert multi.subsongs == 6
    for k in range(multi.subsongs):
        assert multi.length(k) > 0
    with pytest.raises(ValueError, match="no subsong 6"):
        multi.length(6)
    with pytest.raises(ValueError, match="no subsong 6"):
        multi.start(6)
    assert tickplay.load(VECTORS / "v309.hvl").title == ""
    assert tickplay.__version__ == os.environ["TICKPLAY_VERSION"]
    assert (tickplay.RATE, tickplay.BLOCK_FRAMES, tickplay.MAX_CHANNELS) == (44100, 882, 16)


def test_a_subsong_starts_from_its_beginning():
    song = tickplay.load(VECTORS / "v317.hvl")
    song.render(1000)
    song.start(2)
    assert (song.subsong, song.frame) == (2, 0)
    other = tickplay.load(VECTORS / "v317.hvl")
    other.start(2)
    assert np.array_equal(song.render(5000), other.render(5000))


@pytest.mark.parametrize("frame", [0, 1, 881, 882, 883, 441000, 1234567])
def test_seek_equals_the_cut_render(carried_render, frame):
    song = tickplay.load(CARRIED)
    song.render(20000)
    song.seek(frame)
    assert song.frame == frame
    count = min(200 * BLOCK, len(carried_render) - frame)
    assert np.array_equal(song.render(count), carried_render[frame : frame + count])
    assert song.frame == frame + count


def test_seek_backwards_to_the_end_and_past_it(carried_render):
    song = tickplay.load(CARRIED)
    end = len(carried_render)
    song.render(30 * tickplay.RATE)
    song.seek(5 * tickplay.RATE)
    assert np.array_equal(song.render(BLOCK), carried_render[5 * tickplay.RATE : 5 * tickplay.RATE + BLOCK])
    song.seek(end - 100)
    assert np.array_equal(song.render(100), carried_render[end - 100 :])
    assert song.ended
    song.seek(end)
    assert song.frame == end
    before = song.frame
    with pytest.raises(ValueError, match="past the end"):
        song.seek(end + 1)
    with pytest.raises(ValueError):
        song.seek(-1)
    assert song.frame == before, "a refused seek changed the song"
    song.seek(0)
    assert np.array_equal(song.render(BLOCK), carried_render[:BLOCK])


def test_seek_in_a_subsong():
    whole = tickplay.load(VECTORS / "v317.hvl")
    whole.start(3)
    reference = whole.render(whole.length())
    song = tickplay.load(VECTORS / "v317.hvl")
    song.start(3)
    song.seek(12345)
    assert np.array_equal(song.render(len(reference) - 12345), reference[12345:])


def test_mutes_silence_a_channel_while_its_replay_runs_on():
    song = tickplay.load(CARRIED)
    plain = tickplay.load(CARRIED)
    for c in range(song.channels):
        song.mute(c)
        assert song.muted(c)
    assert not song.render(10 * BLOCK).any()
    plain.render(10 * BLOCK)
    for c in range(song.channels):
        song.mute(c, False)
    assert not song.muted(0)
    assert np.array_equal(song.render(10 * BLOCK), plain.render(10 * BLOCK))
    with pytest.raises(ValueError, match="no channel 8"):
        song.mute(8)
    with pytest.raises(ValueError):
        song.muted(8)


def test_the_gil_is_free_while_a_song_renders():
    """Another thread runs Python code while one render call is in progress. The switch interval
    is made far longer than the call, so that a render holding the GIL could not be interrupted:
    the counter would then start only once the render had returned and `done` was set."""
    song = tickplay.load(CARRIED)
    frames = song.length()  # a whole song: some 0.05 s of work here
    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.5)
    try:
        for _ in range(5):  # a loaded machine may keep the counter off the processor for one call
            song.seek(0)
            started, done = threading.Event(), threading.Event()
            counts = []

            def count():
                started.wait()
                n = 0
                while not done.is_set():
                    n += 1
                counts.append(n)

            counter = threading.Thread(target=count)
            counter.start()
            started.set()
            song.render(frames)
            done.set()
            counter.join()
            if counts[0] > 0:
                return
    finally:
        sys.setswitchinterval(interval)
    pytest.fail("no Python code ran while the song rendered")


def test_threads_render_their_own_songs_and_share_one_by_turns(carried_render):
    results = {}

    def render(key, path):
        song = tickplay.load(path)
        results[key] = song.render(song.length())

    threads = [threading.Thread(target=render, args=(i, CARRIED)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i in range(4):
        assert np.array_equal(results[i], carried_render)

    shared = tickplay.load(CARRIED)
    pieces = []
    lock = threading.Lock()

    def take():
        for _ in range(50):
            with lock:  # the order of the pieces is the caller's to keep; the song's lock keeps each whole
                pieces.append(shared.render(BLOCK))

    threads = [threading.Thread(target=take) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert np.array_equal(np.concatenate(pieces), carried_render[: 150 * BLOCK])


def test_rows_of_a_position():
    song = tickplay.load(VECTORS / "v301.hvl")
    rows = song.rows(0)
    assert len(rows) > 0
    assert all(len(row) == song.channels for row in rows)
    names = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]
    sounding = 0
    for row in rows:
        for cell in row:
            if cell.row_note == 0:
                note = "---"
            elif 1 <= cell.note <= 60:
                note = names[(cell.note - 1) % 12] + str((cell.note - 1) // 12 + 1)
            else:
                note = "???"  # transposed out of the period table's range
            instrument = f"{cell.instrument:02d}" if cell.instrument <= 99 else "??"
            assert cell.text == f"{note} {instrument} {cell.command:X}{cell.param:02X} {cell.command2:X}{cell.param2:02X}"
            assert cell.note == (0 if cell.row_note == 0 else cell.row_note + cell.transpose)
            sounding += cell.row_note != 0
    assert sounding > 0
    with pytest.raises(ValueError, match="no position"):
        song.rows(song.positions)

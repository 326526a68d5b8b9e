#!/usr/bin/env python3
"""tickplay on a pseudo-terminal, as a person runs it: the status line appears, stays inside
the terminal's width and its time advances; the keys stop, pause and mute; the terminal's mode
afterwards is the mode before, for every way out.

Runs the player of the build that carries the 7-second song (tests/tickplay-short) on the
silent output, so a run takes seconds, and compares its captures with tickplay-render's.
  terminal_test.py BUILD_DIR SOURCE_DIR [Terminal.test_NAME ...]
"""

import base64
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time
import unittest

BUILD = SOURCE = ""
HEADER = 44
BLOCK = 3528
RUN_SECONDS = 60  # the longest any run may take


def set_columns(fd, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


class Player:
    """tickplay-short with standard input, output and error on a new pseudo-terminal."""

    def __init__(self, args, directory, columns=100, env_extra=None, program="tickplay-short", stdout=None):
        self.master, self.slave = pty.openpty()
        set_columns(self.slave, columns)
        # A terminal as a shell leaves it: line editing and echo on.
        mode = termios.tcgetattr(self.slave)
        mode[3] |= termios.ICANON | termios.ECHO | termios.ISIG
        termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        self.mode_before = termios.tcgetattr(self.slave)
        env = dict(os.environ, TERM="xterm")
        env.pop("TICKPLAY_OUTPUT", None)
        env.update(env_extra or {})
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            [os.path.join(BUILD, "tests", program) if program == "tickplay-short" else os.path.join(BUILD, program)] +
            args,
            stdin=self.slave, stdout=self.slave if stdout is None else stdout, stderr=self.slave, cwd=directory,
            env=env,
            # A session of its own with the terminal as its controlling terminal, as a shell
            # starts a program in the foreground.
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.output = b""

    def pump(self, seconds):
        ready, _, _ = select.select([self.master], [], [], seconds)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:
                pass

    def wait_for(self, pattern, seconds=RUN_SECONDS, start=0):
        """True once `pattern` is in the output after its first `start` characters."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if re.search(pattern, self.text()[start:]):
                return True
            self.pump(0.05)
        return False

    def key(self, text):
        os.write(self.master, text.encode())

    def finish(self, seconds=RUN_SECONDS):
        deadline = time.monotonic() + seconds
        while self.process.poll() is None and time.monotonic() < deadline:
            self.pump(0.05)
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.ended = time.monotonic()
        self.pump(0.1)
        self.mode_after = termios.tcgetattr(self.slave)
        os.close(self.master)
        os.close(self.slave)
        return self.process.returncode

    def text(self):
        return self.output.decode("utf-8", "replace")


def vector(name):
    return os.path.join(SOURCE, "tests", "data", "vectors", name)


def render(directory, name, options=(), module="v301.hvl"):
    path = os.path.join(directory, name)
    subprocess.run([os.path.join(BUILD, "tickplay-render"), "--quiet", *options, vector(module), path],
                   check=True, timeout=RUN_SECONDS)
    with open(path, "rb") as f:
        return f.read()[HEADER:]


# A module of one short row whose title and instrument name hold terminal controls (ESC
# sequences, BEL, a raw C1 CSI, backspace, DEL) and bytes that are not UTF-8.
NAMES_MODULE = base64.b64decode(
    "SFZMAABfgAEAACgBAQBkAAEAAAAAAAAAGQHwAQA/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz9AAwFAAEDIAEAAAAAAA"
    "AAAAAAAAAABAAMAAAAbWzMxbVJFRBtdMDtvd25lZAebMkr//gBiZWxsG1sySgh/wwA=")


def render_file(directory, module, name):
    path = os.path.join(directory, name)
    subprocess.run([os.path.join(BUILD, "tickplay-render"), "--quiet", os.path.join(directory, module), path],
                   check=True, timeout=RUN_SECONDS)
    with open(path, "rb") as f:
        return f.read()[HEADER:]


def wav_samples(path):
    with open(path, "rb") as f:
        data = f.read()
    size = struct.unpack_from("<I", data, 40)[0]
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    assert size == len(data) - HEADER, "the header's size is not the file's"
    assert size % BLOCK == 0 and size >= 8 * BLOCK, "not whole blocks, or fewer than eight"
    return data[HEADER:]


CSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def status_lines(text):
    """The texts drawn on the status line: what follows each carriage return."""
    return [CSI.sub("", part) for part in re.split(r"[\r\n]", text) if "pos " in part]


def drawn_lines(text):
    """Every line drawn: the pieces between carriage returns, line breaks and cursor movements,
    with colours and other sequences taken out."""
    return [CSI.sub("", part) for part in re.split(r"[\r\n]|\x1b\[[0-9]*[ABJ]", text)]


def samples(data):
    return struct.unpack("<%dh" % (len(data) // 2), data)


def with_gain(data, db):
    """The samples through the player's gain: a 16.16 factor, rounded half up, saturated."""
    factor = round(65536 * 10 ** (db / 20))
    scaled = ((s * factor + 0x8000) >> 16 for s in samples(data))
    return struct.pack("<%dh" % (len(data) // 2), *(max(-32768, min(32767, s)) for s in scaled))


class Screen:
    """A terminal screen as the sequences the player sends leave it (no re-wrapping): enough of a
    terminal to see stale lines."""

    def __init__(self, columns, rows=24):
        self.columns, self.rows = columns, rows
        self.lines = [""] * rows
        self.row = self.col = 0

    def feed(self, text):
        at = 0
        while at < len(text):
            sequence = CSI.match(text, at)
            if sequence:
                self.control(sequence.group())
                at = sequence.end()
                continue
            c = text[at]
            at += 1
            if c == "\r":
                self.col = 0
            elif c == "\n":
                self.down()
            elif c >= " ":
                line = self.lines[self.row].ljust(self.col)
                self.lines[self.row] = line[:self.col] + c + line[self.col + 1:]
                self.col += 1
                if self.col >= self.columns:
                    self.col = 0
                    self.down()

    def down(self):
        self.row += 1
        if self.row == self.rows:
            self.lines = self.lines[1:] + [""]
            self.row -= 1

    def control(self, sequence):
        final, count = sequence[-1], sequence[2:-1]
        n = int(count) if count.isdigit() else 1
        if final == "K":
            self.lines[self.row] = self.lines[self.row][:self.col]
        elif final == "J":
            self.lines[self.row] = self.lines[self.row][:self.col]
            for r in range(self.row + 1, self.rows):
                self.lines[r] = ""
        elif final == "A":
            self.row = max(0, self.row - n)
        elif final == "B":
            self.row = min(self.rows - 1, self.row + n)

    def text(self):
        return [line.rstrip() for line in self.lines if line.strip()]


class Terminal(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tickplay-terminal-")
        self.path = self.dir.name
        # Cleanups run last added first: a PulseAudio server a test starts (and its runtime
        # directory, which it writes as it exits) is gone before the directory is removed.
        self.addCleanup(self.dir.cleanup)

    def wav(self):
        return wav_samples(os.path.join(self.path, "out.wav"))

    def test_status_line_advances_and_q_stops_with_a_complete_wav(self):
        p = Player(["-d", "silent", "out.wav"], self.path)
        self.assertTrue(p.wait_for(r"\r0:01/0:06  pos "), p.text())
        # The first line, drawn before the first block is heard: the start of the song, nothing sounding yet.
        self.assertRegex(status_lines(p.text())[0], r"^0:00/0:06  pos 1/5  row 0+  spd \d+")
        self.assertTrue(p.wait_for(r"\r0:02/0:06  pos "), p.text())
        drawn = len(status_lines(p.text()))
        elapsed = time.monotonic() - p.started
        p.key("q")
        self.assertEqual(p.finish(), 0, p.text())
        self.assertLessEqual(drawn, 10 * elapsed + 3, "more than ten redraws a second")
        self.assertRegex(p.text(), r"\rstopped at position \d+/5, row \d+, after 0:0\d of 0:06(\x1b\[K)?\r?\n")
        self.assertEqual(p.mode_after, p.mode_before)
        captured = self.wav()
        self.assertEqual(captured, render(self.path, "r.wav")[:len(captured)])
        self.assertEqual(sorted(os.listdir(self.path)), ["out.wav", "r.wav"])

    def test_status_line_fits_the_terminal(self):
        p = Player(["-d", "silent", "-l", "0"], self.path, columns=30)
        self.assertTrue(p.wait_for(r"\r0:01"), p.text())
        p.key("q")
        self.assertEqual(p.finish(), 0)
        lines = status_lines(p.text())
        self.assertTrue(lines, p.text())
        for line in lines:
            self.assertLessEqual(len(line), 29, repr(line))

    def test_status_line_fits_the_terminal_when_standard_output_is_a_file(self):
        # The width is the terminal's on standard error, where the line is drawn.
        with open(os.path.join(self.path, "out.txt"), "wb") as out:
            p = Player(["-d", "silent", "-l", "0"], self.path, columns=30, stdout=out)
            self.assertTrue(p.wait_for(r"\r0:01"), p.text())
            p.key("q")
            self.assertEqual(p.finish(), 0)
        lines = status_lines(p.text())
        self.assertTrue(lines, p.text())
        for line in lines:
            self.assertLessEqual(len(line), 29, repr(line))
        with open(os.path.join(self.path, "out.txt"), "rb") as f:
            self.assertEqual(f.read(), b"Short test song (v301)\ncarried by the real-time sound tests\n")

    def test_key_0_mutes_channel_10(self):
        # v317 has fourteen channels: key 0 is the tenth.
        song = os.path.join(SOURCE, "tests", "data", "vectors", "v317.hvl")
        p = Player(["-d", "silent", "-l", "0", song], self.path)
        self.assertTrue(p.wait_for(r"\r0:01"), p.text())

        def meters(start):
            found = [re.search(r"spd \d+    (.{14})", line) for line in status_lines(p.text()[start:])]
            return [m.group(1) for m in found if m]
        at = len(p.text())
        p.key("0")
        self.assertTrue(p.wait_for(r"spd \d+    .{9}-", 10, at), p.text()[at:])
        self.assertEqual([m.index("-") for m in meters(at) if "-" in m][-1], 9, meters(at))
        self.assertTrue(all(len(m) == 14 for m in meters(at)), meters(at))
        at = len(p.text())
        p.key("0")
        self.assertTrue(p.wait_for(r"spd \d+    [^-\r]{14}", 10, at), p.text()[at:])
        p.key("q")
        self.assertEqual(p.finish(), 0)

    def test_ctrl_z_gives_the_shell_its_terminal_mode(self):
        # A shell of our own in the terminal's session: it runs the player as its foreground
        # job, sees it stop, and on a word from us puts it back in the foreground and continues
        # it, as fg does. (A program alone in its session would never be stopped by Ctrl-Z.)
        shell = r"""
import os, signal, sys
commands, events = int(sys.argv[1]), int(sys.argv[2])
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[3], sys.argv[3:])
try:
    os.setpgid(pid, pid)  # both sides set it, whichever runs first, as shells do
except PermissionError:
    pass  # the child has already exec'd, in the group it made itself
os.tcsetpgrp(0, pid)
while True:
    _, status = os.waitpid(pid, os.WUNTRACED)
    if os.WIFSTOPPED(status):
        os.tcsetpgrp(0, os.getpgrp())
        os.write(events, b"stopped\n")
        os.read(commands, 1)
        os.tcsetpgrp(0, pid)
        os.killpg(pid, signal.SIGCONT)
    else:
        os.write(events, b"exit %d\n" % os.waitstatus_to_exitcode(status))
        break
"""
        master, slave = pty.openpty()
        set_columns(slave, 100)
        mode = termios.tcgetattr(slave)
        mode[3] |= termios.ICANON | termios.ECHO | termios.ISIG
        termios.tcsetattr(slave, termios.TCSANOW, mode)
        before = termios.tcgetattr(slave)
        command_read, command_write = os.pipe()
        event_read, event_write = os.pipe()
        env = dict(os.environ, TERM="xterm")
        env.pop("TICKPLAY_OUTPUT", None)
        process = subprocess.Popen(
            [sys.executable, "-c", shell, str(command_read), str(event_write),
             os.path.join(BUILD, "tests", "tickplay-short"), "-d", "silent", "-l", "0"],
            stdin=slave, stdout=slave, stderr=slave, cwd=self.path, env=env, pass_fds=(command_read, event_write),
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(command_read)
        os.close(event_write)
        output = b""

        def pump_until(pattern, seconds=RUN_SECONDS, start=0):
            nonlocal output
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                if re.search(pattern, output[start:].decode("utf-8", "replace")):
                    return True
                ready, _, _ = select.select([master], [], [], 0.05)
                if ready:
                    try:
                        output += os.read(master, 65536)
                    except OSError:
                        pass
            return False

        def event(seconds=RUN_SECONDS):
            ready, _, _ = select.select([event_read], [], [], seconds)
            return os.read(event_read, 64).decode() if ready else "none"
        try:
            self.assertTrue(pump_until(r"\r0:01"), output)
            playing = termios.tcgetattr(slave)
            self.assertEqual(playing[3] & (termios.ICANON | termios.ECHO), 0, "no key mode while playing")
            os.write(master, b"\x1a")  # Ctrl-Z
            self.assertEqual(event(10), "stopped\n")
            self.assertEqual(termios.tcgetattr(slave), before, "the mode while stopped is not the shell's")
            at = len(output)
            os.write(command_write, b"c")  # fg
            self.assertTrue(pump_until(r"\r0:\d\d", 10, at), output[at:])
            self.assertEqual(termios.tcgetattr(slave)[3] & (termios.ICANON | termios.ECHO), 0,
                             "the key mode is not back after fg")
            os.write(master, b"q")
            self.assertEqual(event(10), "exit 0\n", output)
            self.assertEqual(termios.tcgetattr(slave), before)
        finally:
            process.kill()
            process.wait()
            for fd in (master, slave, command_write, event_read):
                os.close(fd)

    def test_no_status_line_when_quiet_and_a_plain_final_line_on_a_dumb_terminal(self):
        banner = "Short test song (v301)\ncarried by the real-time sound tests\n"
        p = Player(["-d", "fast", "-q"], self.path)
        self.assertEqual(p.finish(), 0)
        self.assertEqual(p.text().replace("\r\n", "\n"), banner)
        for columns, final in ((100, r"ended at position 5/5, row \d+, after 0:06 of 0:06"), (20, r"ended at 0:06")):
            p = Player(["-d", "fast"], self.path, columns=columns, env_extra={"TERM": "dumb"})
            self.assertEqual(p.finish(), 0)
            self.assertRegex(p.text().replace("\r\n", "\n"), "^" + re.escape(banner) + final + "\n$")

    def test_pause_leaves_the_capture_shorter_than_the_wall_time(self):
        p = Player(["-d", "silent", "out.wav"], self.path)
        self.assertTrue(p.wait_for(r"\r0:01"), p.text())
        p.key("p")
        self.assertTrue(p.wait_for(r"pos [^\r]*paused"), p.text())
        time.sleep(2)
        p.key(" ")
        self.assertEqual(p.finish(), 0, p.text())
        captured = self.wav()
        self.assertEqual(captured, render(self.path, "r.wav"), "the pause changed what was captured")
        wall = p.ended - p.started
        gap = wall - len(captured) / (BLOCK * 50)
        self.assertGreaterEqual(gap, 1.9, "wall %.2f s" % wall)
        self.assertLessEqual(gap, 3.0, "wall %.2f s" % wall)

    def test_pause_holds_the_alsa_device_and_loses_nothing(self):
        server_path = "/usr/bin/pulseaudio"
        plugin = "/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pulse.so"
        if not (os.access(server_path, os.X_OK) and os.access(plugin, os.R_OK)):
            self.skipTest("PulseAudio or ALSA's pulse plugin is not installed")
        # A PulseAudio server of our own with a null sink; ALSA's default device taps the stream
        # it plays into tap.raw on its way there.
        socket = os.path.join(self.path, "pulse.socket")
        home = {"HOME": self.path, "XDG_RUNTIME_DIR": self.path}
        server = subprocess.Popen(
            [server_path, "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
             "-L", "module-null-sink sink_name=quiet",
             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket],
            env=dict(os.environ, **home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (server.terminate(), server.wait(RUN_SECONDS)))
        deadline = time.monotonic() + 30
        while not os.path.exists(socket) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(os.path.exists(socket), "the PulseAudio server did not start")
        tap = os.path.join(self.path, "tap.raw")
        with open(os.path.join(self.path, "pulse.conf"), "w") as f:
            f.write('pcm_type.pulse { lib "%s" }\n' % plugin)
            f.write('pcm.!default { type file slave.pcm { type pulse } file "%s" format "raw" }\n' % tap)
        p = Player(["-d", "alsa", "out.wav"], self.path,
                   env_extra=dict(home, ALSA_CONFIG_PATH=os.path.join(self.path, "pulse.conf"),
                                  PULSE_SERVER="unix:" + socket))
        self.assertTrue(p.wait_for(r"\r0:01"), p.text())
        p.key("p")
        self.assertTrue(p.wait_for(r"pos [^\r]*paused"), p.text())
        time.sleep(0.5)  # the block the device was taking when the pause came is in by now
        held = os.path.getsize(tap)
        time.sleep(1.5)
        self.assertEqual(os.path.getsize(tap), held, "the device was given sound while paused")
        p.key("p")
        self.assertEqual(p.finish(), 0, p.text())
        with open(tap, "rb") as f:
            self.assertEqual(f.read(), self.wav(), "the device did not get exactly the capture")

    def test_mute_key_changes_the_capture_as_mute_does(self):
        plain = render(self.path, "plain.wav")
        muted = render(self.path, "muted.wav", ["--mute", "1"])
        self.assertNotEqual(plain, muted)
        # Channel 1 of the short song sounds from about 2.8 s to 4 s and again from 5.3 s on.
        p = Player(["-d", "silent", "out.wav"], self.path)
        self.assertTrue(p.wait_for(r"\r0:02"), p.text())
        p.key("1")
        self.assertTrue(p.wait_for(r"\r0:04"), p.text())
        p.key("!")
        self.assertEqual(p.finish(), 0, p.text())
        captured = self.wav()
        self.assertEqual(len(captured), len(plain))
        blocks = len(captured) // BLOCK

        def same(a, b, k):
            return a[k * BLOCK:(k + 1) * BLOCK] == b[k * BLOCK:(k + 1) * BLOCK]
        # Unmuted, then muted from a block after the key on, then unmuted again after '!'
        # (b: a block in which channel 1 is silent anyway).
        kinds = "".join("b" if same(captured, plain, k) and same(captured, muted, k) else
                        "p" if same(captured, plain, k) else
                        "m" if same(captured, muted, k) else "x" for k in range(blocks))
        self.assertRegex(kinds, r"^[pb]+m[mb]*p[pb]*$", kinds)
        self.assertGreater(kinds.index("m"), 100, "muted before the key")

    def test_arrow_keys_move_between_positions_and_question_mark_lists_the_keys(self):
        p = Player(["-d", "silent", "-l", "0"], self.path)
        self.assertTrue(p.wait_for(r"pos 3/5"), p.text())
        at = len(p.text())
        p.key("\x1b[D\x1b[D\x1b[D")  # left, three times: back to the first position
        self.assertTrue(p.wait_for(r"pos 1/5", 10, at), p.text()[at:])
        at = len(p.text())
        p.key("\x1b[C")  # right
        self.assertTrue(p.wait_for(r"pos 2/5", 10, at), p.text()[at:])
        p.key("?")
        self.assertTrue(p.wait_for(r"Keys while playing", 10), p.text())
        p.key("\x1b")
        self.assertEqual(p.finish(), 0)
        self.assertEqual(p.mode_after, p.mode_before)

    def test_repeat_plays_the_list_again_until_q_stops_it(self):
        for name in ("a.hvl", "b.hvl"):
            with open(os.path.join(self.path, name), "wb") as f:
                f.write(NAMES_MODULE)
        p = Player(["-d", "silent", "--repeat", "a.hvl", "b.hvl", "out.wav"], self.path)
        self.assertTrue(p.wait_for(r"b\.hvl\r?\n(.|\n)*b\.hvl\r?\n(.|\n)*a\.hvl\r?\n"), p.text())
        self.assertIn("track 2/2", p.text())
        p.key("q")
        self.assertEqual(p.finish(), 0, p.text())
        self.assertEqual(p.mode_after, p.mode_before)
        one_pass = render_file(self.path, "a.hvl", "ra.wav") + render_file(self.path, "b.hvl", "rb.wav")
        captured = self.wav()
        self.assertGreater(len(captured), 2 * len(one_pass))
        passes = one_pass * (len(captured) // len(one_pass) + 1)
        self.assertEqual(captured, passes[:len(captured)], "the capture is not the list played again and again")

    def test_text_from_the_module_never_reaches_the_terminal_raw(self):
        with open(os.path.join(self.path, "names.hvl"), "wb") as f:
            f.write(NAMES_MODULE)
        p = Player(["-d", "silent", "-l", "0", "-i", "names.hvl"], self.path)
        self.assertTrue(p.wait_for(r"\r0:0"), p.text())
        at = len(p.output)
        p.key("i")
        self.assertTrue(p.wait_for(r"bell\?\[2J", 10, at), p.text())
        p.key("q")
        self.assertEqual(p.finish(), 0, p.text())
        for raw in (b"\x07", b"\x08", b"\x7f", b"\x9b", b"\xc2\x9b", b"\x1b[31m", b"\x1b]", b"\x1b[2J", b"\xff"):
            self.assertNotIn(raw, p.output, "the module's text reached the terminal raw")
        self.assertIn(b"?[31mRED?]0;owned??2J??", p.output)

    def test_clock_shows_the_song_time_after_start_and_position_keys(self):
        # v301: position 2 is first reached in block 42 (0:00.8), position 3 in block 154.
        p = Player(["-d", "silent", "--start", "4", "out.wav"], self.path)
        self.assertTrue(p.wait_for(r"\r0:04/0:06  pos 3/5"), p.text())
        at = len(p.text())
        p.key("\x1b[D")  # left: position 2, at the time the song first reaches it
        self.assertTrue(p.wait_for(r"\r0:0[01]/0:06  pos 2/5", 10, at), p.text()[at:])
        p.key("q")
        self.assertEqual(p.finish(), 0, p.text())
        self.assertRegex(p.text(), r"\rstopped at position 2/5, row \d+, after 0:0[0-2] of 0:06")
        captured = self.wav()
        whole = render(self.path, "r.wav")
        self.assertEqual(captured[:7 * BLOCK], whole[200 * BLOCK:207 * BLOCK], "the capture does not start at 0:04")

    def copy_modules(self):
        """a.hvl and b.hvl: two different songs of a few channels, 18 and 11 seconds long."""
        for name, source in (("a.hvl", "v302.hvl"), ("b.hvl", "v305.hvl")):
            shutil.copy(vector(source), os.path.join(self.path, name))

    def test_next_and_previous_track(self):
        self.copy_modules()
        p = Player(["-d", "silent", "a.hvl", "b.hvl", "out.wav"], self.path)
        self.assertTrue(p.wait_for(r"\r0:01/0:18  pos [^\r]*track 1/2"), p.text())
        at = len(p.text())
        p.key("n")
        self.assertTrue(p.wait_for(r"\rleft at position \d+/24(.|\n)*b\.hvl\r\n(.|\n)*\r0:01/0:11  [^\r]*track 2/2", 10, at),
                        p.text()[at:])
        at = len(p.text())
        p.key("n")  # the last track: says so and plays on
        self.assertTrue(p.wait_for(r"track 2 is the last", 10, at), p.text()[at:])
        p.key("b")
        self.assertTrue(p.wait_for(r"a\.hvl\r\n(.|\n)*\r0:01/0:18  [^\r]*track 1/2", 10, at), p.text()[at:])
        at = len(p.text())
        p.key("b")
        self.assertTrue(p.wait_for(r"track 1 is the first", 10, at), p.text()[at:])
        p.key("q")
        self.assertEqual(p.finish(), 0, p.text())
        self.assertEqual(p.mode_after, p.mode_before)
        # The capture: the start of a, the start of b, then a from its start again.
        a, b, captured = render(self.path, "ra.wav", module="v302.hvl"), render(self.path, "rb.wav", module="v305.hvl"), self.wav()
        second = BLOCK * 50  # each track played a second at least

        def prefix_then(data, first, then):
            """The length of the prefix of `first` that `data` starts with, whole blocks, and after
            which `then` begins; None when there is none."""
            for blocks in range(8, len(data) // BLOCK):
                cut = blocks * BLOCK
                if data[:cut] != first[:cut]:
                    return None
                if data[cut:cut + second] == then[:second]:
                    return cut
            return None
        cut_a = prefix_then(captured, a, b)
        self.assertIsNotNone(cut_a, "the capture does not start with a, then b")
        cut_b = prefix_then(captured[cut_a:], b, a)
        self.assertIsNotNone(cut_b, "b is not followed by a")
        rest = captured[cut_a + cut_b:]
        self.assertEqual(rest, a[:len(rest)], "a again from its start")

    def test_subsong_keys_play_the_song_from_another_subsong(self):
        # The short song has subsongs 0 to 2.
        p = Player(["-d", "silent", "out.wav"], self.path)
        self.assertTrue(p.wait_for(r"\r0:01/0:06  pos "), p.text())
        at = len(p.text())
        p.key("\x1b[B")  # down: subsong 1
        self.assertTrue(p.wait_for(r"\rleft at position \d/5(.|\n)*\r0:01/\d:\d\d  pos ", 10, at), p.text()[at:])
        at = len(p.text())
        p.key("\x1b[A")  # up: subsong 0 again
        self.assertTrue(p.wait_for(r"\rleft at position \d/5(.|\n)*\r0:00/0:06  pos ", 10, at), p.text()[at:])
        p.key("\x1b[A")
        self.assertTrue(p.wait_for(r"subsongs 0\.\.2: subsong 0 is the first", 10, at), p.text()[at:])
        p.key("q")
        self.assertEqual(p.finish(), 0, p.text())
        # The banner once: the same song.
        self.assertEqual(p.text().count("carried by the real-time sound tests"), 1, p.text())
        whole, first = render(self.path, "r0.wav"), render(self.path, "r1.wav", ["-s", "1"])
        captured = self.wav()
        second = 50 * BLOCK
        cut = next((k * BLOCK for k in range(8, len(captured) // BLOCK)
                    if captured[:k * BLOCK] == whole[:k * BLOCK] and captured[k * BLOCK:k * BLOCK + second] == first[:second]),
                   None)
        self.assertIsNotNone(cut, "the capture is not subsong 0, then subsong 1")
        rest = captured[cut:]
        cut_1 = next((k * BLOCK for k in range(50, len(rest) // BLOCK)
                      if rest[:k * BLOCK] == first[:k * BLOCK] and rest[k * BLOCK:k * BLOCK + 8 * BLOCK] == whole[:8 * BLOCK]),
                     None)
        self.assertIsNotNone(cut_1, "subsong 1 is not followed by subsong 0 from its start")
        self.assertEqual(rest[cut_1:], whole[:len(rest) - cut_1])

    def test_a_burst_of_six_arrows_moves_six_positions(self):
        # v302: 24 positions of 0.75 s, 5 channels.
        p = Player(["-d", "silent", "-l", "0", vector("v302.hvl")], self.path)
        self.assertTrue(p.wait_for(r"pos 02/24"), p.text())
        before = int(re.findall(r"pos (\d+)/24", p.text())[-1])
        at = len(p.text())
        p.key("\x1b[C" * 6)  # one write: 18 bytes
        self.assertTrue(p.wait_for(r"pos (%02d|%02d)/24" % (before + 6, before + 7), 5, at), p.text()[at:])
        p.pump(0.3)
        shown = {int(n) for n in re.findall(r"pos (\d+)/24", p.text()[at:])}
        self.assertLessEqual(shown, {before, before + 1, before + 6, before + 7, before + 8}, "moved by other than six")
        self.assertIsNone(p.process.poll(), "the burst stopped the player")
        p.key("9")  # a channel the song lacks: said on the status line
        self.assertTrue(p.wait_for(r"\r\d:\d\d/-:--  pos \d\d/24  row \d\d  no channel 9: the song has 5", 5), p.text())
        p.key("q")
        self.assertEqual(p.finish(), 0, p.text())

    def test_esc_alone_stops_and_not_when_a_sequence_follows_it(self):
        p = Player(["-d", "silent", "-l", "0", vector("v302.hvl")], self.path)
        self.assertTrue(p.wait_for(r"pos 02/24"), p.text())
        before = int(re.findall(r"pos (\d+)/24", p.text())[-1])
        at = len(p.text())
        # Three arrows, the first split after its ESC by 30 ms, as a slow link delivers them.
        p.key("\x1b")
        time.sleep(0.03)
        p.key("[C\x1b[C\x1b[C")
        self.assertTrue(p.wait_for(r"pos (%02d|%02d)/24" % (before + 3, before + 4), 5, at), p.text()[at:])
        self.assertIsNone(p.process.poll(), "an Esc with a sequence after it stopped the player")
        p.key("\x1b")  # alone: a stop, a tenth of a second later
        self.assertEqual(p.finish(10), 0, p.text())
        self.assertRegex(p.text(), r"\rstopped at position \d+/24")
        self.assertEqual(p.mode_after, p.mode_before)

    def test_seek_keys_move_ten_seconds_exactly(self):
        # v302: 18 s. "." at about 1 s: the blocks already queued play, then the song goes on
        # from 10 s later, exactly the render's frames there; "," goes back 10 s the same way.
        whole = render(self.path, "r.wav", module="v302.hvl")
        seek = 500 * BLOCK  # 10 s
        p = Player(["-d", "silent", vector("v302.hvl"), "out.wav"], self.path)
        self.assertTrue(p.wait_for(r"\r0:01/0:18"), p.text())
        at = len(p.text())
        p.key(".")
        self.assertTrue(p.wait_for(r"\r0:1[12]/0:18", 10, at), p.text()[at:])
        at = len(p.text())
        p.key(",")
        self.assertTrue(p.wait_for(r"\r0:0[23]/0:18", 10, at), p.text()[at:])
        p.key("q")
        self.assertEqual(p.finish(), 0, p.text())
        captured = self.wav()
        # whole[:a], then whole[a + 10 s : b], then whole[b - 10 s ...]
        a = next((k * BLOCK for k in range(8, len(captured) // BLOCK)
                  if captured[:k * BLOCK] == whole[:k * BLOCK] and captured[k * BLOCK:(k + 8) * BLOCK] ==
                  whole[k * BLOCK + seek:(k + 8) * BLOCK + seek]), None)
        self.assertIsNotNone(a, "the capture does not jump 10 s ahead")
        rest = captured[a:]
        b = next((k * BLOCK for k in range(8, len(rest) // BLOCK)
                  if rest[:k * BLOCK] == whole[a + seek:a + seek + k * BLOCK] and
                  rest[k * BLOCK:(k + 8) * BLOCK] == whole[a + k * BLOCK:a + (k + 8) * BLOCK]), None)
        self.assertIsNotNone(b, "the capture does not go back 10 s")
        self.assertEqual(rest[b:], whole[a + b:a + b + len(rest) - b])

    def test_gain_option_and_keys(self):
        plain = render(self.path, "r.wav")
        louder = with_gain(plain, 6)
        self.assertNotEqual(louder, plain)
        p = Player(["-d", "fast", "--gain", "6", "out.wav"], self.path)
        self.assertEqual(p.finish(), 0, p.text())
        self.assertEqual(self.wav(), louder, "--gain 6: not the render scaled and saturated")
        os.remove(os.path.join(self.path, "out.wav"))
        # Six + at once: +6 dB from a block on; six - at once: 0 dB again, every sample as mixed.
        p = Player(["-d", "silent", "out.wav"], self.path)
        self.assertTrue(p.wait_for(r"\r0:01/"), p.text())
        p.key("++++++")
        self.assertTrue(p.wait_for(r"gain \+6 dB"), p.text())
        self.assertTrue(p.wait_for(r"\r0:03/0:06 [^\r]*gain \+6"), p.text())
        p.key("------")
        self.assertTrue(p.wait_for(r"\r\d:\d\d/0:06  pos \d/5  row \d\d  gain 0 dB"), p.text())
        self.assertEqual(p.finish(), 0, p.text())
        captured = self.wav()
        self.assertEqual(len(captured), len(plain))

        def same(a, b, k):
            return a[k * BLOCK:(k + 1) * BLOCK] == b[k * BLOCK:(k + 1) * BLOCK]
        kinds = "".join("b" if same(captured, plain, k) and same(captured, louder, k) else
                        "e" if same(captured, plain, k) else
                        "g" if same(captured, louder, k) else "x" for k in range(len(captured) // BLOCK))
        self.assertRegex(kinds, r"^[eb]*e[eb]*g[gb]*e[eb]*$", kinds)
        self.assertGreaterEqual(kinds.index("g"), 50, "louder before the keys")

    def test_every_line_fits_every_width_from_20_to_120(self):
        # v325: 16 channels; the tracker view on, a message now and then.
        p = Player(["-d", "silent", "-l", "0", "--pattern", vector("v325.hvl")], self.path, columns=120)
        self.assertTrue(p.wait_for(r"\r0:01"), p.text())
        widths = list(range(119, 19, -1)) + list(range(21, 121, 9))
        drawn = []  # (columns, where the output drawn at that width begins)
        for n, columns in enumerate(widths):
            mark = len(p.output)
            set_columns(p.slave, columns)
            if n % 25 == 0:
                p.key("m")  # its message is drawn at this width
            self.assertTrue(p.wait_for(r"\x1b\[J", 10, len(p.output[:mark].decode("utf-8", "replace"))),
                            "no redraw after the resize to %d columns" % columns)
            drawn.append((columns, p.output.rfind(b"\x1b[J")))
            p.pump(0.02)
        p.key("q")
        self.assertEqual(p.finish(), 0, p.text())
        drawn.append((widths[-1], len(p.output)))
        for (columns, start), (_, end) in zip(drawn, drawn[1:]):
            for line in drawn_lines(p.output[start:end].decode("utf-8", "replace")):
                self.assertLessEqual(len(line), columns - 1, "%d columns: %r" % (columns, line))
        self.assertIn("digit keys: channels 11..16", p.text())
        self.assertIn("row|", p.text())

    def test_a_resize_redraws_the_screen_whole_without_stale_lines(self):
        p = Player(["-d", "silent", "-l", "0", "--pattern", vector("v325.hvl")], self.path, columns=100)
        self.assertTrue(p.wait_for(r"\r0:01"), p.text())
        screen = Screen(100)
        screen.feed(p.text())
        mark = len(p.output)
        set_columns(p.slave, 40)
        self.assertTrue(p.wait_for(r"\x1b\[J", 10, len(p.text())), p.text())
        # The redraw begins at the first line of the player's lines, at its first column, and
        # clears to the end of the screen: every row the old lines took, re-wrapped or not.
        redraw = p.output.index(b"\r\x1b[J", mark)
        screen.feed(p.output[mark:redraw].decode("utf-8", "replace"))
        self.assertEqual((screen.row, screen.col), (2, 0), "not at the start of the view's first line")
        screen.columns = 40
        screen.lines = [line[:40] for line in screen.lines]  # a terminal that cuts, not re-wraps
        p.pump(0.3)
        screen.feed(p.output[redraw:].decode("utf-8", "replace"))
        lines = screen.text()
        # Two lines of banner, then the view's heading and nine rows, then the status line, and
        # nothing below.
        rows = [line.rstrip() for line in screen.lines]
        self.assertTrue(rows[2].startswith("1/2|1  |2  |3  |4  |5  |6  |7  |8  |9"), rows)
        self.assertRegex(rows[12], r"^\d:\d\d/-:--  pos \d\d/18")
        self.assertEqual(rows[13:], [""] * (len(rows) - 13), rows)
        for line in rows[2:]:
            self.assertLessEqual(len(line), 39, line)
        at = len(p.output)
        p.key("tt")  # the view's second page, then no view
        p.pump(0.5)
        screen.feed(p.output[at:].decode("utf-8", "replace"))
        rows = [line.rstrip() for line in screen.lines]
        self.assertRegex(rows[2], r"^\d:\d\d/-:--  pos \d\d/18")
        self.assertEqual(rows[3:], [""] * (len(rows) - 3), rows)
        at = len(p.output)
        p.key("q")
        self.assertEqual(p.finish(), 0, p.text())
        screen.feed(p.output[at:].decode("utf-8", "replace"))
        rows = [line.rstrip() for line in screen.lines]
        self.assertRegex(rows[2], r"^stopped at position \d+/18, after \d:\d\d$")
        self.assertEqual(rows[3:], [""] * (len(rows) - 3), rows)

    def test_colours_only_where_the_terminal_has_them_and_NO_COLOR_is_unset(self):
        sgr = re.compile(r"\x1b\[[0-9;]*m")
        for env, colour in (({}, True), ({"NO_COLOR": "1"}, False), ({"TERM": "vt100"}, False)):
            with self.subTest(env=env):
                p = Player(["-d", "silent", "-l", "0", "--pattern", "--mute", "2", vector("v302.hvl")], self.path,
                           env_extra=env)
                self.assertTrue(p.wait_for(r"\r0:01"), p.text())
                p.key("q")
                self.assertEqual(p.finish(), 0, p.text())
                self.assertEqual(bool(sgr.search(p.text())), colour, p.text()[-2000:])
                if colour:
                    self.assertIn("|\x1b[2m2 ", p.text())  # channel 2 dimmed
                else:
                    self.assertIn("|2 muted ", p.text())

    def test_terminal_mode_is_restored_on_every_way_out(self):
        ways = {
            "end": (["-d", "fast", "out.wav"], None, 0),
            "q": (["-d", "silent", "out.wav"], "q", 0),
            "Esc": (["-d", "silent", "out.wav"], "\x1b", 0),
            "SIGINT": (["-d", "silent", "out.wav"], signal.SIGINT, -signal.SIGINT),
            "Ctrl-C": (["-d", "silent", "out.wav"], "\x03", -signal.SIGINT),
            "SIGTERM": (["-d", "silent", "out.wav"], signal.SIGTERM, -signal.SIGTERM),
            "SIGUSR1": (["-d", "silent", "out.wav"], signal.SIGUSR1, -signal.SIGUSR1),
            "the list's end": (["-d", "fast", "a.hvl", "b.hvl", "out.wav"], None, 0),
            # n ends the first track; the q after it is the next track's.
            "n, then q": (["-d", "silent", "a.hvl", "b.hvl", "out.wav"], "nq", 0),
            "failure": (["-d", "fast", "/dev/full"], None, 1),  # leaves its w.tmp: the last
        }
        self.copy_modules()
        for name, (args, stop, status) in ways.items():
            with self.subTest(way=name):
                p = Player(args, self.path)
                if stop is not None:
                    self.assertTrue(p.wait_for(r"\r0:01"), p.text())
                    if isinstance(stop, str):
                        p.key(stop)
                    else:
                        p.process.send_signal(stop)
                self.assertEqual(p.finish(), status, p.text())
                self.assertEqual(p.mode_after, p.mode_before)
                if status == -signal.SIGINT:
                    # "aborted" starts a line of its own: the status line is cleared first.
                    self.assertIn("\r\x1b[Kaborted\r\n", p.text())
                if status == -signal.SIGUSR1:
                    # A fatal signal: nothing finished, nothing left behind (but the modules).
                    self.assertEqual(sorted(os.listdir(self.path)), ["a.hvl", "b.hvl"])
                elif name != "failure":
                    self.wav()
                    os.remove(os.path.join(self.path, "out.wav"))


if __name__ == "__main__":
    BUILD, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)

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

    def __init__(self, args, directory, columns=100, env_extra=None, stdout=None):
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
            [os.path.join(BUILD, "tests", "tickplay-short")] + args,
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


def render(directory, name, options=()):
    path = os.path.join(directory, name)
    subprocess.run([os.path.join(BUILD, "tickplay-render"), "--quiet", *options,
                    os.path.join(SOURCE, "tests", "data", "vectors", "v301.hvl"), path],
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


def status_lines(text):
    """The texts drawn on the status line: what follows each carriage return."""
    return [part.replace("\x1b[K", "") for part in re.split(r"[\r\n]", text) if "position " in part]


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
        self.assertTrue(p.wait_for(r"\r0:01 / 0:06  position "), p.text())
        # The first line, drawn before the first block is heard: the start of the song, nothing sounding yet.
        self.assertRegex(status_lines(p.text())[0], r"^0:00 / 0:06  position 1/5  row 0  speed \d+   +$")
        self.assertTrue(p.wait_for(r"\r0:02 / 0:06  position "), p.text())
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
            found = [re.search(r"speed \d+  (.*)$", line) for line in status_lines(p.text()[start:])]
            return [m.group(1) for m in found if m]
        at = len(p.text())
        p.key("0")
        self.assertTrue(p.wait_for(r"speed \d+  .{9}-", 10, at), p.text()[at:])
        self.assertEqual([m.index("-") for m in meters(at) if "-" in m][-1], 9, meters(at))
        self.assertTrue(all(len(m) == 14 for m in meters(at)), meters(at))
        at = len(p.text())
        p.key("0")
        self.assertTrue(p.wait_for(r"speed \d+  [^-\r]{14}", 10, at), p.text()[at:])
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

    def test_no_status_line_when_quiet_or_on_a_dumb_terminal(self):
        for args, env in ((["-q"], {}), ([], {"TERM": "dumb"})):
            p = Player(["-d", "fast"] + args, self.path, env_extra=env)
            self.assertEqual(p.finish(), 0)
            self.assertNotIn("position", p.text())
            self.assertEqual(p.text().replace("\r\n", "\n"),
                             "Short test song (v301)\ncarried by the real-time sound tests\n")

    def test_pause_leaves_the_capture_shorter_than_the_wall_time(self):
        p = Player(["-d", "silent", "out.wav"], self.path)
        self.assertTrue(p.wait_for(r"\r0:01"), p.text())
        p.key("p")
        self.assertTrue(p.wait_for(r"\rpaused "), p.text())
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
        self.assertTrue(p.wait_for(r"\rpaused "), p.text())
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
        self.assertTrue(p.wait_for(r"position 3/5"), p.text())
        at = len(p.text())
        p.key("\x1b[D\x1b[D\x1b[D")  # left, three times: back to the first position
        self.assertTrue(p.wait_for(r"position 1/5", 10, at), p.text()[at:])
        at = len(p.text())
        p.key("\x1b[C")  # right
        self.assertTrue(p.wait_for(r"position 2/5", 10, at), p.text()[at:])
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
        self.assertTrue(p.wait_for(r"\r0:04 / 0:06  position 3/5"), p.text())
        at = len(p.text())
        p.key("\x1b[D")  # left: position 2, at the time the song first reaches it
        self.assertTrue(p.wait_for(r"\r0:0[01] / 0:06  position 2/5", 10, at), p.text()[at:])
        p.key("q")
        self.assertEqual(p.finish(), 0, p.text())
        self.assertRegex(p.text(), r"\rstopped at position 2/5, row \d+, after 0:0[0-2] of 0:06")
        captured = self.wav()
        whole = render(self.path, "r.wav")
        self.assertEqual(captured[:7 * BLOCK], whole[200 * BLOCK:207 * BLOCK], "the capture does not start at 0:04")

    def test_terminal_mode_is_restored_on_every_way_out(self):
        ways = {
            "end": (["-d", "fast", "out.wav"], None, 0),
            "q": (["-d", "silent", "out.wav"], "q", 0),
            "Esc": (["-d", "silent", "out.wav"], "\x1b", 0),
            "SIGINT": (["-d", "silent", "out.wav"], signal.SIGINT, -signal.SIGINT),
            "Ctrl-C": (["-d", "silent", "out.wav"], "\x03", -signal.SIGINT),
            "SIGTERM": (["-d", "silent", "out.wav"], signal.SIGTERM, -signal.SIGTERM),
            "SIGUSR1": (["-d", "silent", "out.wav"], signal.SIGUSR1, -signal.SIGUSR1),
            "failure": (["-d", "fast", "/dev/full"], None, 1),
        }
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
                    # A fatal signal: nothing finished, nothing left behind.
                    self.assertEqual(os.listdir(self.path), [])
                elif name != "failure":
                    self.wav()
                    os.remove(os.path.join(self.path, "out.wav"))


if __name__ == "__main__":
    BUILD, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)

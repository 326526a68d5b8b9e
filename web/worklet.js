// The audio thread: the WebAssembly engine renders straight into the AudioWorklet's output at
// 44100 Hz (the context runs at the engine's rate, so nothing is resampled). About ten times a
// second it posts where the song is (its song time, position and row), the channels' peaks and
// their wave loops for the page to draw, and what its own work cost; while the page shows its
// tracker view it also posts each new row with the context time at which it is heard. The page
// may cue the next track of its playlist: when the song ends (and is not looped) that one goes on
// in the same quantum, with no gap. A seek is exact and never stalls this thread: a second handle
// of the module skips ahead a bounded stretch per quantum while the song plays on, and takes its
// place from the next quantum on once it stands at the frame sought. Everything process()
// touches is allocated when a song is loaded, cued or first sought in, never per block.

import { Engine, kBlockFrames, kLoopSamples, kMaxChannels } from './engine.js';

// The test build (build-web/test/) sets this to true: the first blocks played from each start
// of a subsong (a load, a stop, a subsong chosen, a cued track) are kept and posted once they
// are complete, or when the track ends before (marked incomplete).
const kTestHook = false;
const kTestBlocks = 100;

const kReportFrames = 4410;    // frames between two reports: a tenth of a second
const kQuantum = 128;          // frames per process() call
const kScale = 1 / 32768;      // s16 to the float range, exact in float32
const kReportBuffers = 4;      // reports in flight; the page hands each buffer back
const kReportBytes = kMaxChannels * kLoopSamples + kMaxChannels * 2;  // loops, then u16 peaks
// Song frames a seek skips per quantum, at most: 4 s of song, some 0.3 ms of skipping for the
// carried song (skipping runs ~14000 times as fast as real time in WebAssembly), plus the one
// block each step renders. A seek across a song of two minutes lands within some thirty quanta
// (90 ms); the audio thread's clock here is too coarse to budget by time.
const kSeekStepFrames = 4 * 44100;

// The audio thread's clock for the cost of process(): performance.now() where this scope has
// it, else Date.now(), whose whole milliseconds still add up to the right mean over many quanta
// (a quantum's start falls anywhere within a millisecond), though not to a true maximum.
const kFineClock = typeof performance !== 'undefined' && typeof performance.now === 'function';
const now = kFineClock ? () => performance.now() : () => Date.now();
class TickplayProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.engine = null;
    this.song = 0;
    this.track = null;        // the page's name for the song playing (its playlist entry)
    this.cued = 0;            // the song that follows when this one ends, loaded ahead; 0: none
    this.cuedTrack = null;
    this.cuedSubsong = 0;
    this.playing = false;
    this.loop = false;
    this.subsong = 0;
    this.channels = 0;
    this.image = null;        // the module image playing (Uint8Array), for the seek handle
    this.cuedImage = null;
    this.blockPhase = 0;      // frames into the current 1/50-second block, 0..881
    this.jumped = false;      // the song was moved by a position jump since its subsong started
    this.seeker = 0;          // a second handle of the module playing, made by the first seek; 0: none
    this.seekerJumped = false; // the seek handle was moved by a jump (it was the song playing)
    this.seekerSubsong = 0;
    this.seekTarget = -1;     // the frame a seek in progress goes to; -1: none
    this.seekFallback = null; // the position to jump to if that frame lies past the end, or null
    this.seekGeneration = 0;
    this.generation = 0;      // the page's count of its moves (seek, jump, stop...) this state follows
    this.rowReports = false;  // the page shows its tracker view: each new row is posted
    this.lastPosition = -1;   // the position and row posted last (rowReports)
    this.lastRow = -1;
    this.measuring = false;   // test build: measure() is playing its copy of the carried song
    this.sinceReport = 0;
    this.muteMask = 0;
    this.reportPool = [];
    for (let i = 0; i < kReportBuffers; ++i) this.reportPool.push(new ArrayBuffer(kReportBytes));
    this.capture = null;      // test build: the first kTestBlocks blocks, s16 interleaved
    this.captured = 0;
    this.captureFrom = 0;     // the song time the capture began at
    this.busyMs = 0;          // time spent in process() since the last report
    this.busyQuanta = 0;      // quanta rendered in that time
    this.busyMaxMs = 0;       // the longest of them
    this.measured = false;    // test build: the cost measured once
    this.measuredNow = false; // test build: measure() ran in this quantum, which the live figure leaves out
    this.port.onmessage = (event) => this.onMessage(event.data);
    Engine.create(options.processorOptions.wasm).then((engine) => {
      this.engine = engine;
      this.pcmAt = engine.alloc(kQuantum * 4);
      this.pcm = new Int16Array(engine.x.memory.buffer, this.pcmAt, kQuantum * 2);
      this.port.postMessage({ type: 'ready' });
    }, (error) => this.port.postMessage({ type: 'error', reason: String(error) }));
  }

  onMessage(m) {
    const x = this.engine && this.engine.x;
    if (m.type === 'report-buffer') {
      this.reportPool.push(m.buffer);
    } else if (m.type === 'loop') {
      this.loop = m.on;
    } else if (m.type === 'rows') {
      this.rowReports = m.on;
      if (m.on && this.song !== 0) this.postRow(true, 0);
    } else if (m.type === 'load') {
      this.postPartialCapture();
      this.dropSeek();
      this.freeSeeker();
      if (this.song !== 0) x.tickplay_free(this.song);
      this.song = 0;
      this.playing = false;
      this.generation = m.generation ?? this.generation;
      try {
        this.song = this.engine.load(new Uint8Array(m.image));
      } catch (error) {
        this.port.postMessage({ type: 'error', reason: error.message });
        return;
      }
      this.image = new Uint8Array(m.image);
      this.track = m.track ?? null;
      this.channels = x.tickplay_channels(this.song);
      x.tickplay_meter_peaks(this.song, 1);
      this.setMutes(m.muteMask || 0);
      this.startSubsong(m.subsong || 0);
    } else if (m.type === 'cue') {
      if (this.cued !== 0) x.tickplay_free(this.cued);
      this.cued = 0;
      this.cuedTrack = null;
      this.cuedImage = null;
      if (m.image === null) return;
      try {
        this.cued = this.engine.load(new Uint8Array(m.image));
      } catch (error) {
        this.port.postMessage({ type: 'error', reason: error.message });
        return;
      }
      if (x.tickplay_start_subsong(this.cued, m.subsong || 0) === 0) x.tickplay_start_subsong(this.cued, 0);
      x.tickplay_meter_peaks(this.cued, 1);
      this.cuedImage = new Uint8Array(m.image);
      this.cuedTrack = m.track ?? null;
      this.cuedSubsong = m.subsong || 0;
    } else if (this.song === 0) {
      // nothing loaded: the other commands have nothing to act on
    } else if (m.type === 'play') {
      this.playing = true;
    } else if (m.type === 'pause') {
      this.playing = false;
    } else if (m.type === 'stop') {
      this.playing = false;
      this.dropSeek(m.generation);
      this.startSubsong(this.subsong);
    } else if (m.type === 'subsong') {
      this.dropSeek(m.generation);
      this.startSubsong(m.subsong);
    } else if (m.type === 'jump') {
      this.dropSeek(m.generation);
      if (x.tickplay_jump(this.song, m.position) !== 0) {
        this.blockPhase = 0;
        this.jumped = true;
      }
      this.postRow(true, 0);
      this.report();
    } else if (m.type === 'seek') {
      this.beginSeek(m.frame, m.position ?? null, m.generation);
    } else if (m.type === 'mutes') {
      this.setMutes(m.muteMask);
      this.report();
    }
  }

  setMutes(mask) {
    this.muteMask = mask;
    for (let c = 0; c < this.channels; ++c) {
      this.engine.x.tickplay_mute(this.song, c, (mask >> c) & 1);
      if (this.seeker !== 0) this.engine.x.tickplay_mute(this.seeker, c, (mask >> c) & 1);
    }
  }

  startSubsong(k) {
    if (this.engine.x.tickplay_start_subsong(this.song, k) === 0) return;
    this.subsong = k;
    this.blockPhase = 0;
    this.jumped = false;
    this.startCapture();
    this.postRow(true, 0);
    this.report();
  }

  // The song time: the frame of the subsong the next render begins with.
  songTime(song) {
    return Number(this.engine.x.tickplay_frame(song));
  }

  // ---- Seeking ----

  // Starts a seek to `frame` of the subsong playing. The seek handle is made on the first seek
  // of a module; it starts the subsong afresh unless it stands on its timeline at or before the
  // frame, so that every step after this one only skips ahead.
  beginSeek(frame, fallback, generation) {
    const x = this.engine.x;
    if (this.seeker === 0) {
      try {
        this.seeker = this.engine.load(this.image);
      } catch (error) {
        this.port.postMessage({ type: 'error', reason: error.message });
        this.generation = generation;
        this.report();
        return;
      }
      this.seekerJumped = true;  // not yet on the subsong playing
      x.tickplay_meter_peaks(this.seeker, 1);
      for (let c = 0; c < this.channels; ++c) x.tickplay_mute(this.seeker, c, (this.muteMask >> c) & 1);
    }
    if (this.seekerJumped || this.seekerSubsong !== this.subsong || this.songTime(this.seeker) > frame) {
      x.tickplay_start_subsong(this.seeker, this.subsong);
      this.seekerSubsong = this.subsong;
      this.seekerJumped = false;
    }
    this.seekTarget = frame;
    this.seekFallback = fallback;
    this.seekGeneration = generation;
  }

  // One quantum's share of the seek in progress: the seek handle goes at most kSeekStepFrames
  // on; at the frame sought it becomes the song playing. A frame past the end is refused: the
  // song plays on where it is, or jumps to the fallback position when there is one.
  stepSeek() {
    const x = this.engine.x;
    const here = this.songTime(this.seeker);
    const to = Math.min(this.seekTarget, here + kSeekStepFrames);
    if (x.tickplay_seek(this.seeker, BigInt(to)) === 0) {
      const fallback = this.seekFallback;
      this.dropSeek(this.seekGeneration);
      if (fallback !== null && x.tickplay_jump(this.song, fallback) !== 0) {
        this.blockPhase = 0;
        this.jumped = true;
      }
      this.postRow(true, 0);
      this.report();
      return;
    }
    if (to < this.seekTarget) return;
    const song = this.song;
    this.song = this.seeker;
    this.seeker = song;
    this.seekerJumped = this.jumped;
    this.seekerSubsong = this.subsong;
    this.jumped = false;
    this.blockPhase = to % kBlockFrames;
    this.dropSeek(this.seekGeneration);
    this.startCapture();
    this.postRow(true, 0);
    this.report();
  }

  // No seek in progress any more. The state follows the page's move `generation` from now on;
  // without one, the seek given up (the page's last move, which the song now reports as it is),
  // or, with none in progress, the move it followed already.
  dropSeek(generation) {
    if (generation === undefined && this.seekTarget >= 0) generation = this.seekGeneration;
    this.seekTarget = -1;
    this.seekFallback = null;
    if (generation !== undefined) this.generation = generation;
  }

  freeSeeker() {
    if (this.seeker !== 0) this.engine.free(this.seeker);
    this.seeker = 0;
  }

  // ---- Rows for the tracker view ----

  // Posts the position and row the song has reached when they differ from those posted last (or
  // always when `now`), with the context time at which the frame `at` of this quantum is heard
  // (0: at once, for a move while paused).
  postRow(now, at) {
    if (!this.rowReports) return;
    const x = this.engine.x;
    const position = x.tickplay_position(this.song);
    const row = x.tickplay_row(this.song);
    if (!now && position === this.lastPosition && row === this.lastRow) return;
    this.lastPosition = position;
    this.lastRow = row;
    const time = now ? 0 : (currentFrame + at) / sampleRate;
    this.port.postMessage({
      type: 'row', track: this.track, generation: this.generation, position, row, at: time, measuring: this.measuring,
    });
  }

  // Renders n frames into the two output channels from `at` on; false once the song has
  // ended and is not looped (the rest of the output stays silent).
  fill(left, right, at, n) {
    const x = this.engine.x;
    const pcm = this.pcm;
    while (at < n) {
      const take = Math.min(n - at, kBlockFrames - this.blockPhase);
      x.tickplay_render(this.song, this.pcmAt, take);
      if (this.blockPhase === 0) this.postRow(false, at);  // a new block: perhaps a new row
      for (let i = 0; i < take; ++i) {
        left[at + i] = pcm[2 * i] * kScale;
        right[at + i] = pcm[2 * i + 1] * kScale;
      }
      if (kTestHook) this.keep(take);
      at += take;
      this.blockPhase += take;
      if (this.blockPhase === kBlockFrames) {
        this.blockPhase = 0;
        if (x.tickplay_ended(this.song) !== 0 && !this.loop) {
          if (this.cued === 0) return false;
          this.takeCued();
        }
      }
    }
    return true;
  }

  // The cued track becomes the one playing, from the next frame on.
  takeCued() {
    const x = this.engine.x;
    this.dropSeek();
    this.freeSeeker();
    x.tickplay_free(this.song);
    this.song = this.cued;
    this.image = this.cuedImage;
    this.track = this.cuedTrack;
    this.cued = 0;
    this.cuedTrack = null;
    this.cuedImage = null;
    this.channels = x.tickplay_channels(this.song);
    this.setMutes(0);
    this.subsong = this.cuedSubsong;
    this.blockPhase = 0;
    this.jumped = false;
    this.lastPosition = -1;  // the new track's first row is posted as it is rendered
    this.startCapture();
    this.port.postMessage({ type: 'track', track: this.track, subsong: this.subsong });
    this.report();
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (this.song === 0) return true;
    const start = now();
    if (this.seekTarget >= 0) this.stepSeek();  // paused as well: a seek lands while paused
    if (!this.playing) return true;
    if (!this.fill(out[0], out[1], 0, out[0].length)) {
      // The end without loop: stopped, back at the start, as the stop button leaves it.
      this.playing = false;
      this.startSubsong(this.subsong);
      this.port.postMessage({ type: 'ended', track: this.track });
      return true;
    }
    this.sinceReport += out[0].length;
    if (this.sinceReport >= kReportFrames) this.report();
    if (kTestHook && this.measuredNow) {
      this.measuredNow = false;
      return true;
    }
    const spent = now() - start;
    this.busyMs += spent;
    this.busyQuanta += 1;
    if (spent > this.busyMaxMs) this.busyMaxMs = spent;
    return true;
  }

  // Posts where the song is, with the peaks and loops in a buffer from the pool (skipped when
  // the page still holds them all).
  report() {
    this.sinceReport = 0;
    const x = this.engine.x;
    const message = {
      type: 'report', playing: this.playing, track: this.track, subsong: this.subsong, generation: this.generation,
      frames: this.songTime(this.song),
      position: x.tickplay_position(this.song), row: x.tickplay_row(this.song), tempo: x.tickplay_tempo(this.song),
      ended: x.tickplay_ended(this.song) !== 0, buffer: null,
      cost: { ms: this.busyMs, quanta: this.busyQuanta, maxMs: this.busyMaxMs, fineClock: kFineClock },
    };
    this.busyMs = 0;
    this.busyQuanta = 0;
    this.busyMaxMs = 0;
    const buffer = this.reportPool.pop();
    if (buffer === undefined) {
      this.port.postMessage(message);
      return;
    }
    this.gather(buffer);
    message.buffer = buffer;
    this.port.postMessage(message, [buffer]);
  }

  // The channels' wave loops and peaks into a report buffer, for the scopes and level bars.
  gather(buffer) {
    const x = this.engine.x;
    const loops = new Int8Array(buffer, 0, kMaxChannels * kLoopSamples);
    const peaks = new Uint16Array(buffer, kMaxChannels * kLoopSamples, kMaxChannels);
    const memory = new Int8Array(x.memory.buffer);
    for (let c = 0; c < this.channels; ++c) {
      const at = x.tickplay_wave(this.song, c);
      loops.set(memory.subarray(at, at + kLoopSamples), c * kLoopSamples);
      peaks[c] = x.tickplay_peak(this.song, c);
    }
  }

  // Test build: the blocks played from here on are kept (a start of a subsong, a track cued, a
  // seek landed), what was kept of the last start posted if incomplete.
  startCapture() {
    this.postPartialCapture();
    if (!kTestHook) return;
    if (this.capture === null) this.capture = new Int16Array(kTestBlocks * kBlockFrames * 2);
    this.captureFrom = this.songTime(this.song);
  }

  // Test build: keeps the frames just rendered while fewer than kTestBlocks blocks are kept,
  // and posts them once they are complete.
  keep(take) {
    const total = kTestBlocks * kBlockFrames * 2;
    if (this.captured >= total) return;
    const n = Math.min(take * 2, total - this.captured);
    this.capture.set(this.pcm.subarray(0, n), this.captured);
    this.captured += n;
    if (this.captured === total) {
      this.postCapture(true);
      if (!this.measured) this.port.postMessage({ type: 'test-cost', cost: this.measure() });
      this.measured = true;
      this.measuredNow = true;
    }
  }

  // Test build: what process() costs, timed over a long stretch so that even a millisecond
  // clock gives a fine figure. A fresh copy of the carried song plays thirty seconds quantum by
  // quantum as process() plays it, peaks metered and the loops and peaks gathered for a report
  // every tenth of a second (the scopes on), each new row posted when the page shows its tracker
  // view, against the thirty seconds it lasts.
  measure() {
    const saved = {
      song: this.song, channels: this.channels, blockPhase: this.blockPhase, captured: this.captured,
      lastPosition: this.lastPosition, lastRow: this.lastRow,
    };
    this.measuring = true;  // its rows are posted as they would be, marked so that the page skips them
    this.song = this.engine.load(this.engine.carriedImage());
    this.channels = this.engine.x.tickplay_channels(this.song);
    this.engine.x.tickplay_meter_peaks(this.song, 1);
    this.captured = kTestBlocks * kBlockFrames * 2;  // nothing kept meanwhile
    const left = new Float32Array(kQuantum);
    const right = new Float32Array(kQuantum);
    const scratch = new ArrayBuffer(kReportBytes);
    const quanta = Math.round((30 * 44100) / kQuantum);
    let sinceReport = 0;
    const start = now();
    for (let q = 0; q < quanta; ++q) {
      this.fill(left, right, 0, kQuantum);
      sinceReport += kQuantum;
      if (sinceReport >= kReportFrames) {
        sinceReport = 0;
        this.gather(scratch);
      }
    }
    const elapsedMs = now() - start;
    this.engine.free(this.song);
    Object.assign(this, saved);
    this.measuring = false;
    return { quanta, elapsedMs, fineClock: kFineClock, rows: this.rowReports };
  }

  // Test build: what was kept of a start that ends (a track over, a new load) before
  // kTestBlocks blocks, posted as incomplete.
  postPartialCapture() {
    if (kTestHook && this.captured > 0 && this.captured < kTestBlocks * kBlockFrames * 2) this.postCapture(false);
    this.captured = 0;
  }

  postCapture(complete) {
    this.port.postMessage({
      type: 'test-capture', complete, track: this.track, subsong: this.subsong, from: this.captureFrom,
      pcm: this.capture.slice(0, this.captured).buffer,
    });
  }
}

registerProcessor('tickplay', TickplayProcessor);

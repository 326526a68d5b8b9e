// The audio thread: the WebAssembly engine renders straight into the AudioWorklet's output at
// 44100 Hz (the context runs at the engine's rate, so nothing is resampled). About ten times a
// second it posts where the song is, the channels' peaks and their wave loops for the page to
// draw, and what its own work cost. The page may cue the next track of its playlist: when the
// song ends (and is not looped) that one goes on in the same quantum, with no gap. Everything
// process() touches is allocated when a song is loaded or cued, never per block.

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
    this.frames = 0;          // frames played since the subsong started
    this.blockPhase = 0;      // frames into the current 1/50-second block, 0..881
    this.sinceReport = 0;
    this.muteMask = 0;
    this.reportPool = [];
    for (let i = 0; i < kReportBuffers; ++i) this.reportPool.push(new ArrayBuffer(kReportBytes));
    this.capture = null;      // test build: the first kTestBlocks blocks, s16 interleaved
    this.captured = 0;
    this.busyMs = 0;          // time spent in process() since the last report
    this.busyQuanta = 0;      // quanta rendered in that time
    this.busyMaxMs = 0;       // the longest of them
    this.measured = false;    // test build: the cost measured once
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
    } else if (m.type === 'load') {
      this.postPartialCapture();
      if (this.song !== 0) x.tickplay_free(this.song);
      this.song = 0;
      this.playing = false;
      try {
        this.song = this.engine.load(new Uint8Array(m.image));
      } catch (error) {
        this.port.postMessage({ type: 'error', reason: error.message });
        return;
      }
      this.track = m.track ?? null;
      this.channels = x.tickplay_channels(this.song);
      x.tickplay_meter_peaks(this.song, 1);
      this.setMutes(m.muteMask || 0);
      this.startSubsong(m.subsong || 0);
    } else if (m.type === 'cue') {
      if (this.cued !== 0) x.tickplay_free(this.cued);
      this.cued = 0;
      this.cuedTrack = null;
      if (m.image === null) return;
      try {
        this.cued = this.engine.load(new Uint8Array(m.image));
      } catch (error) {
        this.port.postMessage({ type: 'error', reason: error.message });
        return;
      }
      if (x.tickplay_start_subsong(this.cued, m.subsong || 0) === 0) x.tickplay_start_subsong(this.cued, 0);
      x.tickplay_meter_peaks(this.cued, 1);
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
      this.startSubsong(this.subsong);
    } else if (m.type === 'subsong') {
      this.startSubsong(m.subsong);
    } else if (m.type === 'jump') {
      if (x.tickplay_jump(this.song, m.position) !== 0) this.blockPhase = 0;
      this.report();
    } else if (m.type === 'mutes') {
      this.setMutes(m.muteMask);
      this.report();
    }
  }

  setMutes(mask) {
    this.muteMask = mask;
    for (let c = 0; c < this.channels; ++c) this.engine.x.tickplay_mute(this.song, c, (mask >> c) & 1);
  }

  startSubsong(k) {
    if (this.engine.x.tickplay_start_subsong(this.song, k) === 0) return;
    this.postPartialCapture();
    this.subsong = k;
    this.frames = 0;
    this.blockPhase = 0;
    this.captured = 0;
    if (kTestHook && this.capture === null) this.capture = new Int16Array(kTestBlocks * kBlockFrames * 2);
    this.report();
  }

  // Renders n frames into the two output channels from `at` on; false once the song has
  // ended and is not looped (the rest of the output stays silent).
  fill(left, right, at, n) {
    const x = this.engine.x;
    const pcm = this.pcm;
    while (at < n) {
      const take = Math.min(n - at, kBlockFrames - this.blockPhase);
      x.tickplay_render(this.song, this.pcmAt, take);
      for (let i = 0; i < take; ++i) {
        left[at + i] = pcm[2 * i] * kScale;
        right[at + i] = pcm[2 * i + 1] * kScale;
      }
      if (kTestHook) this.keep(take);
      at += take;
      this.frames += take;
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
    this.postPartialCapture();
    x.tickplay_free(this.song);
    this.song = this.cued;
    this.track = this.cuedTrack;
    this.cued = 0;
    this.cuedTrack = null;
    this.channels = x.tickplay_channels(this.song);
    this.setMutes(0);
    this.subsong = this.cuedSubsong;
    this.frames = 0;
    this.blockPhase = 0;
    this.captured = 0;
    this.port.postMessage({ type: 'track', track: this.track, subsong: this.subsong });
    this.report();
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.playing || this.song === 0) return true;
    const start = now();
    if (!this.fill(out[0], out[1], 0, out[0].length)) {
      // The end without loop: stopped, back at the start, as the stop button leaves it.
      this.playing = false;
      this.startSubsong(this.subsong);
      this.port.postMessage({ type: 'ended', track: this.track });
      return true;
    }
    this.sinceReport += out[0].length;
    if (this.sinceReport >= kReportFrames) this.report();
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
      type: 'report', playing: this.playing, track: this.track, subsong: this.subsong, frames: this.frames,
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
    }
  }

  // Test build: what process() costs, timed over a long stretch so that even a millisecond
  // clock gives a fine figure. A fresh copy of the carried song plays thirty seconds quantum by
  // quantum as process() plays it, peaks metered and the loops and peaks gathered for a report
  // every tenth of a second (the scopes on), against the thirty seconds it lasts.
  measure() {
    const saved = { song: this.song, channels: this.channels, frames: this.frames, blockPhase: this.blockPhase, captured: this.captured };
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
    return { quanta, elapsedMs, fineClock: kFineClock };
  }

  // Test build: what was kept of a start that ends (a track over, a new load) before
  // kTestBlocks blocks, posted as incomplete.
  postPartialCapture() {
    if (kTestHook && this.captured > 0 && this.captured < kTestBlocks * kBlockFrames * 2) this.postCapture(false);
    this.captured = 0;
  }

  postCapture(complete) {
    this.port.postMessage({
      type: 'test-capture', complete, track: this.track, subsong: this.subsong,
      pcm: this.capture.slice(0, this.captured).buffer,
    });
  }
}

registerProcessor('tickplay', TickplayProcessor);

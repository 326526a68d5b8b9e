// The audio thread: the WebAssembly engine renders straight into the AudioWorklet's output at
// 44100 Hz (the context runs at the engine's rate, so nothing is resampled). About ten times a
// second it posts where the song is, the channels' peaks and their wave loops for the page to
// draw. Everything process() touches is allocated when a song is loaded, never per block.

import { Engine, kBlockFrames, kLoopSamples, kMaxChannels } from './engine.js';

// The test build (build-web/test/) sets this to true: the first blocks played from each start
// of a subsong (a load, a stop, a subsong chosen) are kept and posted once they are complete,
// with the cost of rendering measured on this thread.
const kTestHook = false;
const kTestBlocks = 100;

const kReportFrames = 4410;    // frames between two reports: a tenth of a second
const kQuantum = 128;          // frames per process() call
const kScale = 1 / 32768;      // s16 to the float range, exact in float32
const kReportBuffers = 4;      // reports in flight; the page hands each buffer back
const kReportBytes = kMaxChannels * kLoopSamples + kMaxChannels * 2;  // loops, then u16 peaks

class TickplayProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.engine = null;
    this.song = 0;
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
      if (this.song !== 0) x.tickplay_free(this.song);
      this.song = 0;
      this.playing = false;
      try {
        this.song = this.engine.load(new Uint8Array(m.image));
      } catch (error) {
        this.port.postMessage({ type: 'error', reason: error.message });
        return;
      }
      this.channels = x.tickplay_channels(this.song);
      x.tickplay_meter_peaks(this.song, 1);
      this.setMutes(m.muteMask || 0);
      this.startSubsong(m.subsong || 0);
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
        if (x.tickplay_ended(this.song) !== 0 && !this.loop) return false;
      }
    }
    return true;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.playing || this.song === 0) return true;
    if (!this.fill(out[0], out[1], 0, out[0].length)) {
      // The end without loop: stopped, back at the start, as the stop button leaves it.
      this.playing = false;
      this.startSubsong(this.subsong);
      this.port.postMessage({ type: 'ended' });
      return true;
    }
    this.sinceReport += out[0].length;
    if (this.sinceReport >= kReportFrames) this.report();
    return true;
  }

  // Posts where the song is, with the peaks and loops in a buffer from the pool (skipped when
  // the page still holds them all).
  report() {
    this.sinceReport = 0;
    const x = this.engine.x;
    const message = {
      type: 'report', playing: this.playing, subsong: this.subsong, frames: this.frames,
      position: x.tickplay_position(this.song), row: x.tickplay_row(this.song), tempo: x.tickplay_tempo(this.song),
      ended: x.tickplay_ended(this.song) !== 0, buffer: null,
    };
    const buffer = this.reportPool.pop();
    if (buffer === undefined) {
      this.port.postMessage(message);
      return;
    }
    const loops = new Int8Array(buffer, 0, kMaxChannels * kLoopSamples);
    const peaks = new Uint16Array(buffer, kMaxChannels * kLoopSamples, kMaxChannels);
    const memory = new Int8Array(x.memory.buffer);
    for (let c = 0; c < this.channels; ++c) {
      const at = x.tickplay_wave(this.song, c);
      loops.set(memory.subarray(at, at + kLoopSamples), c * kLoopSamples);
      peaks[c] = x.tickplay_peak(this.song, c);
    }
    message.buffer = buffer;
    this.port.postMessage(message, [buffer]);
  }

  // Test build: keeps the frames just rendered while fewer than kTestBlocks blocks are kept;
  // when they are complete, measures the cost of playback and posts both.
  keep(take) {
    const total = kTestBlocks * kBlockFrames * 2;
    if (this.captured >= total) return;
    const n = Math.min(take * 2, total - this.captured);
    this.capture.set(this.pcm.subarray(0, n), this.captured);
    this.captured += n;
    if (this.captured === total) {
      this.port.postMessage({ type: 'test-capture', pcm: this.capture.slice().buffer, budget: this.measure() });
    }
  }

  // The share of the audio thread's time that playback takes: a fresh copy of the carried song renders
  // thirty seconds through fill(), timed on this thread, against the thirty seconds it lasts.
  measure() {
    const saved = { song: this.song, frames: this.frames, blockPhase: this.blockPhase, captured: this.captured };
    const clock = typeof performance !== 'undefined' ? () => performance.now() : () => Date.now();
    this.song = this.engine.load(this.engine.carriedImage());
    this.captured = kTestBlocks * kBlockFrames * 2;
    const left = new Float32Array(kQuantum);
    const right = new Float32Array(kQuantum);
    const quanta = Math.round(30 * 44100 / kQuantum);
    const start = clock();
    for (let q = 0; q < quanta; ++q) this.fill(left, right, 0, kQuantum);
    const elapsed = clock() - start;
    this.engine.free(this.song);
    Object.assign(this, saved);
    return { seconds: (quanta * kQuantum) / 44100, elapsedMs: elapsed, clock: typeof performance !== 'undefined' ? 'performance' : 'Date' };
  }
}

registerProcessor('tickplay', TickplayProcessor);

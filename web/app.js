// The page: picks a module (the carried song, a chosen or dropped file), shows what the module
// holds, and drives the audio worklet, which plays it. The main thread only draws what the
// worklet reports; the long jobs (a song's length, the WAV file) run in a worker.

import { Engine, kLoopSamples, kMaxChannels, kMaxImageBytes, kPeakFull, kRate, kTooLarge } from './engine.js';

const kLevelRangeDb = 48;  // the scopes' level bars show this range below full scale

const $ = (id) => document.getElementById(id);
const ui = {
  title: $('title'), source: $('source'), prev: $('prev'), play: $('play'), stop: $('stop'), next: $('next'),
  subsong: $('subsong'), loop: $('loop'), elapsed: $('elapsed'), total: $('total'), position: $('position'),
  row: $('row'), scopes: $('scopes'), drop: $('drop'), file: $('file'), message: $('message'), save: $('save'),
  saveProgress: $('save-progress'), instruments: $('instruments'),
};

const state = {
  wasm: null,          // the compiled WebAssembly.Module
  engine: null,        // the main thread's own instance: checks images and reads their details
  image: null,         // the module image playing (Uint8Array)
  name: '',            // its file name, or '' for the carried song
  info: null,
  subsong: 0,
  muteMask: 0,
  playing: false,
  context: null,       // the AudioContext, made on the first press of play
  starting: null,      // the promise of startAudio, once called
  node: null,          // the worklet's node
  report: null,        // the worklet's last report
  reportBuffer: null,  // its loops and peaks, handed back once drawn
  dirty: false,
  totalFrames: 0,
  worker: null,
  jobs: new Map(),
  jobId: 0,
  scopes: [],
};

function clock(frames) {
  const tenths = Math.floor(frames / (kRate / 10));
  const s = Math.floor(tenths / 10);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}.${tenths % 10}`;
}

function say(text, isError = false) {
  ui.message.textContent = text;
  ui.message.classList.toggle('error', isError);
}

// ---- The worker: lengths and WAV files ----

function job(message, onProgress) {
  if (state.worker === null) {
    state.worker = new Worker('engine-worker.js', { type: 'module' });
    state.worker.onmessage = ({ data }) => {
      const pending = state.jobs.get(data.id);
      if (pending === undefined) return;
      if (data.type === 'progress') return pending.onProgress?.(data.done, data.total);
      state.jobs.delete(data.id);
      if (data.type === 'error') pending.reject(new Error(data.reason));
      else pending.resolve(data);
    };
  }
  const id = ++state.jobId;
  return new Promise((resolve, reject) => {
    state.jobs.set(id, { resolve, reject, onProgress });
    state.worker.postMessage({ ...message, id, wasm: state.wasm, image: state.image.slice().buffer });
  });
}

async function showTotal() {
  const image = state.image;
  const subsong = state.subsong;
  ui.total.textContent = '…';
  try {
    const { frames } = await job({ type: 'length', subsong });
    if (image !== state.image || subsong !== state.subsong) return;
    state.totalFrames = frames;
    ui.total.textContent = frames > 0 ? clock(frames) : 'endless';
  } catch (error) {
    ui.total.textContent = '–';
  }
}

async function saveWav() {
  ui.save.disabled = true;
  ui.saveProgress.hidden = false;
  ui.saveProgress.value = 0;
  const base = (state.name || 'song').replace(/\.[^.]*$/, '');
  const fileName = `${base}${state.subsong ? `-subsong${state.subsong}` : ''}.wav`;
  try {
    const { blob } = await job({ type: 'wav', subsong: state.subsong }, (done, total) => {
      ui.saveProgress.value = done / total;
    });
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    say(`saved ${fileName} (${(blob.size / 1048576).toFixed(1)} MB)`);
  } catch (error) {
    say(`cannot save: ${error.message}`, true);
  } finally {
    ui.save.disabled = false;
    ui.saveProgress.hidden = true;
  }
}

// ---- Choosing a module ----

// Takes an image if the engine accepts it: shows its details and hands it to the worklet.
function useImage(image, name) {
  let song;
  try {
    song = state.engine.load(image);
  } catch (error) {
    say(`${name}: ${error.message}`, true);
    return false;
  }
  state.info = state.engine.info(song);
  state.engine.free(song);
  state.image = image;
  state.name = name;
  state.subsong = 0;
  state.muteMask = 0;
  state.report = null;
  state.totalFrames = 0;
  say(name ? `playing ${name}` : '');
  showModule();
  showTotal();
  if (state.node) {
    state.node.port.postMessage({ type: 'load', image: image.slice().buffer, subsong: 0, muteMask: 0 });
    if (state.playing) state.node.port.postMessage({ type: 'play' });
  }
  return true;
}

async function useFile(file) {
  if (file.size > kMaxImageBytes) {  // refused before it is read
    say(`${file.name}: ${kTooLarge}`, true);
    return;
  }
  useImage(new Uint8Array(await file.arrayBuffer()), file.name);
}

function showModule() {
  const info = state.info;
  ui.title.textContent = info.title || '(untitled)';
  ui.source.textContent = `${state.name || 'the carried song'} · ${info.channels} channels · ${info.positions} positions`;
  document.title = `${info.title || 'tickplay'} · tickplay`;
  ui.subsong.replaceChildren(...Array.from({ length: info.subsongs }, (_, k) => new Option(k === 0 ? '0 (whole song)' : String(k), String(k))));
  ui.subsong.disabled = info.subsongs < 2;
  ui.instruments.replaceChildren(...info.instruments.map((name, i) => {
    const item = document.createElement('li');
    item.textContent = `${String(i + 1).padStart(2, ' ')} ${name}`;
    return item;
  }));
  for (const b of [ui.play, ui.stop, ui.prev, ui.next, ui.save]) b.disabled = false;
  buildScopes(info.channels);
  showStatus();
}

// ---- Scopes ----

function buildScopes(channels) {
  state.scopes = [];
  ui.scopes.replaceChildren();
  for (let c = 0; c < channels; ++c) {
    const box = document.createElement('div');
    box.className = 'scope';
    box.title = `channel ${c + 1}: click mutes, double-click solos`;
    const canvas = document.createElement('canvas');
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = String(c + 1);
    const level = document.createElement('div');
    level.className = 'level';
    box.append(canvas, label, level);
    box.addEventListener('click', () => setMutes(state.muteMask ^ (1 << c)));
    box.addEventListener('dblclick', () => solo(c));
    ui.scopes.append(box);
    state.scopes.push({ box, canvas, level });
  }
  showMutes();
  state.dirty = true;
}

function setMutes(mask) {
  state.muteMask = mask & ((1 << state.info.channels) - 1);
  showMutes();
  state.node?.port.postMessage({ type: 'mutes', muteMask: state.muteMask });
}

// Solo: every other channel muted; a second solo of the same channel unmutes all. The double
// click's two clicks have toggled this channel twice by then, leaving it as it was.
function solo(c) {
  const all = (1 << state.info.channels) - 1;
  const only = all & ~(1 << c);
  setMutes(state.muteMask === only ? 0 : only);
}

function showMutes() {
  state.scopes.forEach((s, c) => s.box.classList.toggle('muted', ((state.muteMask >> c) & 1) === 1));
}

function drawScopes() {
  const r = state.report;
  const loops = state.reportBuffer ? new Int8Array(state.reportBuffer, 0, kMaxChannels * kLoopSamples) : null;
  const peaks = state.reportBuffer ? new Uint16Array(state.reportBuffer, kMaxChannels * kLoopSamples, kMaxChannels) : null;
  state.scopes.forEach((s, c) => {
    const canvas = s.canvas;
    const width = canvas.clientWidth * devicePixelRatio;
    const height = canvas.clientHeight * devicePixelRatio;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    g.strokeStyle = ((state.muteMask >> c) & 1) ? '#d36f6f' : '#6fd3a0';
    g.lineWidth = Math.max(1, devicePixelRatio);
    g.beginPath();
    for (let x = 0; x < width; ++x) {
      const sample = loops && r ? loops[c * kLoopSamples + Math.floor((x * kLoopSamples) / width)] : 0;
      const y = height / 2 - (sample / 128) * (height / 2 - 2);
      if (x === 0) g.moveTo(x, y);
      else g.lineTo(x, y);
    }
    g.stroke();
    // The level on a decibel scale: full scale at the right end, 48 dB below it at the left.
    const peak = peaks && r && r.playing ? peaks[c] : 0;
    const level = peak > 0 ? Math.min(1, Math.max(0, 1 + (20 * Math.log10(peak / kPeakFull)) / kLevelRangeDb)) : 0;
    s.level.style.width = `${(level * 100).toFixed(1)}%`;
  });
}

function showStatus() {
  const r = state.report;
  ui.elapsed.textContent = clock(r ? r.frames : 0);
  ui.position.textContent = r ? `${r.position} / ${state.info.positions}` : `0 / ${state.info.positions}`;
  ui.row.textContent = r ? String(r.row) : '0';
}

function frame() {
  if (state.dirty && state.info) {
    state.dirty = false;
    showStatus();
    drawScopes();
    if (state.reportBuffer && state.node) {
      state.node.port.postMessage({ type: 'report-buffer', buffer: state.reportBuffer }, [state.reportBuffer]);
      state.reportBuffer = null;
    }
  }
  requestAnimationFrame(frame);
}

// ---- Playback ----

function setPlaying(on) {
  state.playing = on;
  ui.play.textContent = on ? '❚❚' : '▶';
  ui.play.setAttribute('aria-label', on ? 'pause' : 'play');
}

// The AudioContext at the engine's rate and the worklet in it, made on the first press of play
// (browsers start sound only after a gesture).
async function startAudio() {
  const context = new AudioContext({ sampleRate: kRate, latencyHint: 'playback' });
  await context.audioWorklet.addModule('worklet.js');
  const node = new AudioWorkletNode(context, 'tickplay', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
    processorOptions: { wasm: state.wasmBytes },
  });
  node.connect(context.destination);
  await new Promise((resolve, reject) => {
    node.port.onmessage = ({ data }) => (data.type === 'ready' ? resolve() : reject(new Error(data.reason)));
  });
  node.port.onmessage = ({ data }) => onWorklet(data);
  state.context = context;
  state.node = node;
  node.port.postMessage({ type: 'loop', on: ui.loop.checked });
  node.port.postMessage({ type: 'load', image: state.image.slice().buffer, subsong: state.subsong, muteMask: state.muteMask });
}

function onWorklet(data) {
  if (data.type === 'report') {
    if (data.buffer) {
      if (state.reportBuffer) state.node.port.postMessage({ type: 'report-buffer', buffer: state.reportBuffer }, [state.reportBuffer]);
      state.reportBuffer = data.buffer;
    }
    state.report = data;
    state.dirty = true;
  } else if (data.type === 'ended') {
    setPlaying(false);
  } else if (data.type === 'error') {
    say(data.reason, true);
  } else if (data.type === 'test-capture') {
    window.tickplayTestCapture = data;
  }
}

async function togglePlay() {
  if (!state.image) return;
  try {
    state.starting ??= startAudio();  // one context, however fast the first presses come
    await state.starting;
    if (state.context.state !== 'running') await state.context.resume();
  } catch (error) {
    say(`no sound: ${error.message}`, true);
    return;
  }
  setPlaying(!state.playing);
  state.node.port.postMessage({ type: state.playing ? 'play' : 'pause' });
}

function stop() {
  setPlaying(false);
  state.node?.port.postMessage({ type: 'stop' });
  if (!state.node) state.report = null;
  state.dirty = true;
}

function step(delta) {
  if (!state.info) return;
  const here = state.report ? state.report.position : 0;
  const position = Math.min(state.info.positions - 1, Math.max(0, here + delta));
  if (!state.node) return;
  state.node.port.postMessage({ type: 'jump', position });
  // Shown at once, so that quick presses add up before the worklet's next report.
  if (state.report) {
    state.report.position = position;
    state.report.row = 0;
    state.dirty = true;
  }
}

function chooseSubsong(k) {
  if (!state.info || k < 0 || k >= state.info.subsongs) return;
  state.subsong = k;
  ui.subsong.value = String(k);
  state.node?.port.postMessage({ type: 'subsong', subsong: k });
  showTotal();
}

function onKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.target instanceof HTMLSelectElement || event.target instanceof HTMLInputElement) {
    if (event.key !== ' ') return;
  }
  const key = event.key;
  let handled = true;
  if (key === ' ' || key === 'p') togglePlay();
  else if (key === 'q' || key === 'Escape') stop();
  else if (key === 'ArrowLeft') step(-1);
  else if (key === 'ArrowRight') step(1);
  else if (key === 'ArrowUp') chooseSubsong(state.subsong - 1);
  else if (key === 'ArrowDown') chooseSubsong(state.subsong + 1);
  else if (key === 'l') { ui.loop.checked = !ui.loop.checked; ui.loop.dispatchEvent(new Event('change')); }
  else if (key === '!') setMutes(0);
  else if (/^[0-9]$/.test(key) && state.info) {
    const c = key === '0' ? 9 : Number(key) - 1;
    if (c < state.info.channels) setMutes(state.muteMask ^ (1 << c));
  } else handled = false;
  if (handled) event.preventDefault();
}

// ---- Start ----

async function main() {
  const bytes = await (await fetch('tickplay.wasm')).arrayBuffer();
  state.wasmBytes = bytes;
  state.wasm = await WebAssembly.compile(bytes);
  state.engine = await Engine.create(state.wasm);
  ui.play.addEventListener('click', togglePlay);
  ui.stop.addEventListener('click', stop);
  ui.prev.addEventListener('click', () => step(-1));
  ui.next.addEventListener('click', () => step(1));
  ui.subsong.addEventListener('change', () => chooseSubsong(Number(ui.subsong.value)));
  ui.loop.addEventListener('change', () => state.node?.port.postMessage({ type: 'loop', on: ui.loop.checked }));
  ui.save.addEventListener('click', saveWav);
  ui.file.addEventListener('change', () => ui.file.files[0] && useFile(ui.file.files[0]));
  document.addEventListener('keydown', onKey);
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (e) => { e.preventDefault(); ui.drop.classList.add('over'); });
  }
  document.addEventListener('dragleave', (e) => { if (e.target === ui.drop) ui.drop.classList.remove('over'); });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    ui.drop.classList.remove('over');
    const file = e.dataTransfer.files[0];
    if (file) useFile(file);
  });
  useImage(state.engine.carriedImage(), '');
  requestAnimationFrame(frame);
}

main().catch((error) => say(`cannot start: ${error.message}`, true));

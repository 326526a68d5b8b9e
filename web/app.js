// The page: a playlist of modules (chosen or dropped files and folders, kept across reloads),
// what the current module holds, and the audio worklet that plays it, driven from buttons,
// keys (keys.js) and the system's media keys (Media Session). The main thread only draws what
// the worklet reports; the long jobs (a song's length, the WAV file) run in a worker.

import { Engine, kLoopSamples, kMaxChannels, kMaxImageBytes, kPeakFull, kRate, kTooLarge } from './engine.js';
import { kKeys, kOtherControls, keyEntry } from './keys.js';
import * as store from './store.js';

const kLevelRangeDb = 48;       // the scopes' level bars show this range below full scale
const kQuantumMs = 128 / kRate * 1000;  // the audio thread's budget for one quantum, 2.9 ms
const kMuteKeyChannels = 10;    // keys 1..9 and 0
const kHvlMagic = [0x48, 0x56, 0x4c];  // "HVL": a folder's other files are skipped quietly

const $ = (id) => document.getElementById(id);
const ui = {
  title: $('title'), source: $('source'), prevTrack: $('prev-track'), prev: $('prev'), play: $('play'), stop: $('stop'),
  next: $('next'), nextTrack: $('next-track'), subsong: $('subsong'), loop: $('loop'), shuffle: $('shuffle'),
  repeat: $('repeat'), state: $('state'), elapsed: $('elapsed'), total: $('total'), position: $('position'), row: $('row'),
  trackCount: $('track-count'), trackNumber: $('track-number'), scopes: $('scopes'), drop: $('drop'), file: $('file'),
  folder: $('folder'), message: $('message'), playlist: $('playlist'), playlistCount: $('playlist-count'),
  clear: $('clear'), save: $('save'), saveProgress: $('save-progress'), instruments: $('instruments'),
  keys: $('keys'), keyList: $('key-list'), debug: $('debug'), load: $('load'),
};

const state = {
  wasm: null,          // the compiled WebAssembly.Module
  wasmBytes: null,
  engine: null,        // the main thread's own instance: checks images and reads their details
  carried: null,       // the carried song, played while the list is empty
  tracks: [],          // the playlist in its order: { id, name, image, reason, title, frames }
  current: null,       // the id of the track shown and played; null: the carried song
  order: [],           // ids in playing order (the list's order, or shuffled)
  resumePosition: 0,   // a kept position to continue at on the first play after a reload
  image: null,         // the module image playing (Uint8Array)
  name: '',            // its file name, or '' for the carried song
  info: null,
  subsong: 0,
  muteMask: 0,
  mode: 'stopped',     // 'playing', 'paused' or 'stopped', as the status says
  context: null,       // the AudioContext, made on the first press of play
  starting: null,      // the promise of startAudio, once called
  node: null,          // the worklet's node
  report: null,        // the worklet's last report
  reportBuffer: null,  // its loops and peaks, handed back once drawn
  cost: null,          // the audio thread's cost: { ms, quanta, maxMs } over the recent reports
  dirty: false,
  totalFrames: 0,
  worker: null,
  jobs: new Map(),
  jobId: 0,
  nextId: 1,
  scopes: [],
};

function clock(frames) {
  const tenths = Math.floor(frames / (kRate / 10));
  const s = Math.floor(tenths / 10);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}.${tenths % 10}`;
}

function shortClock(frames) {
  const s = Math.floor(frames / kRate);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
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
    state.worker.postMessage({ ...message, id, wasm: state.wasm });
  });
}

async function lengthOf(image, subsong) {
  const { frames } = await job({ type: 'length', subsong, image: image.slice().buffer });
  return frames;
}

async function showTotal() {
  const image = state.image;
  const subsong = state.subsong;
  ui.total.textContent = '…';
  try {
    const frames = await lengthOf(image, subsong);
    if (image !== state.image || subsong !== state.subsong) return;
    state.totalFrames = frames;
    ui.total.textContent = frames > 0 ? clock(frames) : 'endless';
    updatePositionState();
  } catch (error) {
    ui.total.textContent = '–';
  }
}

// The lengths of the tracks that have none yet, one after another.
let measuring = false;
async function measureTracks() {
  if (measuring) return;
  measuring = true;
  try {
    for (;;) {
      const track = state.tracks.find((t) => t.image && t.frames === undefined);
      if (!track) break;
      try {
        track.frames = await lengthOf(new Uint8Array(track.image), 0);
      } catch {
        track.frames = 0;
      }
      store.putTracks([track]);
      showPlaylist();
    }
  } finally {
    measuring = false;
  }
}

// Where the file goes: a file the user picks where the browser can write one (the pieces go
// straight to the disk), else a download of a Blob.
async function saveWav() {
  const base = (state.name || 'song').replace(/\.[^.]*$/, '');
  const fileName = `${base}${state.subsong ? `-subsong${state.subsong}` : ''}.wav`;
  let handle = null;
  if (typeof window.showSaveFilePicker === 'function') {
    try {
      handle = await window.showSaveFilePicker({
        suggestedName: fileName, types: [{ description: 'WAV file', accept: { 'audio/wav': ['.wav'] } }],
      });
    } catch (error) {
      if (error.name === 'AbortError') return say('not saved');
      handle = null;  // no picker after all: a download
    }
  }
  ui.save.disabled = true;
  ui.saveProgress.hidden = false;
  ui.saveProgress.value = 0;
  try {
    const result = await job({ type: 'wav', subsong: state.subsong, image: state.image.slice().buffer, handle }, (done, total) => {
      ui.saveProgress.value = done / total;
    });
    if (result.blob) {
      const url = URL.createObjectURL(result.blob);
      const link = document.createElement('a');
      link.href = url;
      link.download = fileName;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    }
    say(`saved ${handle ? handle.name : fileName} (${(result.size / 1048576).toFixed(1)} MB)`);
  } catch (error) {
    say(`cannot save: ${error.message}`, true);
  } finally {
    ui.save.disabled = false;
    ui.saveProgress.hidden = true;
  }
}

// ---- The playlist ----

const trackById = (id) => state.tracks.find((t) => t.id === id);
const playable = (t) => t && t.image !== null;

// Checks an image with the engine: its title, or the reason it is refused.
function examine(image) {
  try {
    const song = state.engine.load(image);
    const info = state.engine.info(song);
    state.engine.free(song);
    return { title: info.title, reason: null };
  } catch (error) {
    return { title: '', reason: error.message };
  }
}

// Adds files (from a drop, a file chooser or a folder) to the end of the list. Files of a folder
// that are no module image at all are skipped quietly; a file named on its own stays listed with
// the reason it is refused.
async function addFiles(files, fromFolder) {
  const added = [];
  let refused = null;
  for (const file of files) {
    const track = { id: `${Date.now().toString(36)}-${state.nextId++}`, name: file.name, image: null, reason: null, title: '' };
    let image = null;
    if (file.size > kMaxImageBytes) {  // refused before it is read
      track.reason = kTooLarge;
    } else {
      image = new Uint8Array(await file.arrayBuffer());
      const checked = examine(image);
      track.title = checked.title;
      track.reason = checked.reason;
    }
    if (fromFolder && (image === null || !kHvlMagic.every((b, i) => image[i] === b))) continue;
    if (track.reason === null) track.image = image.slice().buffer;
    else refused ??= `${file.name}: ${track.reason}`;
    added.push(track);
  }
  if (added.length === 0) {
    if (refused === null && fromFolder) say('no module image in that folder', true);
    return;
  }
  const wasEmpty = state.current === null;
  state.tracks.push(...added);
  remakeOrder();
  store.putTracks(added);
  if (refused !== null) say(refused, true);
  else say(added.length === 1 ? `added ${added[0].name}` : `added ${added.length} tracks`);
  const first = added.find(playable);
  if (wasEmpty && first) selectTrack(first.id, state.mode === 'playing');
  else {
    showPlaylist();
    cueNext();
    saveState();
  }
  measureTracks();
}

// The files of a drop: folders are walked (in the order of their names, numbers counted as numbers).
async function droppedFiles(transfer) {
  const entries = [...transfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0 || !entries.some((e) => e.isDirectory)) return { files: [...transfer.files], fromFolder: false };
  const files = [];
  const walk = async (entry) => {
    if (entry.isFile) {
      files.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      const children = [];
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        children.push(...batch);
      }
      children.sort((a, b) => byName(a.name, b.name));
      for (const child of children) await walk(child);
    }
  };
  for (const entry of entries) await walk(entry);
  return { files, fromFolder: true };
}

const byName = (a, b) => a.localeCompare(b, undefined, { numeric: true, sensitivity: 'base' });

function remakeOrder() {
  const ids = state.tracks.map((t) => t.id);
  if (!ui.shuffle.checked) {
    state.order = ids;
    return;
  }
  // A new shuffle: every track once, the current one first.
  const rest = ids.filter((id) => id !== state.current);
  for (let i = rest.length - 1; i > 0; --i) {
    const j = Math.floor(Math.random() * (i + 1));
    [rest[i], rest[j]] = [rest[j], rest[i]];
  }
  state.order = state.current !== null && ids.includes(state.current) ? [state.current, ...rest] : rest;
}

// When the order changes without a new shuffle (a track added, removed or moved): keep the
// shuffled order of the tracks still there and put new ones at the end.
function mendOrder() {
  if (!ui.shuffle.checked) return remakeOrder();
  const ids = new Set(state.tracks.map((t) => t.id));
  state.order = state.order.filter((id) => ids.has(id));
  for (const id of ids) if (!state.order.includes(id)) state.order.push(id);
}

// The playable track `delta` steps from the current one in playing order, wrapping when the list
// repeats (or always, when `wrap`); null when there is none.
function neighbour(delta, wrap = ui.repeat.checked) {
  const order = state.order.filter((id) => playable(trackById(id)));
  if (order.length === 0) return null;
  const here = order.indexOf(state.current);
  if (here < 0) return order[delta > 0 ? 0 : order.length - 1];
  let at = here + delta;
  if (at < 0 || at >= order.length) {
    if (!wrap) return null;
    at = (at + order.length) % order.length;
  }
  return order[at];
}

// Makes a track current: shown, and playing if `play`.
function selectTrack(id, play) {
  const track = trackById(id);
  if (!playable(track)) return;
  state.current = id;
  state.resumePosition = 0;
  useImage(new Uint8Array(track.image), track.name, play);
  saveState();
}

function stepTrack(delta) {
  const id = neighbour(delta, true);
  if (id !== null) selectTrack(id, state.mode === 'playing');
}

function removeTrack(id) {
  const at = state.tracks.findIndex((t) => t.id === id);
  if (at < 0) return;
  const wasCurrent = state.current === id;
  const next = wasCurrent ? neighbour(1, true) : null;
  state.tracks.splice(at, 1);
  mendOrder();
  store.deleteTrack(id);
  if (wasCurrent) {
    if (next !== null && next !== id) selectTrack(next, state.mode === 'playing');
    else showCarried();
  } else {
    showPlaylist();
    cueNext();
    saveState();
  }
}

function moveTrack(id, delta) {
  const at = state.tracks.findIndex((t) => t.id === id);
  const to = at + delta;
  if (at < 0 || to < 0 || to >= state.tracks.length) return;
  const [track] = state.tracks.splice(at, 1);
  state.tracks.splice(to, 0, track);
  mendOrder();
  showPlaylist();
  cueNext();
  saveState();
  ui.playlist.children[to]?.querySelector(delta < 0 ? '.up' : '.down')?.focus();
}

async function clearList() {
  state.tracks = [];
  state.order = [];
  say('the list is cleared');
  showCarried();
  await store.clearList();
}

// Back to the carried song, the one the page plays with an empty list.
function showCarried() {
  state.current = null;
  useImage(state.carried, '', state.mode === 'playing');
  saveState();
}

function saveState() {
  store.putState({
    ids: state.tracks.map((t) => t.id), order: state.order, current: state.current,
    position: state.report && state.report.track === state.current ? state.report.position : state.resumePosition,
    shuffle: ui.shuffle.checked, repeat: ui.repeat.checked, loop: ui.loop.checked,
  });
}

async function restoreList() {
  const { tracks, state: kept } = await store.loadList();
  if (tracks.length === 0) return false;
  const byId = new Map(tracks.map((t) => [t.id, t]));
  const ids = kept?.ids?.filter((id) => byId.has(id)) ?? [];
  for (const t of tracks) if (!ids.includes(t.id)) ids.push(t.id);
  state.tracks = ids.map((id) => byId.get(id));
  ui.shuffle.checked = Boolean(kept?.shuffle);
  ui.repeat.checked = Boolean(kept?.repeat);
  ui.loop.checked = Boolean(kept?.loop);
  state.order = kept?.order?.filter((id) => byId.has(id)) ?? [];
  mendOrder();
  const current = kept && playable(byId.get(kept.current)) ? kept.current : state.order.find((id) => playable(byId.get(id)));
  measureTracks();
  if (!current) return false;
  state.current = current;
  const track = byId.get(current);
  useImage(new Uint8Array(track.image), track.name, false);
  state.resumePosition = kept?.current === current ? kept.position || 0 : 0;
  if (state.resumePosition > 0) say(`continues at position ${state.resumePosition + 1}`);
  return true;
}

function showPlaylist() {
  const count = state.tracks.length;
  ui.playlistCount.textContent = count ? `(${count})` : '';
  ui.clear.disabled = count === 0;
  const focused = document.activeElement;
  const focusKey = focused?.dataset?.focusKey;
  ui.playlist.replaceChildren(...state.tracks.map((track) => {
    const item = document.createElement('li');
    item.classList.toggle('refused', !playable(track));
    if (track.id === state.current) item.setAttribute('aria-current', 'true');
    const pick = document.createElement('button');
    pick.className = 'pick';
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = playable(track) ? `${track.title || '(untitled)'} · ${track.name}` : `${track.name}: ${track.reason}`;
    const length = document.createElement('span');
    length.className = 'length';
    length.textContent = !playable(track) ? 'refused' : track.frames === undefined ? '…' : track.frames > 0 ? shortClock(track.frames) : 'endless';
    pick.append(name, length);
    pick.disabled = !playable(track);
    pick.addEventListener('click', () => selectTrack(track.id, true));
    const buttons = [pick];
    for (const [cls, glyph, label, action] of [
      ['move up', '↑', 'move up', () => moveTrack(track.id, -1)],
      ['move down', '↓', 'move down', () => moveTrack(track.id, 1)],
      ['move remove', '×', 'remove', () => removeTrack(track.id)],
    ]) {
      const b = document.createElement('button');
      b.className = cls;
      b.textContent = glyph;
      b.title = label;
      b.setAttribute('aria-label', `${label}: ${track.name}`);
      b.dataset.focusKey = `${track.id}:${cls}`;
      b.addEventListener('click', action);
      buttons.push(b);
    }
    pick.dataset.focusKey = `${track.id}:pick`;
    item.append(...buttons);
    return item;
  }));
  if (focusKey) ui.playlist.querySelector(`[data-focus-key="${CSS.escape(focusKey)}"]`)?.focus();
  const order = state.order.filter((id) => playable(trackById(id)));
  const here = order.indexOf(state.current);
  ui.trackCount.hidden = here < 0;
  ui.trackNumber.textContent = here < 0 ? '–' : `${here + 1} / ${order.length}`;
  const many = order.length > 1;
  ui.prevTrack.disabled = !many;
  ui.nextTrack.disabled = !many;
}

// Tells the worklet which track follows the current one when it ends.
function cueNext() {
  if (!state.node) return;
  const id = state.current === null ? null : neighbour(1);
  const track = id === null ? null : trackById(id);
  state.node.port.postMessage({ type: 'cue', image: track ? track.image.slice(0) : null, subsong: 0, track: id });
}

// ---- The module playing ----

// Shows an image (one the engine accepts) and hands it to the worklet.
function useImage(image, name, play) {
  const song = state.engine.load(image);
  state.info = state.engine.info(song);
  state.engine.free(song);
  state.image = image;
  state.name = name;
  state.subsong = 0;
  state.muteMask = 0;
  state.report = null;
  state.totalFrames = 0;
  showModule();
  showTotal();
  showPlaylist();
  if (state.node) {
    state.node.port.postMessage({ type: 'load', image: image.slice().buffer, subsong: 0, muteMask: 0, track: state.current });
    cueNext();
  }
  setMode(play && state.node ? 'playing' : 'stopped');
  if (state.mode === 'playing') state.node.port.postMessage({ type: 'play' });
  else if (play) togglePlay();
}

function showModule() {
  const info = state.info;
  ui.title.textContent = info.title || '(untitled)';
  ui.source.textContent = `${state.name || 'the carried song'} · ${info.channels} channels · ${info.positions} positions`;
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
  showMediaSession();
}

// ---- Scopes ----

function buildScopes(channels) {
  state.scopes = [];
  ui.scopes.replaceChildren();
  for (let c = 0; c < channels; ++c) {
    const box = document.createElement('button');
    box.className = 'scope';
    box.title = `channel ${c + 1}: a click mutes, a double click solos`;
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = `channel ${c + 1}`;
    const canvas = document.createElement('canvas');
    canvas.setAttribute('aria-hidden', 'true');
    const level = document.createElement('span');
    level.className = 'level';
    box.append(label, canvas, level);
    box.addEventListener('click', (e) => {
      if (e.detail === 0 && e.shiftKey) return;  // Shift+Enter: the solo below
      setMutes(state.muteMask ^ (1 << c));
    });
    box.addEventListener('dblclick', () => solo(c));
    box.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && e.shiftKey) {
        e.preventDefault();
        // The click that Enter also makes is skipped: a solo, as a double click is.
        solo(c);
        setMutes(state.muteMask ^ (1 << c));
      }
    });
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
  state.scopes.forEach((s, c) => {
    const muted = ((state.muteMask >> c) & 1) === 1;
    s.box.classList.toggle('muted', muted);
    s.box.setAttribute('aria-pressed', String(muted));
    s.box.setAttribute('aria-label', `mute channel ${c + 1}`);
  });
}

function drawScopes() {
  const r = state.report;
  const loops = state.reportBuffer ? new Int8Array(state.reportBuffer, 0, kMaxChannels * kLoopSamples) : null;
  const peaks = state.reportBuffer ? new Uint16Array(state.reportBuffer, kMaxChannels * kLoopSamples, kMaxChannels) : null;
  state.scopes.forEach((s, c) => {
    const canvas = s.canvas;
    const width = Math.round(canvas.clientWidth * devicePixelRatio);
    const height = Math.round(canvas.clientHeight * devicePixelRatio);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    g.strokeStyle = ((state.muteMask >> c) & 1) ? '#e88a8a' : '#6fd3a0';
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

// Positions count from 1, as the console player counts them; rows from 0, as it shows them.
function showStatus() {
  const r = state.report;
  ui.elapsed.textContent = clock(r ? r.frames : 0);
  ui.position.textContent = `${(r ? r.position : state.resumePosition) + 1} / ${state.info.positions}`;
  ui.row.textContent = r ? String(r.row) : '0';
}

function showCost() {
  const c = state.cost;
  if (!c || c.quanta === 0) return;
  const mean = c.ms / c.quanta;
  ui.load.textContent = `${(mean * 1000).toFixed(0)} µs per 128-frame quantum on average, ` +
    `${((mean / kQuantumMs) * 100).toFixed(1)} % of its ${kQuantumMs.toFixed(2)} ms` +
    (c.fineClock ? `; longest ${(c.maxMs * 1000).toFixed(0)} µs (${((c.maxMs / kQuantumMs) * 100).toFixed(1)} %)` : ' (millisecond clock: no maximum)') +
    `, over ${c.quanta} quanta`;
}

function frame() {
  if (state.dirty && state.info) {
    state.dirty = false;
    showStatus();
    drawScopes();
    if (!ui.debug.hidden) showCost();
    if (state.reportBuffer && state.node) {
      state.node.port.postMessage({ type: 'report-buffer', buffer: state.reportBuffer }, [state.reportBuffer]);
      state.reportBuffer = null;
    }
  }
  requestAnimationFrame(frame);
}

// ---- Playback ----

const kModeText = { playing: 'playing', paused: 'paused', stopped: 'stopped' };

function setMode(mode) {
  state.mode = mode;
  const on = mode === 'playing';
  ui.play.textContent = on ? '❚❚' : '▶';
  ui.play.setAttribute('aria-label', on ? 'pause' : 'play');
  ui.state.textContent = kModeText[mode];
  const what = state.info ? state.info.title || state.name || 'tickplay' : 'tickplay';
  document.title = mode === 'stopped' ? `${what} · tickplay` : `${on ? '▶' : '❚❚'} ${what} · tickplay`;
  if ('mediaSession' in navigator) navigator.mediaSession.playbackState = mode === 'stopped' ? 'none' : on ? 'playing' : 'paused';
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
  node.port.postMessage({ type: 'load', image: state.image.slice().buffer, subsong: state.subsong, muteMask: state.muteMask, track: state.current });
  if (state.resumePosition > 0) node.port.postMessage({ type: 'jump', position: state.resumePosition });
  state.resumePosition = 0;
  cueNext();
}

function onWorklet(data) {
  if (data.type === 'report') {
    if (data.buffer) {
      if (state.reportBuffer) state.node.port.postMessage({ type: 'report-buffer', buffer: state.reportBuffer }, [state.reportBuffer]);
      state.reportBuffer = data.buffer;
    }
    if (data.track !== state.current) return;  // a report of the track before a switch
    state.report = data;
    const c = data.cost;
    if (c.quanta > 0) {
      state.cost = state.cost ?? { ms: 0, quanta: 0, maxMs: 0, fineClock: c.fineClock };
      state.cost.ms += c.ms;
      state.cost.quanta += c.quanta;
      state.cost.maxMs = Math.max(state.cost.maxMs, c.maxMs);
      window.tickplayAudioCost = state.cost;
    }
    state.dirty = true;
  } else if (data.type === 'track') {
    // The cued track took over at the end of the one before, without a gap.
    const track = trackById(data.track);
    if (!track) return;
    state.current = track.id;
    state.image = new Uint8Array(track.image);
    state.name = track.name;
    const song = state.engine.load(state.image);
    state.info = state.engine.info(song);
    state.engine.free(song);
    state.subsong = data.subsong;
    state.muteMask = 0;
    state.report = null;
    state.totalFrames = 0;
    showModule();
    showTotal();
    showPlaylist();
    setMode(state.mode);
    cueNext();
    saveState();
  } else if (data.type === 'ended') {
    setMode('stopped');
    atStart();
  } else if (data.type === 'error') {
    say(data.reason, true);
  } else if (data.type === 'test-cost') {
    window.tickplayTestCost = data.cost;
  } else if (data.type === 'test-capture') {
    (window.tickplayTestCaptures ??= []).push(data);
    if (data.complete) window.tickplayTestCapture = data;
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
  setMode(state.mode === 'playing' ? 'paused' : 'playing');
  state.node.port.postMessage({ type: state.mode === 'playing' ? 'play' : 'pause' });
  if (state.mode === 'paused') saveState();
}

async function play() {
  if (state.mode !== 'playing') await togglePlay();
}

function pause() {
  if (state.mode === 'playing') togglePlay();
}

// Back at the start, as the worklet's next report will say; kept so at once.
function atStart() {
  state.resumePosition = 0;
  if (state.report) Object.assign(state.report, { position: 0, row: 0, frames: 0 });
  state.dirty = true;
  saveState();
}

function stop() {
  setMode('stopped');
  state.node?.port.postMessage({ type: 'stop' });
  if (!state.node) state.report = null;
  atStart();
}

function stepPosition(delta) {
  if (!state.info || !state.node) return;
  const here = state.report ? state.report.position : 0;
  const position = Math.min(state.info.positions - 1, Math.max(0, here + delta));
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

// ---- Media Session: the system's media keys, the lock screen, headphone buttons ----

function showMediaSession() {
  if (!('mediaSession' in navigator)) return;
  navigator.mediaSession.metadata = new MediaMetadata({
    title: state.info.title || state.name || 'tickplay',
    artist: state.name || 'the carried song',
    album: 'tickplay',
    artwork: [
      { src: 'icon-192.png', sizes: '192x192', type: 'image/png' },
      { src: 'icon-512.png', sizes: '512x512', type: 'image/png' },
    ],
  });
}

function updatePositionState() {
  if (!('mediaSession' in navigator) || !navigator.mediaSession.setPositionState) return;
  if (state.totalFrames <= 0) return;
  const duration = state.totalFrames / kRate;
  const position = Math.min(duration, (state.report ? state.report.frames : 0) / kRate);
  navigator.mediaSession.setPositionState({ duration, position, playbackRate: 1 });
}

function setUpMediaSession() {
  if (!('mediaSession' in navigator)) return;
  // The seek handlers move by positions until the library can seek to a time ("seekto" waits
  // for that too).
  const handlers = {
    play, pause, stop,
    nexttrack: () => stepTrack(1),
    previoustrack: () => stepTrack(-1),
    seekforward: () => stepPosition(1),
    seekbackward: () => stepPosition(-1),
  };
  for (const [action, handler] of Object.entries(handlers)) {
    try {
      navigator.mediaSession.setActionHandler(action, handler);
    } catch {
      // an action this browser does not know
    }
  }
}

// ---- Keys ----

const actions = {
  togglePlay, stop, stepPosition, stepTrack,
  stepSubsong: (delta) => chooseSubsong(state.subsong + delta),
  toggleLoop: () => toggleBox(ui.loop),
  toggleShuffle: () => toggleBox(ui.shuffle),
  toggleRepeat: () => toggleBox(ui.repeat),
  toggleMuteKey: (_, key) => {
    const c = key === '0' ? kMuteKeyChannels - 1 : Number(key) - 1;
    if (state.info && c < state.info.channels) setMutes(state.muteMask ^ (1 << c));
  },
  unmuteAll: () => setMutes(0),
  toggleKeys: () => {
    ui.keys.open = !ui.keys.open;
    if (ui.keys.open) ui.keys.scrollIntoView({ block: 'nearest' });
  },
};

function toggleBox(box) {
  box.checked = !box.checked;
  box.dispatchEvent(new Event('change'));
}

function onKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  // In a form control only space is the page's (play / pause); Enter always goes to the control.
  if (event.target instanceof HTMLSelectElement || event.target instanceof HTMLInputElement) {
    if (event.key !== ' ') return;
  }
  const entry = keyEntry(event.key);
  if (!entry) return;
  event.preventDefault();
  actions[entry.action](entry.arg, event.key);
}

function showKeys() {
  const rows = [...kKeys, ...kOtherControls].flatMap(({ shown, does }) => {
    const dt = document.createElement('dt');
    dt.textContent = shown;
    const dd = document.createElement('dd');
    dd.textContent = does;
    return [dt, dd];
  });
  ui.keyList.replaceChildren(...rows);
}

// ---- Start ----

async function main() {
  const bytes = await (await fetch('tickplay.wasm')).arrayBuffer();
  state.wasmBytes = bytes;
  state.wasm = await WebAssembly.compile(bytes);
  state.engine = await Engine.create(state.wasm);
  state.carried = state.engine.carriedImage();
  ui.debug.hidden = !new URLSearchParams(location.search).has('debug');
  ui.prevTrack.addEventListener('click', () => stepTrack(-1));
  ui.nextTrack.addEventListener('click', () => stepTrack(1));
  ui.play.addEventListener('click', togglePlay);
  ui.stop.addEventListener('click', stop);
  ui.prev.addEventListener('click', () => stepPosition(-1));
  ui.next.addEventListener('click', () => stepPosition(1));
  ui.subsong.addEventListener('change', () => chooseSubsong(Number(ui.subsong.value)));
  ui.loop.addEventListener('change', () => {
    state.node?.port.postMessage({ type: 'loop', on: ui.loop.checked });
    saveState();
  });
  ui.shuffle.addEventListener('change', () => {
    remakeOrder();
    showPlaylist();
    cueNext();
    saveState();
  });
  ui.repeat.addEventListener('change', () => {
    showPlaylist();
    cueNext();
    saveState();
  });
  ui.save.addEventListener('click', saveWav);
  ui.clear.addEventListener('click', clearList);
  ui.file.addEventListener('change', async () => {
    await addFiles([...ui.file.files], false);
    ui.file.value = '';
  });
  ui.folder.addEventListener('change', async () => {
    const files = [...ui.folder.files].sort((a, b) => byName(a.webkitRelativePath, b.webkitRelativePath));
    await addFiles(files, true);
    ui.folder.value = '';
  });
  document.addEventListener('keydown', onKey);
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (e) => { e.preventDefault(); ui.drop.classList.add('over'); });
  }
  document.addEventListener('dragleave', (e) => { if (e.target === ui.drop) ui.drop.classList.remove('over'); });
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    ui.drop.classList.remove('over');
    const { files, fromFolder } = await droppedFiles(e.dataTransfer);
    if (files.length) await addFiles(files, fromFolder);
  });
  addEventListener('pagehide', saveState);
  showKeys();
  setUpMediaSession();
  if (!(await restoreList())) useImage(state.carried, '', false);
  showPlaylist();
  setMode('stopped');
  requestAnimationFrame(frame);
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.register('sw.js', { updateViaCache: 'none' }).catch(() => {
      // no offline copy: the page works as it is
    });
  }
}

main().catch((error) => say(`cannot start: ${error.message}`, true));

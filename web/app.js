// The page: a playlist of modules (chosen or dropped files and folders, kept across reloads),
// what the current module holds, and the audio worklet that plays it, driven from buttons, the
// seek bar, keys (keys.js) and the system's media keys (Media Session). The main thread draws
// what the worklet reports, and the tracker view from its own handle of the module (the pattern
// data never goes near the audio thread); the long jobs (a song's length, the WAV file) run in a
// worker.

import { Engine, kLoopSamples, kMaxChannels, kMaxImageBytes, kPeakFull, kRate, kTooLarge } from './engine.js';
import { kKeys, kOtherControls, keyEntry, keyName } from './keys.js';
import * as store from './store.js';

const kLevelRangeDb = 48;       // the scopes' level bars show this range below full scale
const kQuantumMs = 128 / kRate * 1000;  // the audio thread's budget for one quantum, 2.9 ms
const kMuteKeyChannels = 10;    // keys 1..9 and 0
const kHvlMagic = [0x48, 0x56, 0x4c];  // "HVL": a folder's other files are skipped quietly
const kSeekStepSeconds = 10;    // the seek keys, the bar's arrow keys and the media keys' default
const kSeekSendMs = 40;         // a drag sends the worklet one seek per this, the last one at its end
const kTrackerContext = 5;      // rows shown above and below the current one
const kTrackerCachedPositions = 8;  // positions whose cell texts are kept
const kMaxHeardLagSeconds = 0.5;    // a row is shown at the latest this long after it was rendered
const kRowQueue = 256;          // rows waiting to be heard, at most (a page in the background draws none)

const $ = (id) => document.getElementById(id);
const ui = {
  title: $('title'), source: $('source'), prevTrack: $('prev-track'), prev: $('prev'), play: $('play'), stop: $('stop'),
  next: $('next'), nextTrack: $('next-track'), subsong: $('subsong'), loop: $('loop'), shuffle: $('shuffle'),
  repeat: $('repeat'), showTracker: $('show-tracker'), state: $('state'), elapsed: $('elapsed'), total: $('total'),
  seekBar: $('seek-bar'), position: $('position'), row: $('row'), tracker: $('tracker'), trackerWhere: $('tracker-where'),
  trackerRows: $('tracker-rows'),
  trackCount: $('track-count'), trackNumber: $('track-number'), scopes: $('scopes'), drop: $('drop'), file: $('file'),
  folder: $('folder'), message: $('message'), playlist: $('playlist'), playlistCount: $('playlist-count'),
  clear: $('clear'), save: $('save'), saveProgress: $('save-progress'), instruments: $('instruments'),
  keys: $('keys'), keyList: $('key-list'), debug: $('debug'), load: $('load'),
};

const state = {
  wasm: null,          // the compiled WebAssembly.Module
  wasmBytes: null,
  engine: null,        // the main thread's own instance: checks images and reads their details
  song: 0,             // its handle of the module shown: the details, the cells, a seek before the audio starts
  carried: null,       // the carried song, played while the list is empty
  tracks: [],          // the playlist in its order: { id, name, image, reason, title, frames }
  current: null,       // the id of the track shown and played; null: the carried song
  order: [],           // ids in playing order (the list's order, or shuffled)
  resumeFrame: 0,      // a song time to continue at on the first play (kept across a reload, or sought before)
  resumePosition: 0,   // the position there, for a song time past the end (a looped song), or a kept state of old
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
  generation: 0,       // the page's moves of the song (seek, jump, stop, subsong, load): reports of older ones are dropped
  where: { frames: 0, position: 0, row: 0 },  // what the page shows: song time, position, row
  seeking: null,       // a drag of the seek bar: { frame (under the pointer), sent (the last sent), sentAt (ms), timer }
  reportBuffer: null,  // its loops and peaks, handed back once drawn
  cost: null,          // the audio thread's cost: { ms, quanta, maxMs } over the recent reports
  dirty: false,
  totalFrames: 0,      // the subsong's length (up to the block of its end); 0 unknown or endless
  lengthKnown: false,  // the length job has answered (totalFrames 0 then means endless)
  rowQueue: [],        // rows the worklet rendered, waiting to be heard: { at (context time), position, row }
  cells: new Map(),    // position -> its rows' cell texts, by row then channel
  trackerKey: '',      // what the tracker view shows, to redraw only on a change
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

// { frames, length }: what tickplay-render writes of the subsong, and the subsong up to the
// block of its end; both 0 for a song that does not end.
function lengthOf(image, subsong) {
  return job({ type: 'length', subsong, image: image.slice().buffer });
}

async function showTotal() {
  const image = state.image;
  const subsong = state.subsong;
  ui.total.textContent = '…';
  state.lengthKnown = false;
  showSeekBar();
  try {
    const { length } = await lengthOf(image, subsong);
    if (image !== state.image || subsong !== state.subsong) return;
    state.totalFrames = length;
    state.lengthKnown = true;
    ui.total.textContent = length > 0 ? clock(length) : 'endless';
    showSeekBar();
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
        track.frames = (await lengthOf(new Uint8Array(track.image), 0)).frames;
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

// The list's state, with the song time of the current track (continued by an exact seek after a
// reload) and its position (for a song time past the end of a looped song).
function saveState() {
  store.putState({
    ids: state.tracks.map((t) => t.id), order: state.order, current: state.current,
    subsong: state.subsong, frame: state.where.frames, position: state.where.position,
    shuffle: ui.shuffle.checked, repeat: ui.repeat.checked, loop: ui.loop.checked, tracker: trackerShown(),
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
  if (kept?.tracker) setTracker(true);
  state.order = kept?.order?.filter((id) => byId.has(id)) ?? [];
  mendOrder();
  const current = kept && playable(byId.get(kept.current)) ? kept.current : state.order.find((id) => playable(byId.get(id)));
  measureTracks();
  if (!current) return false;
  state.current = current;
  const track = byId.get(current);
  useImage(new Uint8Array(track.image), track.name, false);
  if (kept?.current === current) {
    if (kept.subsong > 0) chooseSubsong(kept.subsong);
    resumeAt(kept.frame || 0, kept.position || 0);
  }
  return true;
}

// The first play continues at song time `frame` (an exact seek), or, where that lies past the
// end (a looped song kept as it played on) or a kept state has no time, at `position`. Shown at
// once, the position and row read from the page's own handle sought there.
function resumeAt(frame, position, told = true) {
  state.resumeFrame = 0;
  state.resumePosition = position;
  state.where = { frames: frame, position, row: 0 };
  if (frame > 0 && state.engine.seek(state.song, frame)) {
    state.resumeFrame = frame;
    state.where.position = state.engine.x.tickplay_position(state.song);
    state.where.row = state.engine.x.tickplay_row(state.song);
  } else if (position === 0) {
    state.where.frames = 0;  // past the end, and no position to go to: the start
  }
  if (told && (frame > 0 || position > 0)) say(`continues at ${clock(frame)}, position ${state.where.position + 1}`);
  state.dirty = true;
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

// The page's own handle of a module image (one the engine accepts), replacing the one before:
// the module's details, its cells for the tracker view, its position times.
function takeSong(image) {
  if (state.seeking) clearTimeout(state.seeking.timer);  // a drag over the song before goes no further
  state.seeking = null;
  if (state.song !== 0) state.engine.free(state.song);
  state.song = state.engine.load(image);
  state.info = state.engine.info(state.song);
  state.image = image;
  state.cells.clear();
  state.report = null;
  state.totalFrames = 0;
  state.lengthKnown = false;
  state.muteMask = 0;
  state.resumeFrame = 0;
  state.resumePosition = 0;
  state.where = { frames: 0, position: 0, row: 0 };
  state.rowQueue = [];
}

// Shows an image (one the engine accepts) and hands it to the worklet.
function useImage(image, name, play) {
  takeSong(image);
  state.name = name;
  state.subsong = 0;
  state.generation += 1;
  showModule();
  showTotal();
  showPlaylist();
  if (state.node) {
    state.node.port.postMessage({
      type: 'load', image: image.slice().buffer, subsong: 0, muteMask: 0, track: state.current, generation: state.generation,
    });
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
  buildTracker(info.channels);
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
  state.trackerColumns?.forEach((column, c) => {
    const muted = ((state.muteMask >> c) & 1) === 1;
    for (const cell of column) cell.classList.toggle('muted', muted);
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

// ---- The tracker view ----

const trackerShown = () => !ui.tracker.hidden;
const kBlankCell = ' '.repeat(14);  // a row outside the position: as wide as "C-3 01 A0F 000"

// The table: a column of row numbers and one column per channel, 2 * kTrackerContext + 1 rows.
function buildTracker(channels) {
  const head = document.createElement('tr');
  const corner = document.createElement('th');
  corner.scope = 'col';
  corner.textContent = 'row';
  head.append(corner);
  state.trackerColumns = Array.from({ length: channels }, (_, c) => {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = `channel ${c + 1}`;
    head.append(th);
    return [th];
  });
  state.trackerLines = Array.from({ length: 2 * kTrackerContext + 1 }, (_, i) => {
    const line = document.createElement('tr');
    if (i === kTrackerContext) {
      line.className = 'current';
      line.setAttribute('aria-current', 'true');
    }
    const number = document.createElement('th');
    number.scope = 'row';
    line.append(number);
    const cells = state.trackerColumns.map((column) => {
      const td = document.createElement('td');
      line.append(td);
      column.push(td);
      return td;
    });
    return { line, number, cells };
  });
  ui.trackerRows.tHead.replaceChildren(head);
  ui.trackerRows.tBodies[0].replaceChildren(...state.trackerLines.map((l) => l.line));
  state.trackerKey = '';
  showMutes();
}

// The cell texts of every row of a position, [row][channel], read once from the page's own
// handle and kept for the last few positions.
function positionCells(position) {
  let rows = state.cells.get(position);
  if (rows === undefined) {
    const count = state.engine.rows(state.song);
    rows = Array.from({ length: count }, (_, row) => Array.from({ length: state.info.channels },
      (_, c) => state.engine.cellText(state.song, position, row, c) ?? kBlankCell));
    if (state.cells.size >= kTrackerCachedPositions) state.cells.delete(state.cells.keys().next().value);
    state.cells.set(position, rows);
  }
  return rows;
}

// The rows around the one shown as current, redrawn when that changes.
function drawTracker() {
  const { position, row } = state.where;
  const key = `${state.current}:${state.subsong}:${position}:${row}`;
  if (key === state.trackerKey || position >= state.info.positions) return;
  state.trackerKey = key;
  const rows = positionCells(position);
  state.trackerLines.forEach((l, i) => {
    const r = row - kTrackerContext + i;
    const inside = r >= 0 && r < rows.length;
    l.number.textContent = inside ? String(r).padStart(2, '0') : '  ';
    l.cells.forEach((cell, c) => { cell.textContent = inside ? rows[r][c] : kBlankCell; });
    if (inside) l.line.removeAttribute('aria-hidden');
    else l.line.setAttribute('aria-hidden', 'true');  // a blank line holds nothing to read out
  });
  ui.trackerWhere.textContent = `· position ${position + 1}, row ${row}`;
  ui.trackerRows.dataset.position = String(position);
  ui.trackerRows.dataset.row = String(row);
}

function setTracker(on) {
  ui.tracker.hidden = !on;
  ui.showTracker.checked = on;
  state.rowQueue = [];
  state.trackerKey = '';
  state.node?.port.postMessage({ type: 'rows', on });
  state.dirty = true;
}

// The context time of the frame being heard now: the worklet renders ahead of the loudspeaker
// by the browser's output latency (some 0.1 s in Chromium on Linux), and the tracker view shows
// each row when it is heard, not when it is rendered.
function heardTime() {
  const c = state.context;
  if (c === null) return Infinity;
  const stamp = c.getOutputTimestamp?.();
  const heard = stamp && stamp.contextTime > 0 ? stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000
    : c.currentTime - (c.baseLatency || 0) - (c.outputLatency || 0);
  return Math.max(heard, c.currentTime - kMaxHeardLagSeconds);
}

// The rows the worklet posted that are heard by now: the last of them is the current one.
function takeHeardRows() {
  const queue = state.rowQueue;
  if (queue.length === 0) return;
  const heard = heardTime();
  let taken = null;
  while (queue.length > 0 && queue[0].at <= heard) taken = queue.shift();
  if (taken === null) return;
  state.where.position = taken.position;
  state.where.row = taken.row;
  state.dirty = true;
}

// ---- Status and seek bar ----

// Positions count from 1, as the console player counts them; rows from 0, as it shows them.
function showStatus() {
  const w = state.where;
  ui.elapsed.textContent = clock(state.seeking ? state.seeking.frame : w.frames);
  ui.position.textContent = `${w.position + 1} / ${state.info.positions}`;
  ui.row.textContent = String(w.row);
  showSeekBar();
  if (trackerShown()) drawTracker();
}

// The bar runs over the subsong's frames; it waits for the length, and an endless song has none
// (the seek keys still go 10 s either way).
function showSeekBar() {
  const length = state.lengthKnown ? state.totalFrames : 0;
  ui.seekBar.disabled = length === 0;
  ui.seekBar.max = String(length);
  const shown = state.seeking ? state.seeking.frame : Math.min(state.where.frames, length);
  if (!state.seeking) ui.seekBar.value = String(shown);
  ui.seekBar.setAttribute('aria-valuetext', length > 0 ? `${clock(shown)} of ${clock(length)}` : clock(shown));
}

// Goes to song time `frame` of the subsong, exactly: the worklet seeks (the audio goes on from
// that frame, from the next quantum its seek is done in), or, before the audio has started,
// the first play begins there. Shown at once; a frame at or past the end goes to the last one.
function seekTo(frame) {
  if (!state.info) return;
  const last = state.lengthKnown && state.totalFrames > 0 ? state.totalFrames - 1 : Number.MAX_SAFE_INTEGER;
  const to = Math.max(0, Math.min(last, Math.round(frame)));
  state.generation += 1;
  state.rowQueue = [];
  state.where.frames = to;
  if (state.node) {
    state.node.port.postMessage({ type: 'seek', frame: to, generation: state.generation });
  } else {
    resumeAt(to, 0, false);
  }
  if (state.mode === 'stopped' && state.where.frames > 0) setMode('paused');  // no longer at the start
  showStatus();
  updatePositionState();
}

function seekBy(seconds) {
  seekTo(state.where.frames + seconds * kRate);
}

// A drag of the bar sends a seek at most every kSeekSendMs and the last one when it ends, so that
// the sound follows the pointer without a seek for every pixel.
function dragSeek(frame, done) {
  const drag = (state.seeking ??= { frame, sent: null, sentAt: -Infinity, timer: 0 });
  drag.frame = frame;
  ui.elapsed.textContent = clock(frame);
  clearTimeout(drag.timer);
  const send = () => {
    drag.sentAt = performance.now();
    if (drag.sent !== drag.frame) seekTo(drag.frame);
    drag.sent = drag.frame;
  };
  const wait = drag.sentAt + kSeekSendMs - performance.now();
  if (done || wait <= 0) send();
  else drag.timer = setTimeout(send, wait);
  if (done) state.seeking = null;
  showSeekBar();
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
  if (trackerShown()) takeHeardRows();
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
  state.generation += 1;
  node.port.postMessage({ type: 'loop', on: ui.loop.checked });
  node.port.postMessage({ type: 'rows', on: trackerShown() });
  node.port.postMessage({
    type: 'load', image: state.image.slice().buffer, subsong: state.subsong, muteMask: state.muteMask, track: state.current,
    generation: state.generation,
  });
  // Where a reload or a seek before the first play left the song: the exact frame, or the position.
  if (state.resumeFrame > 0) {
    node.port.postMessage({ type: 'seek', frame: state.resumeFrame, position: state.resumePosition, generation: state.generation });
  } else if (state.resumePosition > 0) {
    node.port.postMessage({ type: 'jump', position: state.resumePosition, generation: state.generation });
  }
  state.resumeFrame = 0;
  state.resumePosition = 0;
  cueNext();
}

// A message of the worklet that follows the page's last move (seek, jump, stop, subsong, load)
// on the track shown; older ones describe a song the page has already moved on from.
const followsLastMove = (data) => data.track === state.current && data.generation === state.generation;

function onWorklet(data) {
  if (data.type === 'report') {
    if (data.buffer) {
      if (state.reportBuffer) state.node.port.postMessage({ type: 'report-buffer', buffer: state.reportBuffer }, [state.reportBuffer]);
      state.reportBuffer = data.buffer;
    }
    const c = data.cost;
    if (c.quanta > 0) {
      state.cost = state.cost ?? { ms: 0, quanta: 0, maxMs: 0, fineClock: c.fineClock };
      state.cost.ms += c.ms;
      state.cost.quanta += c.quanta;
      state.cost.maxMs = Math.max(state.cost.maxMs, c.maxMs);
      window.tickplayAudioCost = state.cost;
    }
    if (!followsLastMove(data)) return;
    state.report = data;
    state.where.frames = data.frames;
    if (!trackerShown()) {  // else the rows come one by one as they are heard
      state.where.position = data.position;
      state.where.row = data.row;
    }
    state.dirty = true;
    updatePositionState();
  } else if (data.type === 'row') {
    if (data.measuring || !followsLastMove(data) || !trackerShown()) return;
    if (data.at === 0) {  // a move: shown at once, the rows rendered before it forgotten
      state.rowQueue = [];
      state.where.position = data.position;
      state.where.row = data.row;
      state.dirty = true;
    } else {
      if (state.rowQueue.length >= kRowQueue) state.rowQueue.shift();
      state.rowQueue.push({ at: data.at, position: data.position, row: data.row });
    }
  } else if (data.type === 'track') {
    // The cued track took over at the end of the one before, without a gap.
    const track = trackById(data.track);
    if (!track) return;
    state.current = track.id;
    takeSong(new Uint8Array(track.image));
    state.name = track.name;
    state.subsong = data.subsong;
    if (state.subsong !== 0) state.engine.x.tickplay_start_subsong(state.song, state.subsong);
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
  state.resumeFrame = 0;
  state.resumePosition = 0;
  state.where = { frames: 0, position: 0, row: 0 };
  state.rowQueue = [];
  state.dirty = true;
  saveState();
}

function stop() {
  setMode('stopped');
  state.generation += 1;
  state.node?.port.postMessage({ type: 'stop', generation: state.generation });
  if (!state.node) state.report = null;
  atStart();
  updatePositionState();
}

// The next or previous position from its row 0; the song time becomes the time at which the
// subsong first reaches it (the worklet's next report says so; shown at once where the song's
// length, and so its position times, are known: for an endless song they would take long).
function stepPosition(delta) {
  if (!state.info || !state.node) return;
  const position = Math.min(state.info.positions - 1, Math.max(0, state.where.position + delta));
  state.generation += 1;
  state.node.port.postMessage({ type: 'jump', position, generation: state.generation });
  // Shown at once, so that quick presses add up before the worklet's next report.
  state.rowQueue = [];
  state.where.position = position;
  state.where.row = 0;
  if (state.lengthKnown && state.totalFrames > 0) {
    const time = state.engine.positionTime(state.song, position);
    if (time !== null) state.where.frames = time;
  }
  state.dirty = true;
}

function chooseSubsong(k) {
  if (!state.info || k < 0 || k >= state.info.subsongs) return;
  state.subsong = k;
  ui.subsong.value = String(k);
  state.engine.x.tickplay_start_subsong(state.song, k);
  state.generation += 1;
  state.node?.port.postMessage({ type: 'subsong', subsong: k, generation: state.generation });
  state.resumeFrame = 0;
  state.resumePosition = 0;
  state.where = { frames: 0, position: 0, row: 0 };
  state.rowQueue = [];
  state.dirty = true;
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
  if (!state.lengthKnown || state.totalFrames <= 0) return;
  const duration = state.totalFrames / kRate;
  const position = Math.min(duration, state.where.frames / kRate);
  navigator.mediaSession.setPositionState({ duration, position, playbackRate: 1 });
}

function setUpMediaSession() {
  if (!('mediaSession' in navigator)) return;
  const handlers = {
    play, pause, stop,
    nexttrack: () => stepTrack(1),
    previoustrack: () => stepTrack(-1),
    seekto: (details) => seekTo(details.seekTime * kRate),
    seekforward: (details) => seekBy(details.seekOffset || kSeekStepSeconds),
    seekbackward: (details) => seekBy(-(details.seekOffset || kSeekStepSeconds)),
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
  togglePlay, stop, stepPosition, stepTrack, seekBy,
  stepSubsong: (delta) => chooseSubsong(state.subsong + delta),
  toggleTracker: () => {
    setTracker(!trackerShown());
    saveState();
  },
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

// Keys the seek bar keeps for itself while it has the focus (it moves by them, as a slider does).
const kSeekBarKeys = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'];

function onKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  // In a form control only space is the page's (play / pause); Enter always goes to the control.
  // The seek bar leaves every key but its own to the page.
  if (event.target === ui.seekBar) {
    if (kSeekBarKeys.includes(event.key) && !event.shiftKey) return;
  } else if (event.target instanceof HTMLSelectElement || event.target instanceof HTMLInputElement) {
    if (event.key !== ' ') return;
  }
  // Shift with a key of no entry of its own is that key (Shift+Esc stops).
  const entry = keyEntry(keyName(event)) ?? keyEntry(event.key);
  if (!entry) return;
  event.preventDefault();
  actions[entry.action](entry.arg, event.key);
}

// The seek bar: a click or a drag goes there; its arrow keys go 10 s either way (a step of one
// frame would move nothing one can hear); Home, End, Page Up and Down as a slider's.
function setUpSeekBar() {
  const bar = ui.seekBar;
  bar.addEventListener('input', () => dragSeek(Number(bar.value), false));
  bar.addEventListener('change', () => dragSeek(Number(bar.value), true));
  bar.addEventListener('keydown', (event) => {
    if (event.shiftKey || event.ctrlKey || event.metaKey || event.altKey) return;
    const step = { ArrowLeft: -1, ArrowDown: -1, ArrowRight: 1, ArrowUp: 1 }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    seekBy(step * kSeekStepSeconds);
  });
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
  ui.showTracker.addEventListener('change', () => {
    setTracker(ui.showTracker.checked);
    saveState();
  });
  setUpSeekBar();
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
  setMode(state.where.frames > 0 || state.where.position > 0 ? 'paused' : 'stopped');
  requestAnimationFrame(frame);
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.register('sw.js', { updateViaCache: 'none' }).catch(() => {
      // no offline copy: the page works as it is
    });
  }
}

main().catch((error) => say(`cannot start: ${error.message}`, true));

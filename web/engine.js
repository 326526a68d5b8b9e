// The WebAssembly engine as the page's threads use it: the main thread (module details and
// length), the audio worklet (playback) and the WAV worker (the whole render). Each one
// instantiates tickplay.wasm for itself; the module imports nothing. Every call goes straight
// to the public C API (tickplay_*) or to the page's glue (tickplay_web_*).

export const kRate = 44100;          // frames per second, the only rate the engine renders
export const kBlockFrames = 882;     // frames of one 1/50-second block
export const kBlockBytes = kBlockFrames * 4;
export const kWavHeaderBytes = 44;
export const kMaxImageBytes = 1 << 20;  // far beyond any image the format can describe
export const kTooLarge = 'not a module image (larger than 1 MiB)';  // as tickplay-render says it
export const kLoopSamples = 640;     // every channel plays a loop of 640 signed 8-bit samples
export const kMaxChannels = 16;
export const kPeakFull = 8192;       // a channel's peak for a full-scale wave at volume 64
const kNotReached = 0xFFFFFFFFFFFFFFFFn;  // TICKPLAY_NOT_REACHED
const kCellWords = 9;                     // tickplay_cell: nine 32-bit fields
const kCellTextBytes = 15;                // TICKPLAY_CELL_TEXT, the NUL included

export class Engine {
  // `source` is the bytes of tickplay.wasm or a compiled WebAssembly.Module.
  static async create(source) {
    const result = await WebAssembly.instantiate(source, {});
    const instance = result instanceof WebAssembly.Instance ? result : result.instance;
    return new Engine(instance.exports);
  }

  constructor(exports) {
    this.x = exports;
    this.x._initialize();
  }

  bytes() { return new Uint8Array(this.x.memory.buffer); }

  // A NUL-terminated string in wasm memory. Module texts are single bytes (Latin-1).
  text(pointer) {
    if (pointer === 0) return '';
    const memory = this.bytes();
    let end = pointer;
    while (memory[end] !== 0) ++end;
    let s = '';
    for (let i = pointer; i < end; ++i) s += String.fromCharCode(memory[i]);
    return s;
  }

  // Loads a module image (Uint8Array). Returns the song handle, or throws an Error whose
  // message is the reason the image was refused.
  load(image) {
    if (image.length > kMaxImageBytes) throw new Error(kTooLarge);
    const at = this.x.tickplay_web_alloc(image.length);
    if (at === 0) throw new Error('out of memory');
    this.bytes().set(image, at);
    const song = this.x.tickplay_web_load(at, image.length);
    this.x.tickplay_web_release(at);
    if (song === 0) throw new Error(this.text(this.x.tickplay_web_load_error()));
    return song;
  }

  // The image this build carries, as a copy.
  carriedImage() {
    const at = this.x.tickplay_web_carried_image();
    return this.bytes().slice(at, at + this.x.tickplay_web_carried_size());
  }

  info(song) {
    const x = this.x;
    const names = [];
    for (let i = 1; i <= x.tickplay_instruments(song); ++i) names.push(this.text(x.tickplay_instrument_name(song, i)));
    return {
      title: this.text(x.tickplay_title(song)),
      channels: x.tickplay_channels(song),
      positions: x.tickplay_positions(song),
      subsongs: x.tickplay_subsongs(song),
      instruments: names,
    };
  }

  // Frames of subsong k up to and including the block in which it ends, or 0 when it does
  // not end within `maxFrames`.
  length(song, k, maxFrames) {
    return Number(this.x.tickplay_length(song, k, BigInt(maxFrames)));
  }

  // Frames of subsong k played `loops` times as tickplay-render writes them (the player's own
  // end-of-song rule: up to the block of the last end, at least eight blocks), or 0 when they
  // do not end within `maxFrames`.
  playedLength(song, k, loops, maxFrames) {
    return Number(this.x.tickplay_played_length(song, k, loops, BigInt(maxFrames)));
  }

  // The song time: the frame of the subsong the next render begins with (0 at its start).
  frame(song) {
    return Number(this.x.tickplay_frame(song));
  }

  // Goes to frame `frame` of the subsong being played, exactly: the frames rendered next are
  // those the subsong renders from there. False, and nothing changed, at or past its end.
  seek(song, frame) {
    return this.x.tickplay_seek(song, BigInt(frame)) !== 0;
  }

  // The frame at which the subsong being played first plays a row of `position` (a seek bar's
  // marks), or null when it never does. The first call for a subsong counts it through.
  positionTime(song, position) {
    const t = BigInt.asUintN(64, this.x.tickplay_position_time(song, position));  // i64 comes as signed
    return t === kNotReached ? null : Number(t);
  }

  // Rows of every track: a position plays rows 0 .. rows - 1.
  rows(song) {
    return this.x.tickplay_rows(song);
  }

  // What channel c plays on `row` of `position`: the numbers of tickplay_cell and the one
  // tracker text of every program ("C-3 01 A0F 000"), or null outside the song.
  cell(song, position, row, c) {
    const at = this.cellScratch();
    if (this.x.tickplay_cell_at(song, position, row, c, at) === 0) return null;
    const v = new Int32Array(this.x.memory.buffer, at, kCellWords);
    return {
      note: v[0], rowNote: v[1], transpose: v[2], track: v[3], instrument: v[4],
      command: v[5], param: v[6], command2: v[7], param2: v[8], text: this.cellTextAt(at),
    };
  }

  // The tracker text alone ("C-3 01 A0F 000"), or null outside the song: what the tracker view
  // shows, read for a whole position at a time.
  cellText(song, position, row, c) {
    const at = this.cellScratch();
    if (this.x.tickplay_cell_at(song, position, row, c, at) === 0) return null;
    return this.cellTextAt(at);
  }

  cellTextAt(at) {
    this.x.tickplay_cell_text(at, at + 4 * kCellWords);
    return this.text(at + 4 * kCellWords);
  }

  // One tickplay_cell and its text, allocated once for this instance and reused by every call.
  cellScratch() {
    this.cellAt ??= this.alloc(4 * kCellWords + kCellTextBytes);
    return this.cellAt;
  }

  // Memory for `bytes` bytes, released with release(); throws when memory is short.
  alloc(bytes) {
    const at = this.x.tickplay_web_alloc(bytes);
    if (at === 0) throw new Error('out of memory');
    return at;
  }
  release(at) { this.x.tickplay_web_release(at); }
  free(song) { this.x.tickplay_free(song); }
}

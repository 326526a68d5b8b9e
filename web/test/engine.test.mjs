// The page's engine module (tickplay.wasm through engine.js) under Node: a seek gives the
// frames of the whole render from that frame on, for every reference vector and the carried
// song (40 frames at random each, 0, the last frame, and past the end refused); the song time;
// the cells of the pattern data.

import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { Engine } from '../engine.js';
import { carriedSong, vectorDir, webBuild } from './support.mjs';

const kBlockFrames = 882;
const kBlocksAfterSeek = 200;
const kRandomSeeks = 40;
const vectors = readdirSync(vectorDir).filter((f) => f.endsWith('.hvl')).map((f) => f.slice(0, -4)).sort();

const engine = await Engine.create(readFileSync(join(webBuild, 'tickplay.wasm')));

// `frames` frames of the song's stream, as the bytes tickplay_render writes.
function render(song, frames) {
  const piece = 50 * kBlockFrames + 7;
  const at = engine.alloc(piece * 4);
  const out = new Uint8Array(frames * 4);
  try {
    for (let done = 0; done < frames;) {
      const n = Math.min(piece, frames - done);
      engine.x.tickplay_render(song, at, n);
      out.set(engine.bytes().subarray(at, at + n * 4), done * 4);
      done += n;
    }
  } finally {
    engine.release(at);
  }
  return out;
}

// A small generator of its own, so the frames are the same on every run.
function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

describe('seek', { concurrency: true }, () => {
  for (const name of [...vectors, 'carried']) {
    test(name, () => {
      const image = readFileSync(name === 'carried' ? carriedSong : join(vectorDir, `${name}.hvl`));
      const whole = engine.load(image);
      const song = engine.load(image);
      try {
        const length = engine.length(whole, 0, 2 ** 40);
        assert.ok(length > 0);
        const after = kBlocksAfterSeek * kBlockFrames;
        const stream = render(whole, length + after);
        const random = generator(image.length);
        const frames = [0, length - 1, length / 2 | 0, 880, 881];
        for (let i = 0; i < kRandomSeeks; ++i) frames.push(Math.floor(random() * length));
        for (const f of frames) {
          assert.equal(engine.seek(song, f), true, `seek to ${f} of ${length}`);
          assert.equal(engine.frame(song), f);
          const ours = render(song, after);
          assert.ok(Buffer.from(ours).equals(Buffer.from(stream.subarray(f * 4, (f + after) * 4))),
            `frames after a seek to ${f} of ${length} differ`);
          const before = engine.frame(song);
          assert.equal(engine.seek(song, length), false);
          assert.equal(engine.seek(song, length + 12345), false);
          assert.equal(engine.frame(song), before);
        }
      } finally {
        engine.free(whole);
        engine.free(song);
      }
    });
  }
});

test('song time, position times and cells', () => {
  const song = engine.load(readFileSync(join(vectorDir, 'v301.hvl')));
  try {
    render(song, 1000);
    assert.equal(engine.frame(song), 1000);
    assert.equal(engine.positionTime(song, 0), 0);
    const second = engine.positionTime(song, 1);
    assert.ok(second > 0);
    assert.equal(engine.positionTime(song, 1000), null);
    assert.equal(engine.x.tickplay_jump(song, 1), 1);
    assert.equal(engine.frame(song), second);
    assert.ok(engine.rows(song) >= 1 && engine.rows(song) <= 64);
    const cell = engine.cell(song, 0, 0, 1);
    assert.match(cell.text, /^(---|\?\?\?|[A-G][-#][1-5]) (\d\d|\?\?) [0-9A-F]{3} [0-9A-F]{3}$/);
    assert.equal(cell.note, cell.rowNote === 0 ? 0 : cell.rowNote + cell.transpose);
    assert.equal(engine.cell(song, 0, 0, engine.info(song).channels), null);
    // The text alone, as the tracker view reads it, for every cell of a position.
    for (let row = 0; row < engine.rows(song); ++row) {
      for (let c = 0; c < engine.info(song).channels; ++c) assert.equal(engine.cellText(song, 1, row, c), engine.cell(song, 1, row, c).text);
    }
    assert.equal(engine.cellText(song, 0, engine.rows(song), 0), null);
  } finally {
    engine.free(song);
  }
});

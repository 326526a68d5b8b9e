// The WAV file of a whole song, byte for byte what `tickplay-render [--subsong K] MODULE OUT.wav`
// writes: the 44-byte header, then every block up to and including the one in which the song
// ends, and at least 8 blocks. It is made piece by piece, each piece handed on before the next is
// rendered, so that a song of hours never sits whole in memory.

import { kBlockBytes, kBlockFrames, kWavHeaderBytes } from './engine.js';

const kBlocksPerPiece = 250;  // blocks rendered per call (5 s of sound, 882 KB)

// Blocks of subsong k that tickplay-render writes; 0 when the song does not end within what
// a WAV file can hold (tickplay-render would cut it at 6.7 hours).
export function wavBlocks(engine, song, k) {
  const maxBlocks = engine.x.tickplay_web_wav_max_blocks();
  return engine.playedLength(song, k, 1, maxBlocks * kBlockFrames) / kBlockFrames;
}

// Renders the file and passes it to `take(bytes)` piece by piece (the header first; each piece
// a Uint8Array of its own, which the taker may keep or transfer); `take` may return a promise,
// which is awaited before the next piece is rendered. `progress(done, total)` is called after
// every piece. Throws an Error with the reason when it cannot be rendered.
export async function renderWav(engine, image, k, take, progress = () => {}) {
  const song = engine.load(image);
  const pieceAt = engine.alloc(kBlocksPerPiece * kBlockBytes);
  try {
    if (engine.x.tickplay_start_subsong(song, k) === 0) throw new Error(`no subsong ${k}`);
    const blocks = wavBlocks(engine, song, k);
    if (blocks === 0) throw new Error('the song does not end within the 6.7 hours a WAV file can hold');
    const header = engine.alloc(kWavHeaderBytes);
    engine.x.tickplay_web_wav_header(header, blocks);
    const head = engine.bytes().slice(header, header + kWavHeaderBytes);
    engine.release(header);
    await take(head);
    for (let done = 0; done < blocks;) {
      const n = Math.min(kBlocksPerPiece, blocks - done);
      engine.x.tickplay_render(song, pieceAt, n * kBlockFrames);
      await take(engine.bytes().slice(pieceAt, pieceAt + n * kBlockBytes));
      done += n;
      progress(done, blocks);
    }
    return (blocks * kBlockBytes) + kWavHeaderBytes;
  } finally {
    engine.release(pieceAt);
    engine.free(song);
  }
}

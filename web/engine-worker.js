// The page's worker for the long jobs, so that the page never waits on them: the length of a
// song (counted by skipping through it without mixing; an endless one is followed for the 6.7
// hours a WAV file can hold) and "save as WAV". The WAV file goes piece by piece either into a
// file the user picked (the File System Access API, where the browser has it: a handle to
// write through) or into a Blob grown a piece at a time, whose bytes the browser keeps in its
// own blob store (on the disk for a large one) rather than in this worker; either way the
// worker holds one piece at a time.

import { Engine, kBlockFrames } from './engine.js';
import { renderWav, wavBlocks } from './wav.js';

let engine = null;

async function saveWav(job) {
  let shown = 0;
  const progress = (done, total) => {
    if (done === total || done - shown >= total / 50) {
      shown = done;
      self.postMessage({ id: job.id, type: 'progress', done, total });
    }
  };
  if (job.handle) {
    const writable = await job.handle.createWritable();
    try {
      const bytes = await renderWav(engine, new Uint8Array(job.image), job.subsong, (piece) => writable.write(piece), progress);
      await writable.close();
      self.postMessage({ id: job.id, type: 'wav', size: bytes });
    } catch (error) {
      await writable.abort().catch(() => {});
      throw error;
    }
    return;
  }
  let blob = new Blob([], { type: 'audio/wav' });
  await renderWav(engine, new Uint8Array(job.image), job.subsong, (piece) => {
    blob = new Blob([blob, piece], { type: 'audio/wav' });
  }, progress);
  self.postMessage({ id: job.id, type: 'wav', blob, size: blob.size });
}

self.onmessage = async (event) => {
  const job = event.data;
  try {
    if (engine === null) engine = await Engine.create(job.wasm);
    if (job.type === 'length') {
      const song = engine.load(new Uint8Array(job.image));
      try {
        // What tickplay-render writes (the playlist's length), and the subsong up to the block of
        // its end (the seek bar's; the same but for a song shorter than eight blocks).
        const blocks = wavBlocks(engine, song, job.subsong);
        const length = blocks === 0 ? 0 : engine.length(song, job.subsong, blocks * kBlockFrames);
        self.postMessage({ id: job.id, type: 'length', frames: blocks * kBlockFrames, length });
      } finally {
        engine.free(song);
      }
    } else if (job.type === 'wav') {
      await saveWav(job);
    }
  } catch (error) {
    self.postMessage({ id: job.id, type: 'error', reason: error.message });
  }
};

// The page's worker for the long jobs, so that the page never waits on them: the length of a
// song (played through once) and the whole WAV file for "save as WAV".

import { Engine, kBlockFrames } from './engine.js';
import { renderWav, wavBlocks } from './wav.js';

let engine = null;

self.onmessage = async (event) => {
  const job = event.data;
  try {
    if (engine === null) engine = await Engine.create(job.wasm);
    if (job.type === 'length') {
      const song = engine.load(new Uint8Array(job.image));
      try {
        const blocks = wavBlocks(engine, song, job.subsong);
        self.postMessage({ id: job.id, type: 'length', frames: blocks * kBlockFrames });
      } finally {
        engine.free(song);
      }
    } else if (job.type === 'wav') {
      let shown = 0;
      const parts = renderWav(engine, new Uint8Array(job.image), job.subsong, (done, total) => {
        if (done === total || done - shown >= total / 50) {
          shown = done;
          self.postMessage({ id: job.id, type: 'progress', done, total });
        }
      });
      self.postMessage({ id: job.id, type: 'wav', blob: new Blob(parts, { type: 'audio/wav' }) });
    }
  } catch (error) {
    self.postMessage({ id: job.id, type: 'error', reason: error.message });
  }
};

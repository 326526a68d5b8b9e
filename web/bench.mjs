// make bench: the Node build of tickplay-render against the native one, on the same long render
// of the carried song (--blocks to /dev/null, so only rendering is timed), each run three times
// and its best kept; the start-up (a one-block render) is measured apart and taken off. The
// native one runs twice: on its fastest mixing path, and on the plain path (TICKPLAY_MIX=scalar),
// the one the WebAssembly build has.
//   node web/bench.mjs NATIVE_RENDER NODE_RENDER_JS [MODULE]

import { spawnSync } from 'node:child_process';
import { resolve } from 'node:path';

const [nativeRender, nodeRender, module = resolve(nativeRender, '../song.hvl')] = process.argv.slice(2);
const kBlocks = 60000;  // 20 minutes of sound
const kRuns = 3;

function best(command, args, env) {
  let fastest = Infinity;
  for (let i = 0; i < kRuns; ++i) {
    const start = process.hrtime.bigint();
    const r = spawnSync(command, args, { stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, ...env } });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (r.error) throw r.error;  // the program could not be started
    if (r.status !== 0) throw new Error(`${command} ${args.join(' ')}: exit status ${r.status}`);
    fastest = Math.min(fastest, seconds);
  }
  return fastest;
}

function measure(name, command, prefix, env = {}) {
  const startup = best(command, [...prefix, '--quiet', '--raw', '--blocks', '1', module, '/dev/null'], env);
  const total = best(command, [...prefix, '--quiet', '--raw', '--blocks', String(kBlocks), module, '/dev/null'], env);
  const speed = kBlocks / 50 / (total - startup);
  console.log(`${name.padEnd(24)} ${speed.toFixed(0).padStart(6)}x real time  (start-up ${(startup * 1000).toFixed(0)} ms)`);
  return speed;
}

console.log(`tickplay-render, ${kBlocks / 50 / 60} minutes of ${module}, best of ${kRuns}:`);
const native = measure('native', nativeRender, []);
const plain = measure('native, plain mixing', nativeRender, [], { TICKPLAY_MIX: 'scalar' });
const node = measure('Node (WebAssembly)', process.execPath, [nodeRender]);
console.log(`the Node renderer runs at ${((node / native) * 100).toFixed(0)} % of the native one's speed ` +
            `(${((node / plain) * 100).toFixed(0)} % of its plain path's)`);

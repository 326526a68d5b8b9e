// make bench: the Node build of tickplay-render against the native one, on the same long render
// of the carried song (--blocks to /dev/null, so only rendering is timed), each run three times,
// the programs in turn, and its best kept; the start-up (a one-block render) is measured apart
// and taken off. The native one runs twice: on its fastest mixing path, and on the plain path
// (TICKPLAY_MIX=scalar), the one the WebAssembly build has. Beside them runs the bare mixing
// kernel (bench/mixkernel-baseline, 8 channels), whose code does not change: the Node renderer's
// speed over the kernel's must be at least 1.8 times what it was before its build had
// WebAssembly SIMD (kNodeBeforeOverKernel, measured so on the processor the README's figures
// come from; elsewhere the comparison says little).
//   node web/bench.mjs NATIVE_RENDER NODE_RENDER_JS [MODULE]

import { spawnSync } from 'node:child_process';
import { dirname, resolve } from 'node:path';

const [nativeRender, nodeRender, module = resolve(nativeRender, '../song.hvl')] = process.argv.slice(2);
const kernel = resolve(dirname(nativeRender), 'bench/mixkernel-baseline');
const kBlocks = 60000;  // 20 minutes of sound
const kRuns = 3;
// The Node renderer of d6b8003 (no SIMD) over the kernel: the largest of three runs of this script,
// pinned to one core, AMD EPYC (family 26, with AVX-512): 0.53 (about 1050x real time), in all three.
const kNodeBeforeOverKernel = 0.53;
const kNodeTarget = 1.8;

function seconds(command, args, env) {
  const start = process.hrtime.bigint();
  const r = spawnSync(command, args, { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, ...env } });
  const taken = Number(process.hrtime.bigint() - start) / 1e9;
  if (r.error) throw r.error;  // the program could not be started
  if (r.status !== 0) throw new Error(`${command} ${args.join(' ')}: exit status ${r.status}`);
  return { taken, out: r.stdout.toString() };
}

const renders = [
  { name: 'native', command: nativeRender, prefix: [], env: {} },
  { name: 'native, plain mixing', command: nativeRender, prefix: [], env: { TICKPLAY_MIX: 'scalar' } },
  { name: 'Node (WebAssembly)', command: process.execPath, prefix: [nodeRender], env: {} },
];
for (const r of renders) {
  r.startup = Infinity;
  r.total = Infinity;
}
let kernelSpeed = 0;
for (let run = 0; run < kRuns; ++run) {
  // The kernel prints "... = NNNx real time ..."; without it (not built) only the target goes unchecked.
  try {
    const k = seconds(kernel, ['8', '600'], {}).out.match(/= (\d+)x/);
    if (k) kernelSpeed = Math.max(kernelSpeed, Number(k[1]));
  } catch {
    kernelSpeed = 0;
  }
  for (const r of renders) {
    const args = (blocks) => [...r.prefix, '--quiet', '--raw', '--blocks', String(blocks), module, '/dev/null'];
    r.startup = Math.min(r.startup, seconds(r.command, args(1), r.env).taken);
    r.total = Math.min(r.total, seconds(r.command, args(kBlocks), r.env).taken);
  }
}

console.log(`tickplay-render, ${kBlocks / 50 / 60} minutes of ${module}, best of ${kRuns}:`);
for (const r of renders) {
  r.speed = kBlocks / 50 / (r.total - r.startup);
  console.log(`${r.name.padEnd(24)} ${r.speed.toFixed(0).padStart(6)}x real time  ` +
              `(start-up ${(r.startup * 1000).toFixed(0)} ms)`);
}
const [native, plain, node] = renders.map((r) => r.speed);
console.log(`the Node renderer runs at ${((node / native) * 100).toFixed(0)} % of the native one's speed ` +
            `(${((node / plain) * 100).toFixed(0)} % of its plain path's)`);
if (kernelSpeed > 0) {
  const overKernel = node / kernelSpeed;
  const faster = overKernel / kNodeBeforeOverKernel;
  console.log(`the Node renderer runs at ${overKernel.toFixed(2)} x the bare kernel's ${kernelSpeed}x: ` +
              `${faster.toFixed(2)} x the ${kNodeBeforeOverKernel} before SIMD, ` +
              `${faster >= kNodeTarget ? 'met' : 'MISSED'} (>= ${kNodeTarget}x)`);
} else {
  console.log(`the bare kernel ${kernel} did not run: the Node renderer's target is not checked`);
}

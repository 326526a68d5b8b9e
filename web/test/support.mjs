// What the web tests share: where the builds are, running a program to completion, SHA-256.

import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const nativeBuild = resolve(root, process.env.TICKPLAY_BUILD || 'build');
export const webBuild = resolve(root, process.env.TICKPLAY_BUILD_WEB || 'build-web');
export const vectorDir = resolve(root, 'tests/data/vectors');
export const nativeRender = resolve(nativeBuild, 'tickplay-render');
export const nodeRender = resolve(webBuild, 'tickplay-render.js');
export const carriedSong = resolve(nativeBuild, 'song.hvl');

// Runs a program with no standard input; resolves to its exit status, standard output (bytes)
// and standard error (text).
export function run(program, args, options = {}) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    const out = [];
    const err = [];
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => err.push(d));
    child.on('error', reject);
    child.on('close', (status) => resolvePromise({ status, stdout: Buffer.concat(out), stderr: Buffer.concat(err).toString() }));
  });
}

export const renderNative = (args, options) => run(nativeRender, args, options);
export const renderNode = (args, options) => run(process.execPath, [nodeRender, ...args], options);

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

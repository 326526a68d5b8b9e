// What the web tests share: where the builds are, running a program to completion, SHA-256.

import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { closeSync, openSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const nativeBuild = resolve(root, process.env.TICKPLAY_BUILD || 'build');
export const webBuild = resolve(root, process.env.TICKPLAY_BUILD_WEB || 'build-web');
export const vectorDir = resolve(root, 'tests/data/vectors');
export const nativeRender = resolve(nativeBuild, 'tickplay-render');
export const nodeRender = resolve(webBuild, 'tickplay-render.js');
export const carriedSong = resolve(nativeBuild, 'song.hvl');

// Runs a program, with no standard input unless one is given; resolves to its exit status, standard output (bytes)
// and standard error (text).
// `options.input` names a file to give it as standard input.
export function run(program, args, options = {}) {
  return new Promise((resolvePromise, reject) => {
    const { input, ...spawnOptions } = options;
    const stdin = input === undefined ? 'ignore' : openSync(input, 'r');
    const child = spawn(program, args, { stdio: [stdin, 'pipe', 'pipe'], ...spawnOptions });
    if (typeof stdin === 'number') closeSync(stdin);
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

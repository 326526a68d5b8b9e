// The modes of the files that `make web` and the Node renderer write, as a user who is not root
// (CI runs as root, which reads any file whatever its mode). The tree is copied (the files git
// knows, with the modes a checkout under umask 002 gives them), handed to nobody when the test
// runs as root, and built with umask 002: every file the
// build writes must get the mode the umask allows (0664, or 0775 for what is run), and so must a
// WAV file the Node renderer writes there. Emscripten's own umask, 0777, once made them all 000,
// and the build stopped at the song check ("Permission denied").

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, chownSync, cpSync, lstatSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { root, run } from './support.mjs';

const kNobody = 65534;
// Files CMake writes from its own installed templates, whose mode (0644) it keeps.
const kCMakeTemplates = /^build-web\/(CMakeFiles\/[0-9.]+\/CMake\w+\.cmake|api\/tickplayConfigVersion\.cmake)$/;
const asRoot = process.getuid?.() === 0;

// The command as an unprivileged user with umask 002: nobody when we are root, else ourselves.
function unprivileged(command, cwd) {
  const shell = ['sh', '-c', `umask 002 && ${command}`];
  const argv = asRoot ? ['setpriv', `--reuid=${kNobody}`, `--regid=${kNobody}`, '--clear-groups', ...shell] : shell;
  return run(argv[0], argv.slice(1), { cwd, env: { ...process.env, HOME: cwd } });
}

function regularFiles(dir) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...regularFiles(path));
    else if (entry.isFile()) found.push(path);
  }
  return found;
}

const copy = mkdtempSync(join(tmpdir(), 'tickplay-web-modes-'));
after(() => rmSync(copy, { recursive: true, force: true }));

test('make web and the Node renderer as an unprivileged user write files of the umask\'s mode', { timeout: 600000 }, async () => {
  const listed = await run('git', ['-C', root, 'ls-files', '-z']);
  assert.equal(listed.status, 0, listed.stderr);
  for (const file of listed.stdout.toString().split('\0').filter((f) => f !== '')) {
    cpSync(join(root, file), join(copy, file), { verbatimSymlinks: true });
    // As git checks a file out under umask 002 (the build copies some of them as they are).
    const path = join(copy, file);
    if (lstatSync(path).isFile()) chmodSync(path, lstatSync(path).mode & 0o100 ? 0o775 : 0o664);
  }
  if (asRoot) {
    chownSync(copy, kNobody, kNobody);
    for (const entry of readdirSync(copy, { recursive: true })) chownSync(join(copy, entry), kNobody, kNobody);
  }

  const jobs = Math.max(1, Math.min(12, availableParallelism()));
  const build = await unprivileged(`make web JOBS=${jobs}`, copy);
  assert.equal(build.status, 0, `make web failed:\n${build.stdout.toString().slice(-3000)}${build.stderr}`);
  const wrong = regularFiles(join(copy, 'build-web'))
    .map((path) => ({ path: path.slice(copy.length + 1), mode: lstatSync(path).mode & 0o777 }))
    .filter(({ path, mode }) => mode !== 0o664 && mode !== 0o775 && !kCMakeTemplates.test(path));
  assert.deepEqual(wrong, [], 'files of another mode than umask 002 gives');

  const render = await unprivileged('node build-web/tickplay-render.js -q build-web/song.hvl out.wav', copy);
  assert.equal(render.status, 0, render.stderr);
  assert.equal(lstatSync(join(copy, 'out.wav')).mode & 0o777, 0o664);
});

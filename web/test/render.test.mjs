// The Node build of tickplay-render: every reference render in tests/data/vectors block for
// block, the native tickplay-render byte for byte (output, messages, exit status) on a table of
// command lines, TICKPLAY_MIX as the native one reads it, and the stop signals, which remove the
// temporary file and end the program by the signal.

import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawn } from 'node:child_process';
import { after, describe, test } from 'node:test';

import { carriedSong, nativeRender, nodeRender, renderNative, renderNode, sha256, vectorDir } from './support.mjs';

const kBlockBytes = 3528;
const vectors = readdirSync(vectorDir).filter((f) => f.endsWith('.hvl')).map((f) => f.slice(0, -4)).sort();

// --help without the lines that name the formats of the build (a format's line, and the note of a
// build that lacks the libraries).
const withoutFormatLines = (help) =>
  help.split('\n').filter((l) => !/^    (wav|raw|flac|opus|mp3) /.test(l) && !/^  This build writes WAV/.test(l)).join('\n');

const lines = (text) => text.split('\n').filter((l) => l !== '' && !l.startsWith('#'));

describe('reference vectors', { concurrency: true }, () => {
  for (const name of vectors) {
    test(name, async () => {
      const image = join(vectorDir, `${name}.hvl`);
      const expected = lines(readFileSync(join(vectorDir, `${name}.sha256`), 'utf8'));
      const [pcm, trace] = await Promise.all([
        renderNode(['--quiet', '--raw', '--blocks', String(expected.length), image, '-']),
        renderNode(['--trace', '200', image, '-']),
      ]);
      assert.equal(pcm.status, 0, pcm.stderr);
      assert.equal(pcm.stdout.length, expected.length * kBlockBytes);
      for (let b = 0; b < expected.length; ++b) {
        const got = sha256(pcm.stdout.subarray(b * kBlockBytes, (b + 1) * kBlockBytes));
        assert.equal(got, expected[b], `block ${b + 1} differs`);
      }
      assert.equal(trace.status, 0, trace.stderr);
      assert.deepEqual(lines(trace.stdout.toString()), lines(readFileSync(join(vectorDir, `${name}.trace`), 'utf8')));
    });
  }
});

// The reader of a pipe going away ends the program quietly. The native one ends by SIGPIPE;
// Node ignores that signal for the programs it runs, so this one exits with 1, as tickplay-render
// does without signals.
test('the reader of standard output going away ends it quietly', async () => {
  const child = spawn(process.execPath, [nodeRender, carriedSong, '-'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  child.stdout.once('data', () => child.stdout.destroy());
  const status = await new Promise((resolve) => child.on('close', resolve));
  assert.equal(errors, '');
  assert.equal(status, 1);
});

describe('same as the native tickplay-render', () => {
  const dir = mkdtempSync(join(tmpdir(), 'tickplay-web-render-'));
  after(() => rmSync(dir, { recursive: true, force: true }));
  copyFileSync(carriedSong, join(dir, 'song.hvl'));
  for (const name of ['v301', 'v310', 'v338']) copyFileSync(join(vectorDir, `${name}.hvl`), join(dir, `${name}.hvl`));
  writeFileSync(join(dir, 'not-a-module.hvl'), 'hello\n');
  writeFileSync(join(dir, 'truncated.hvl'), readFileSync(join(vectorDir, 'v301.hvl')).subarray(0, 100));

  // Each command line runs in a fresh directory of its own with both programs; OUT names the
  // file it writes (compared when either program wrote it).
  const cases = [
    { name: 'the carried song as WAV', args: ['song.hvl', 'OUT'] },
    { name: 'raw to standard output, two loops, fade', args: ['--raw', '--loops', '2', '--fade', '3', 'v310.hvl', '-'] },
    { name: 'WAV to standard output', args: ['v338.hvl', '-'] },
    { name: 'fixed block count with a fade', args: ['--blocks', '60', '--fade=0.5', 'v301.hvl', 'OUT'] },
    { name: 'a subsong that is not there', args: ['--subsong', '3', 'v310.hvl', 'OUT'] },
    { name: 'the trace', args: ['--trace', '40', 'v301.hvl', '-'] },
    { name: 'muted and soloed channels', args: ['--mute', '1,3', '-b', '40', 'v301.hvl', 'OUT'] },
    { name: 'one stem', args: ['--raw', '--solo', '2', 'v338.hvl', '-'] },
    { name: 'module from standard input', args: ['--blocks', '30', '-', 'OUT'], input: 'v301.hvl' },
    { name: 'output is the module', args: ['own.hvl', 'own.hvl'], copy: 'v310.hvl' },
    { name: 'help', args: ['--help'] },
    { name: 'version', args: ['-V'] },
    { name: 'no HVL magic', args: ['not-a-module.hvl', 'OUT'] },
    { name: 'truncated image', args: ['truncated.hvl', 'OUT'] },
    { name: 'missing module', args: ['missing.hvl', 'OUT'] },
    { name: 'bad block count', args: ['--blocks', 'x', 'song.hvl', 'OUT'] },
    { name: 'unknown option', args: ['--frobnicate', 'song.hvl', 'OUT'] },
    { name: 'missing operands', args: [] },
  ];
  let n = 0;
  for (const c of cases) {
    test(c.name, async () => {
      const [native, node] = await Promise.all(['native', 'node'].map(async (who) => {
        const cwd = join(dir, `${++n}-${who}`);
        rmSync(cwd, { recursive: true, force: true });
        mkdirSync(cwd);
        if (c.copy) copyFileSync(join(dir, c.copy), join(cwd, 'own.hvl'));
        const args = c.args.map((a) => (a === 'OUT' ? 'out.wav' : a.endsWith('.hvl') && !c.copy ? join(dir, a) : a));
        const options = { cwd, input: c.input && join(dir, c.input) };
        const result = await (who === 'native' ? renderNative(args, options) : renderNode(args, options));
        const out = join(cwd, 'out.wav');
        result.file = existsSync(out) ? sha256(readFileSync(out)) : null;
        result.files = readdirSync(cwd).sort().map((f) => `${f} ${sha256(readFileSync(join(cwd, f)))}`);
        result.stderr = result.stderr.replaceAll(dir, 'DIR');
        return result;
      }));
      assert.equal(node.status, native.status, node.stderr);
      assert.equal(node.stderr, native.stderr);
      if (c.name === 'help') {
        // The one difference on purpose: the formats each build writes. This one has none of
        // the encoding libraries and says so; everything else is the same text.
        const [nativeHelp, nodeHelp] = [native, node].map((r) => r.stdout.toString());
        assert.match(nodeHelp, /This build writes WAV and raw only/);
        assert.equal(withoutFormatLines(nodeHelp), withoutFormatLines(nativeHelp));
        return;
      }
      assert.ok(node.stdout.equals(native.stdout), 'standard output differs');
      assert.equal(node.file, native.file);
      assert.deepEqual(node.files, native.files);
    });
  }
});

// The mixing path named by TICKPLAY_MIX: the WebAssembly build has the plain path only, so auto
// and scalar run (and render what the native one renders), and every other name is refused.
describe('TICKPLAY_MIX', () => {
  const module = join(vectorDir, 'v301.hvl');
  const args = ['--quiet', '--raw', '--blocks', '20', module, '-'];
  const cases = [
    { setting: 'auto', status: 0 },
    { setting: 'scalar', status: 0 },
    { setting: 'bogus', status: 1, message: /^tickplay-render: TICKPLAY_MIX=bogus: no such mixing path \(auto, scalar/ },
    { setting: 'avx2', status: 1, message: /^tickplay-render: TICKPLAY_MIX=avx2: this processor cannot run the avx2 mixing path\n$/ },
  ];
  for (const c of cases) {
    test(c.setting, async () => {
      const env = { ...process.env, TICKPLAY_MIX: c.setting };
      const [node, native] = await Promise.all([renderNode(args, { env }), renderNative(args)]);
      assert.equal(node.status, c.status, node.stderr);
      if (c.status === 0) {
        assert.equal(node.stderr, '');
        assert.ok(node.stdout.equals(native.stdout), 'the sound differs from the native render');
      } else {
        assert.match(node.stderr, c.message);
        assert.equal(node.stdout.length, 0);
      }
    });
  }
});

// A stop signal during a long render: the hidden temporary file is removed and the program ends
// by the signal, as the native one does (exit status 128 + the signal's number in a shell).
describe('a stop signal removes the temporary file', { concurrency: true }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'tickplay-web-signal-'));
  after(() => rmSync(dir, { recursive: true, force: true }));
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP', 'SIGQUIT']) {
    test(signal, async () => {
      const ends = await Promise.all(['native', 'node'].map(async (who) => {
        const cwd = join(dir, `${signal}-${who}`);
        mkdirSync(cwd);
        const program = who === 'native' ? [nativeRender] : [process.execPath, nodeRender];
        const args = [...program, '--quiet', '--blocks', '3000000', carriedSong, 'big.wav'];
        // No core file from SIGQUIT in the directory looked at.
        const child = spawn('sh', ['-c', 'ulimit -c 0; exec "$@"', 'sh', ...args], { cwd, stdio: 'ignore' });
        const ended = new Promise((resolve) => child.on('close', (status, by) => resolve({ status, by })));
        // Sent once the temporary file holds sound: the render is under way.
        const started = Date.now();
        for (;;) {
          const temporary = readdirSync(cwd).find((f) => f.endsWith('.tmp'));
          if (temporary !== undefined && statSync(join(cwd, temporary)).size > 0) break;
          assert.ok(Date.now() - started < 20000, `${who}: no temporary file after 20 s`);
          await new Promise((r) => setTimeout(r, 20));
        }
        child.kill(signal);
        const end = await ended;
        return { ...end, files: readdirSync(cwd) };
      }));
      assert.deepEqual(ends[1], ends[0]);
      assert.deepEqual(ends[1], { status: null, by: signal, files: [] });
    });
  }
});

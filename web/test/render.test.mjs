// The Node build of tickplay-render: every reference render in tests/data/vectors block for
// block, and the native tickplay-render byte for byte (output, messages, exit status) on a
// table of command lines.

import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawn } from 'node:child_process';
import { after, describe, test } from 'node:test';

import { carriedSong, nodeRender, renderNative, renderNode, sha256, vectorDir } from './support.mjs';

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

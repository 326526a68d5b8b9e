// The page in headless Chromium, served from build-web/ on the loopback address, each test in a
// browser context of its own. The test build of the page (build-web/test/) keeps the first 100
// blocks its audio worklet renders from each start and each seek (and what it played of one
// that ended sooner); those must be the native tickplay-render's: the carried song, a muted
// channel, a dropped module, a playlist played in order, shuffled and repeated, a page reloaded
// offline, seeks of the bar, the keys and the media keys, and a reload that continues where it
// was. The tracker view's cells must be the library's (tickplay_cell_text, through the page's
// WebAssembly module under Node). Screenshots of the desktop and phone layouts are left in
// build-web/ (page-desktop.png, page-phone.png; web/screenshot-*.png are copies of them).

import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { Engine } from '../engine.js';
import { launch, serve } from './browser.mjs';
import { carriedSong, renderNative, sha256, vectorDir, webBuild } from './support.mjs';

const kTestBlocks = 100;
const kBlockBytes = 3528;
const kPoll = { polling: 50 };  // ms; a page in the background gets no animation frames to poll on
const kDesktop = { width: 1280, height: 800 };
const kPhone = { width: 390, height: 844 };
const kRate = 44100;
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const engine = await Engine.create(readFileSync(join(webBuild, 'tickplay.wasm')));
let server;
let browser;

before(async () => {
  server = await serve(webBuild);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// A page with its console errors and uncaught exceptions collected in page.problems. `init` runs
// in the page before its own scripts (a stand-in for what a test cannot do in headless Chromium).
async function open(path, { viewport = kDesktop, init = null } = {}) {
  const page = await browser.newPage({ viewport });
  page.problems = [];
  page.on('console', (m) => m.type() === 'error' && page.problems.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => page.problems.push(`exception: ${e.message}`));
  if (init) await page.addInitScript(init);
  await page.goto(server.url + path);
  await ready(page);
  return page;
}

const ready = (page) => page.waitForFunction(() => !document.getElementById('play').disabled, null, kPoll);
const text = (page, selector) => page.textContent(selector);

// SHA-256 of the next complete capture of the test worklet, once it has posted it.
async function capture(page) {
  await page.waitForFunction(() => window.tickplayTestCapture !== undefined, null, { ...kPoll, timeout: 20000 });
  return page.evaluate(async () => {
    const c = window.tickplayTestCapture;
    window.tickplayTestCapture = undefined;
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', c.pcm));
    return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
  });
}

// Every capture so far, complete or not, once there are `count`: each as { blocks, hash50 } (the
// blocks kept, and the SHA-256 of the first 50 of them, or of all when fewer).
async function captures(page, count, timeout = 20000) {
  await page.waitForFunction((n) => (window.tickplayTestCaptures ?? []).length >= n, count, { ...kPoll, timeout });
  return page.evaluate(async (blockBytes) => Promise.all(window.tickplayTestCaptures.map(async (c) => {
    const blocks = c.pcm.byteLength / blockBytes;
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', c.pcm.slice(0, Math.min(50, blocks) * blockBytes)));
    return { blocks, hash50: [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') };
  })), kBlockBytes);
}

// Every capture so far once one that began at song time `from` is complete: each as { from,
// bytes, hash } (the song time it began at, its length in bytes and their SHA-256).
async function seekCaptures(page, from, timeout = 20000) {
  await page.waitForFunction((f) => (window.tickplayTestCaptures ?? []).some((c) => c.complete && c.from === f),
    from, { ...kPoll, timeout });
  return page.evaluate(async () => Promise.all(window.tickplayTestCaptures.map(async (c) => {
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', c.pcm));
    return { from: c.from, bytes: c.pcm.byteLength, hash: [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') };
  })));
}

// The whole native render of a module (tickplay-render --raw), made once per module.
const wholeRenders = new Map();
async function nativeWhole(path) {
  if (!wholeRenders.has(path)) {
    const r = await renderNative(['--quiet', '--raw', path, '-']);
    assert.equal(r.status, 0, r.stderr);
    wholeRenders.set(path, r.stdout);
  }
  return wholeRenders.get(path);
}

// A capture is the whole render from the song time it began at.
function sameCut(got, whole, what) {
  assert.ok(got.from * 4 + got.bytes <= whole.length, `${what}: past the end of the song`);
  assert.equal(got.hash, sha256(whole.subarray(got.from * 4, got.from * 4 + got.bytes)), `${what}: the frames from ${got.from} differ`);
}

// The seek bar moved to `frame` as a drag ends there (its input events, then its change).
async function setBar(page, frame) {
  await page.evaluate((f) => {
    const bar = document.getElementById('seek-bar');
    bar.value = String(f);
    bar.dispatchEvent(new Event('input', { bubbles: true }));
    bar.dispatchEvent(new Event('change', { bubbles: true }));
  }, frame);
}

// The song time as the page shows it (m:ss.t), in frames, rounded down to the tenth.
const shownFrames = async (page) => {
  const [m, s] = (await text(page, '#elapsed')).split(':');
  return Math.round((Number(m) * 60 + Number(s)) * kRate);
};

// The tracker view against the module: every row shown is the library's text of that row of the
// position shown (the rows outside the position blank), the current one in the middle and marked,
// the same position and row as the status line. Returns { position, row }.
async function trackerMatches(page, song) {
  await page.waitForFunction(() => document.getElementById('tracker-rows').dataset.row !== undefined, null, kPoll);
  const shown = await page.evaluate(() => {
    const table = document.getElementById('tracker-rows');
    return {
      position: Number(table.dataset.position), row: Number(table.dataset.row),
      status: [document.getElementById('position').textContent, document.getElementById('row').textContent],
      lines: [...table.tBodies[0].rows].map((tr) => ({
        current: tr.classList.contains('current') && tr.getAttribute('aria-current') === 'true',
        cells: [...tr.cells].map((cell) => cell.textContent),
      })),
    };
  });
  const rows = engine.rows(song);
  const { channels, positions } = engine.info(song);
  assert.deepEqual(shown.status, [`${shown.position + 1} / ${positions}`, String(shown.row)]);
  const middle = (shown.lines.length - 1) / 2;
  assert.equal(shown.lines.length, 11);
  shown.lines.forEach((line, i) => {
    const r = shown.row - middle + i;
    assert.equal(line.current, i === middle, `line ${i} marked as current`);
    const expected = r >= 0 && r < rows
      ? [String(r).padStart(2, '0'), ...Array.from({ length: channels }, (_, c) => engine.cell(song, shown.position, r, c).text)]
      : ['  ', ...Array(channels).fill(' '.repeat(14))];
    assert.deepEqual(line.cells, expected, `row ${r} of position ${shown.position + 1}`);
  });
  return { position: shown.position, row: shown.row };
}

// SHA-256 of the 100 blocks tickplay-render writes from `seconds` into the song on.
async function nativeFrom(seconds, module = carriedSong) {
  const r = await renderNative(['--quiet', '--raw', '--start', String(seconds), '--length', String(kTestBlocks / 50), module, '-']);
  assert.equal(r.status, 0, r.stderr);
  return sha256(r.stdout);
}

async function nativeHash(args) {
  const r = await renderNative(['--quiet', '--raw', '--blocks', String(kTestBlocks), ...args, '-']);
  assert.equal(r.status, 0, r.stderr);
  return sha256(r.stdout);
}

// What the page plays of a module on its own: every block up to its end, as tickplay-render
// renders it; as { blocks, hash50 }, the capture's form.
async function nativeTrack(name) {
  const r = await renderNative(['--quiet', '--raw', join(vectorDir, name), '-']);
  assert.equal(r.status, 0, r.stderr);
  const blocks = r.stdout.length / kBlockBytes;
  return { blocks, hash50: sha256(r.stdout.subarray(0, Math.min(50, blocks) * kBlockBytes)) };
}

// A capture and the native render agree: the first 50 blocks, and the length of a track played
// to its end before 100 blocks were kept.
function sameTrack(got, expected, what) {
  assert.equal(got.hash50, expected.hash50, `${what}: the first blocks differ`);
  if (got.blocks < kTestBlocks) assert.equal(got.blocks, expected.blocks, `${what}: another length`);
}

// Drops files with these names and bytes on the page, as a person dragging them from a file manager.
async function drop(page, files) {
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, data } of list) transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files.map(({ name, bytes }) => ({ name, data: Buffer.from(bytes).toString('base64') })));
}

// The page's IndexedDB, once it keeps `count` tracks and a state whose fields include `fields`
// (with a current track, unless the list is empty) and a song time of at least `minFrame`; that
// state. Polled from here: waitForFunction takes the promise an async function returns for a
// true value at once, without waiting for it.
async function kept(page, count, fields = {}, minFrame = 0, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const found = await page.evaluate(async ({ n, want, least }) => {
      const db = await new Promise((resolve, reject) => {
        const request = indexedDB.open('tickplay');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const read = (store, call) => new Promise((resolve) => {
        const request = call(db.transaction(store).objectStore(store));
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => resolve(undefined);
      });
      const tracks = await read('tracks', (s) => s.count());
      const state = await read('state', (s) => s.get('playlist'));
      db.close();
      if (tracks !== n) return null;
      if (n === 0) return {};
      const matches = state !== undefined && state.current !== null && (state.frame ?? 0) >= least &&
        Object.entries(want).every(([k, v]) => state[k] === v);
      return matches ? state : null;
    }, { n: count, want: fields, least: minFrame });
    if (found !== null) return found;
    if (Date.now() > deadline) assert.fail(`the page never kept ${count} tracks with ${JSON.stringify(fields)} from frame ${minFrame}`);
    await page.waitForTimeout(kPoll.polling);
  }
}

const vector = (name) => ({ name, bytes: readFileSync(join(vectorDir, name)) });
const listed = (page) => page.locator('#playlist li').count();
const currentItem = (page) => page.locator('#playlist li[aria-current="true"] .name').textContent();

async function dropVectors(page, names) {
  const before = await listed(page);
  await drop(page, names.map(vector));
  await page.waitForFunction((n) => document.querySelectorAll('#playlist li').length === n, before + names.length, kPoll);
}

describe('the page', () => {
  test('loads, plays the carried song and shows it, with no console error', async () => {
    const page = await open('');
    assert.equal(await text(page, '#title'), 'Tickwater Lanterns');
    assert.equal(await page.title(), 'Tickwater Lanterns · tickplay');
    assert.equal(await page.locator('.scope').count(), 8);
    assert.ok((await page.locator('#instruments li').count()) > 0);
    // Stopped until played, positions counted from 1 as the console counts them.
    assert.equal(await text(page, '#state'), 'stopped');
    assert.equal(await text(page, '#position'), '1 / 61');
    await page.waitForFunction(() => /\d:\d\d\.\d/.test(document.getElementById('total').textContent), null, kPoll);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('elapsed').textContent >= '0:01.5', null, { ...kPoll, timeout: 10000 });
    assert.equal(await page.getAttribute('#play', 'aria-label'), 'pause');
    assert.equal(await text(page, '#state'), 'playing');
    assert.equal(await page.title(), '▶ Tickwater Lanterns · tickplay');
    // The level bars still move after the fourth report: every report buffer comes back.
    const levels = () => page.locator('.scope .level').evaluateAll((bars) => bars.map((b) => parseFloat(b.style.width) || 0));
    assert.ok((await levels()).some((w) => w > 0), 'no level bar moves');
    for (let i = 0; i < 8; ++i) await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.getElementById('position').textContent === '9 / 61', null, kPoll);
    await page.keyboard.press('1');
    assert.ok(await page.locator('.scope').nth(0).evaluate((e) => e.classList.contains('muted')));
    const muted = () => page.locator('.scope').evaluateAll((boxes) => boxes.map((b) => b.classList.contains('muted')));
    // A click mutes a channel, a second click unmutes it.
    await page.locator('.scope').nth(3).click();
    assert.deepEqual(await muted(), [true, false, false, true, false, false, false, false]);
    assert.equal(await page.locator('.scope').nth(3).getAttribute('aria-pressed'), 'true');
    await page.locator('.scope').nth(3).click();
    assert.deepEqual(await muted(), [true, false, false, false, false, false, false, false]);
    await page.locator('.scope').nth(2).dblclick();  // solo: all but channel 3 muted
    assert.deepEqual(await muted(), [true, true, false, true, true, true, true, true]);
    await page.keyboard.press('!');
    assert.deepEqual(await muted(), Array(8).fill(false));
    await page.waitForTimeout(1500);  // 15 more reports
    assert.ok((await levels()).some((w) => w > 0), 'the level bars stopped after a few reports');
    await page.keyboard.press('Space');
    assert.equal(await page.getAttribute('#play', 'aria-label'), 'play');
    assert.equal(await text(page, '#state'), 'paused');
    await page.keyboard.press('q');
    await page.waitForFunction(() => document.getElementById('elapsed').textContent === '0:00.0', null, kPoll);
    assert.equal(await text(page, '#position'), '1 / 61');
    assert.equal(await text(page, '#state'), 'stopped');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('the worklet plays the first 100 blocks exactly as tickplay-render renders them; its cost', async () => {
    const page = await open('test/?debug');
    await page.keyboard.press('t');  // the tracker view on: its rows are posted as they are rendered
    assert.ok(await page.isVisible('#tracker'));
    const [expected] = await Promise.all([nativeHash([carriedSong]), page.click('#play')]);
    assert.equal(await capture(page), expected);
    // The audio thread's own figure, scopes, level meters and tracker view on, over some 3 s of playing.
    await page.waitForFunction(() => (window.tickplayAudioCost?.quanta ?? 0) > 1000, null, { ...kPoll, timeout: 10000 });
    const cost = await page.evaluate(() => window.tickplayAudioCost);
    const mean = cost.ms / cost.quanta;
    console.log(`audio thread, scopes and tracker view on: ${(mean * 1000).toFixed(1)} µs per 128-frame quantum, ${((mean / 2.9025) * 100).toFixed(2)} % ` +
                `of the 2.9 ms budget, over ${cost.quanta} quanta` +
                (cost.fineClock ? `; longest ${(cost.maxMs * 1000).toFixed(0)} µs` : ' (millisecond clock)'));
    assert.match(await text(page, '#load'), /µs per 128-frame quantum/);
    // The same over thirty seconds played in one go on that thread, timed as a whole.
    await page.waitForFunction(() => window.tickplayTestCost !== undefined, null, { ...kPoll, timeout: 10000 });
    const burst = await page.evaluate(() => window.tickplayTestCost);
    assert.equal(burst.rows, true);
    const perQuantum = burst.elapsedMs / burst.quanta;
    console.log(`audio thread, 30 s in one go, scopes and tracker view on: ${(perQuantum * 1000).toFixed(1)} µs per 128-frame quantum, ` +
                `${((perQuantum / 2.9025) * 100).toFixed(2)} % of the 2.9 ms budget`);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('a muted channel changes the output as --mute does', async () => {
    const page = await open('test/');
    await page.locator('.scope').nth(4).click();  // channel 5 sounds from the first block on
    assert.ok(await page.locator('.scope').nth(4).evaluate((e) => e.classList.contains('muted')));
    const [expected] = await Promise.all([nativeHash(['--mute', '5', carriedSong]), page.click('#play')]);
    const got = await capture(page);
    assert.equal(got, expected);
    assert.notEqual(got, await nativeHash([carriedSong]));
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('a dropped module plays; damaged ones, dropped or chosen, stay listed with why they are refused', async () => {
    const page = await open('test/');
    const image = readFileSync(join(vectorDir, 'v303.hvl'));
    await drop(page, [{ name: 'damaged.hvl', bytes: image.subarray(0, 200) }]);
    await page.waitForFunction(() => document.getElementById('message').textContent !== '', null, kPoll);
    assert.match(await text(page, '#message'), /^damaged\.hvl: truncated/);
    await page.setInputFiles('#file', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a module\n') });
    await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('notes.txt'), null, kPoll);
    assert.equal(await text(page, '#message'), 'notes.txt: not a module image (no HVL magic)');
    assert.equal(await text(page, '#title'), 'Tickwater Lanterns');
    assert.deepEqual(await page.locator('#playlist li .name').allTextContents(),
      [await page.locator('#playlist li .name').first().textContent(), 'notes.txt: not a module image (no HVL magic)']);
    assert.match(await page.locator('#playlist li .name').first().textContent(), /^damaged\.hvl: truncated/);
    assert.equal(await page.locator('#playlist li.refused').count(), 2);

    await drop(page, [{ name: 'v303.hvl', bytes: image }]);
    await page.waitForFunction(() => document.getElementById('source').textContent.startsWith('v303.hvl'), null, kPoll);
    assert.equal(await text(page, '#state'), 'stopped');  // shown, not yet playing
    assert.equal(await page.locator('.scope').count(), 4);
    const [expected] = await Promise.all([nativeHash([join(vectorDir, 'v303.hvl')]), page.click('#play')]);
    assert.equal(await capture(page), expected);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('subsong and loop from the keyboard; without loop the song stops at its end', async () => {
    const page = await open('test/');
    const image = join(vectorDir, 'v310.hvl');  // six subsongs; the whole song lasts 13 blocks
    await drop(page, [vector('v310.hvl')]);
    await page.waitForFunction(() => document.getElementById('subsong').options.length === 6, null, kPoll);
    await page.evaluate(() => {
      const play = document.getElementById('play');
      window.playLabels = [];
      new MutationObserver(() => window.playLabels.push(play.getAttribute('aria-label'))).observe(play, { attributes: true });
    });
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.playLabels.join() === 'pause,play', null, { ...kPoll, timeout: 5000 });
    assert.equal(await text(page, '#elapsed'), '0:00.0');
    assert.equal(await text(page, '#state'), 'stopped');  // after the end, not "playing"
    await page.keyboard.press('l');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.inputValue('#subsong'), '2');
    assert.ok(await page.isChecked('#loop'));
    const [expected] = await Promise.all([nativeHash(['--subsong', '2', image]), page.keyboard.press('Space')]);
    assert.equal(await capture(page), expected);
    assert.equal(await page.getAttribute('#play', 'aria-label'), 'pause');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('save as WAV: a download of what tickplay-render writes, or a file picked where the browser offers it', async () => {
    const native = await renderNative(['--quiet', carriedSong, '-']);
    assert.equal(native.status, 0, native.stderr);
    // Without the File System Access API: a download, streamed into a Blob by the worker.
    const page = await open('', { init: () => { delete window.showSaveFilePicker; } });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
    assert.equal(download.suggestedFilename(), 'song.wav');
    const saved = readFileSync(await download.path());
    assert.equal(saved.length, native.stdout.length);
    assert.ok(saved.equals(native.stdout), 'the saved WAV differs from tickplay-render\'s');
    assert.deepEqual(page.problems, []);
    await page.close();

    // With it: the pieces are written through the handle the picker gives (here a file of the
    // origin's private file system, as no dialog can be answered headless).
    const picking = await open('', {
      init: () => {
        window.showSaveFilePicker = async ({ suggestedName }) => {
          window.pickedName = suggestedName;
          return (await navigator.storage.getDirectory()).getFileHandle('picked.wav', { create: true });
        };
      },
    });
    await picking.click('#save');
    await picking.waitForFunction(() => document.getElementById('message').textContent.startsWith('saved picked.wav'), null, { ...kPoll, timeout: 20000 });
    const written = await picking.evaluate(async () => {
      const file = await (await (await navigator.storage.getDirectory()).getFileHandle('picked.wav')).getFile();
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await file.arrayBuffer()));
      return { name: window.pickedName, size: file.size, hash: [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') };
    });
    assert.deepEqual(written, { name: 'song.wav', size: native.stdout.length, hash: sha256(native.stdout) });
    assert.deepEqual(picking.problems, []);
    await picking.close();
  });

  for (const [size, viewport] of [['1280x800', kDesktop], ['390x844', kPhone]]) {
    test(`a playlist of three dropped modules plays them in order, each exactly (${size})`, async () => {
      const names = ['v338.hvl', 'v313.hvl', 'v310.hvl'];  // 20, 78 and 13 blocks
      const page = await open('test/', { viewport });
      await dropVectors(page, names);
      assert.match(await currentItem(page), /v338\.hvl$/);
      const [expected] = await Promise.all([Promise.all(names.map(nativeTrack)), page.click('#play')]);
      const got = await captures(page, 3);
      names.forEach((name, i) => sameTrack(got[i], expected[i], name));
      await page.waitForFunction(() => document.getElementById('state').textContent === 'stopped', null, kPoll);
      assert.match(await currentItem(page), /v310\.hvl$/);  // the last one played
      assert.equal(await text(page, '#track-number'), '3 / 3');
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }

  test('next and previous track, shuffle plays each once, repeat starts the list again', async () => {
    const names = ['v338.hvl', 'v313.hvl', 'v310.hvl'];
    const expected = await Promise.all(names.map(nativeTrack));
    const page = await open('test/');
    await dropVectors(page, names);
    await page.click('#next-track');
    assert.match(await currentItem(page), /v313\.hvl$/);
    assert.match(await text(page, '#source'), /^v313\.hvl · /);
    await page.keyboard.press('>');
    assert.match(await currentItem(page), /v310\.hvl$/);
    await page.click('#prev-track');
    await page.keyboard.press('<');
    assert.match(await currentItem(page), /v338\.hvl$/);

    // Shuffle: the three in some order, each once, then the end.
    await page.keyboard.press('s');
    assert.ok(await page.isChecked('#shuffle'));
    await page.click('#play');
    const shuffled = await captures(page, 3);
    const played = shuffled.map((c) => expected.findIndex((e) => e.hash50 === c.hash50));
    assert.deepEqual([...played].sort(), [0, 1, 2], `played ${played}`);
    shuffled.forEach((c, i) => sameTrack(c, expected[played[i]], names[played[i]]));
    await page.waitForFunction(() => document.getElementById('state').textContent === 'stopped', null, kPoll);
    assert.equal((await captures(page, 3)).length, 3);

    // Repeat, in the list's order: the last track is followed by the first.
    await page.keyboard.press('s');
    await page.keyboard.press('r');
    assert.ok(await page.isChecked('#repeat'));
    await page.locator('#playlist li .pick').nth(2).click();  // v310, playing
    const again = (await captures(page, 3 + 3)).slice(3);
    sameTrack(again[0], expected[2], 'v310.hvl');
    sameTrack(again[1], expected[0], 'v338.hvl (after the end of the list)');
    sameTrack(again[2], expected[1], 'v313.hvl');
    await page.keyboard.press('q');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('the list survives a reload, its order, refused files and the current track with it; clear empties it', async () => {
    const page = await open('test/');
    await dropVectors(page, ['v313.hvl', 'v338.hvl']);
    await drop(page, [{ name: 'broken.hvl', bytes: Buffer.from('HVL\x01 too short') }]);
    await page.waitForFunction(() => document.querySelectorAll('#playlist li').length === 3, null, kPoll);
    await page.locator('#playlist li .down').first().click();  // v338, v313, broken
    await page.locator('#playlist li .pick').nth(1).click();   // v313 current (and playing)
    await page.keyboard.press('q');
    await page.keyboard.press('r');
    const names = () => page.locator('#playlist li .name').allTextContents();
    const before = await names();
    assert.match(before[0], /v338\.hvl$/);
    assert.match(before[2], /^broken\.hvl: /);
    await kept(page, 3, { repeat: true });
    await page.reload();
    await ready(page);
    await page.waitForFunction(() => document.querySelectorAll('#playlist li').length === 3, null, kPoll);
    assert.deepEqual(await names(), before);
    assert.match(await currentItem(page), /v313\.hvl$/);
    assert.match(await text(page, '#source'), /^v313\.hvl/);
    assert.ok(await page.isChecked('#repeat'));
    // The lengths, counted once and kept.
    await page.waitForFunction(() => [...document.querySelectorAll('#playlist .length')].every((l) => l.textContent !== '…'), null, kPoll);
    assert.deepEqual(await page.locator('#playlist .length').allTextContents(), ['0:00', '0:01', 'refused']);
    // The modules themselves are kept: the reloaded page plays v313 exactly.
    const [expected] = await Promise.all([nativeTrack('v313.hvl'), page.click('#play')]);
    sameTrack((await captures(page, 1))[0], expected, 'v313.hvl after the reload');
    await page.click('#clear');
    assert.equal(await listed(page), 0);
    await kept(page, 0);
    assert.equal(await text(page, '#title'), 'Tickwater Lanterns');
    await page.reload();
    await ready(page);
    assert.equal(await listed(page), 0);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('a folder chosen: its modules in the order of their names, other files skipped', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'tickplay-page-folder-'));
    try {
      mkdirSync(join(folder, 'more'));
      copyFileSync(join(vectorDir, 'v313.hvl'), join(folder, 'track10.hvl'));
      copyFileSync(join(vectorDir, 'v338.hvl'), join(folder, 'track2.hvl'));
      copyFileSync(join(vectorDir, 'v310.hvl'), join(folder, 'more', 'tune'));
      writeFileSync(join(folder, 'cover.txt'), 'not a module\n');
      const page = await open('test/');
      await page.setInputFiles('#folder', folder);
      await page.waitForFunction(() => document.querySelectorAll('#playlist li').length === 3, null, kPoll);
      const names = (await page.locator('#playlist li .name').allTextContents()).map((n) => n.split(' · ').pop());
      assert.deepEqual(names, ['tune', 'track2.hvl', 'track10.hvl']);
      assert.deepEqual(page.problems, []);
      await page.close();
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  for (const [size, viewport] of [['1280x800', kDesktop], ['390x844', kPhone]]) {
    test(`the seek bar: 10.0 s is the native render from frame 441000; backwards and forwards by keys and a click (${size})`, async () => {
      const whole = await nativeWhole(carriedSong);
      const page = await open('test/', { viewport });
      await page.waitForFunction(() => !document.getElementById('seek-bar').disabled, null, kPoll);
      assert.equal(Number(await page.getAttribute('#seek-bar', 'max')), whole.length / 4);  // the song's frames
      assert.match(await page.getAttribute('#seek-bar', 'aria-valuetext'), /^0:00\.0 of 1:49\.\d$/);
      await page.click('#play');
      const [expected] = await Promise.all([nativeFrom(10), setBar(page, 441000)]);
      assert.equal(await text(page, '#elapsed'), '0:10.0');  // shown at once
      const ten = (await seekCaptures(page, 441000)).find((c) => c.from === 441000);
      assert.equal(ten.hash, expected, 'the frames after a seek to 10.0 s');
      // Back 10 s and forward 10 s by the shared keys (on the desktop), by the bar's own arrow key
      // and "]" (on the phone), then a click three quarters along the bar; each seek lands where
      // it was asked, its frames the whole render's from there.
      const steps = viewport === kDesktop ? [['[', -10], ['Shift+ArrowRight', 10]] : [['ArrowLeft', -10], [']', 10]];
      if (viewport === kPhone) await page.focus('#seek-bar');
      const asked = [];
      for (const [key, seconds] of steps) {
        const before = await shownFrames(page);
        await page.keyboard.press(key);
        asked.push([key, before + seconds * kRate]);
        await page.waitForTimeout(300);
      }
      const box = await page.locator('#seek-bar').boundingBox();
      await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
      await page.waitForFunction(() => window.tickplayTestCaptures.at(-1).complete && window.tickplayTestCaptures.at(-1).from > 3e6, null, { ...kPoll, timeout: 20000 });
      const all = await seekCaptures(page, 441000);
      all.forEach((c, i) => sameCut(c, whole, `capture ${i}, from ${c.from}`));
      const got = all.slice(all.indexOf(all.find((c) => c.from === 441000)) + 1);
      assert.equal(got.length, 3, `captures after the 10 s one: ${got.map((c) => c.from)}`);
      asked.forEach(([key, frame], i) => assert.ok(Math.abs(got[i].from - frame) < kRate / 2, `${key}: at ${got[i].from}, not ${frame}`));
      assert.ok(got[0].from < ten.from && got[1].from > got[0].from, 'a seek backwards, then forwards');
      const clicked = got[2].from / (whole.length / 4);
      assert.ok(Math.abs(clicked - 0.75) < 0.03, `the click went to ${clicked} of the song`);
      // A drag back from 80 % to 30 %: the seeks it sends overtake one another, and where it ends
      // the sound goes on exactly.
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + box.width * 0.8, y);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.3, y, { steps: 15 });
      await page.mouse.up();
      const dragged = await page.waitForFunction(() => {
        const last = window.tickplayTestCaptures.at(-1);
        return last.complete && last.from < 2e6 ? last.from : false;
      }, null, { ...kPoll, timeout: 20000 });
      const end = await dragged.jsonValue();
      assert.ok(Math.abs(end / (whole.length / 4) - 0.3) < 0.03, `the drag ended at ${end}`);
      for (const c of (await seekCaptures(page, end)).slice(all.length)) sameCut(c, whole, `during the drag, from ${c.from}`);
      assert.equal(await text(page, '#state'), 'playing');
      assert.deepEqual(page.problems, []);
      await page.close();
    });

    test(`the tracker view: the module's rows around the current one, centred, muted channels dimmed (${size})`, async () => {
      const song = engine.load(readFileSync(carriedSong));
      const page = await open('test/', { viewport });
      try {
        assert.equal(await page.isVisible('#tracker'), false);
        await page.keyboard.press('t');
        assert.ok(await page.isVisible('#tracker'));
        assert.ok(await page.isChecked('#show-tracker'));
        assert.deepEqual(await trackerMatches(page, song), { position: 0, row: 0 });  // the rows above the first blank
        // Playing, the rows go by as they are heard.
        await page.click('#play');
        const seen = new Set();
        for (let i = 0; i < 20; ++i) {
          await page.waitForTimeout(100);
          seen.add(await page.getAttribute('#tracker-rows', 'data-row'));
        }
        assert.ok(seen.size >= 4, `rows shown while playing: ${[...seen]}`);
        await page.keyboard.press('Space');
        await page.waitForTimeout(400);  // what was rendered before the pause is heard by now
        const paused = await trackerMatches(page, song);
        assert.ok(paused.row > 0 || paused.position > 0);
        // A jump, then a seek, while paused: the view goes with them.
        await page.keyboard.press('ArrowRight');
        await page.keyboard.press('ArrowRight');
        await page.waitForFunction((p) => document.getElementById('tracker-rows').dataset.position === String(p), paused.position + 2, kPoll);
        assert.deepEqual(await trackerMatches(page, song), { position: paused.position + 2, row: 0 });
        assert.ok(engine.seek(song, 60 * kRate));
        const atMinute = { position: engine.x.tickplay_position(song), row: engine.x.tickplay_row(song) };
        await setBar(page, 60 * kRate);
        await page.waitForFunction(({ position, row }) => {
          const table = document.getElementById('tracker-rows');
          return table.dataset.position === String(position) && table.dataset.row === String(row);
        }, atMinute, kPoll);
        assert.deepEqual(await trackerMatches(page, song), atMinute);
        assert.equal(await text(page, '#elapsed'), '1:00.0');
        // Channel 2 muted: its column dimmed, the others not.
        await page.keyboard.press('2');
        const colours = await page.evaluate(() => [...document.querySelectorAll('#tracker-rows tr.current td')].map((td) => ({
          muted: td.classList.contains('muted'), colour: getComputedStyle(td).color,
        })));
        assert.deepEqual(colours.map((c) => c.muted), [false, true, false, false, false, false, false, false]);
        assert.notEqual(colours[1].colour, colours[0].colour);
        assert.match(await page.locator('#tracker-rows thead th').nth(2).evaluate((th) => getComputedStyle(th, '::after').content), /muted/);
        // The channels scroll sideways on a phone; the page itself stays as wide as the screen.
        const widths = await page.evaluate(() => {
          const box = document.getElementById('tracker-scroll');
          return { scroll: box.scrollWidth, client: box.clientWidth, page: document.documentElement.scrollWidth };
        });
        if (viewport === kPhone) assert.ok(widths.scroll > widths.client, `the channels fit in ${widths.client} px?`);
        assert.ok(widths.page <= viewport.width);
        await page.keyboard.press('t');
        assert.equal(await page.isVisible('#tracker'), false);
        assert.deepEqual(page.problems, []);
      } finally {
        engine.free(song);
        await page.close();
      }
    });
  }

  test('a seek before the first play, and a reload, continue at that song time exactly', async () => {
    const module = join(vectorDir, 'v303.hvl');  // 46 s
    const whole = await nativeWhole(module);
    const page = await open('test/');
    await dropVectors(page, ['v303.hvl']);
    await page.waitForFunction(() => !document.getElementById('seek-bar').disabled, null, kPoll);
    await setBar(page, 300001);  // no sound yet: the first play begins there
    assert.equal(await text(page, '#elapsed'), '0:06.8');
    assert.equal(await text(page, '#state'), 'paused');
    await page.click('#play');
    const first = (await seekCaptures(page, 300001)).find((c) => c.from === 300001);
    sameCut(first, whole, 'the first play');
    await page.keyboard.press('Space');
    const state = await kept(page, 1, {}, 300001 + 882);  // where the pause left it, a report before
    assert.equal(await text(page, '#state'), 'paused');
    await page.reload();
    await ready(page);
    assert.equal(await text(page, '#state'), 'paused');
    assert.equal(await shownFrames(page), Math.floor(state.frame / 4410) * 4410);
    assert.match(await text(page, '#message'), /^continues at \d:\d\d\.\d, position \d+$/);
    await page.click('#play');
    const resumed = (await seekCaptures(page, state.frame)).find((c) => c.from === state.frame);
    sameCut(resumed, whole, 'after the reload');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('after a seek and a position jump, the next track takes over and its time goes on', async () => {
    const page = await open('test/');
    await dropVectors(page, ['v313.hvl', 'v303.hvl']);  // 26 positions of 3 blocks, then 46 s
    await page.click('#play');
    await page.waitForFunction(() => !document.getElementById('seek-bar').disabled, null, kPoll);
    await setBar(page, 20000);
    await page.waitForTimeout(100);
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.getElementById('source').textContent.startsWith('v303.hvl'), null, { ...kPoll, timeout: 10000 });
    await page.waitForFunction(() => document.getElementById('elapsed').textContent >= '0:00.5', null, { ...kPoll, timeout: 5000 });
    assert.equal(await text(page, '#state'), 'playing');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('Media Session: metadata, and handlers that act', async () => {
    const page = await open('test/', {
      init: () => {
        window.mediaHandlers = {};
        const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
        navigator.mediaSession.setActionHandler = (action, handler) => {
          window.mediaHandlers[action] = handler;
          set(action, handler);
        };
      },
    });
    const actions = await page.evaluate(() => Object.keys(window.mediaHandlers).sort());
    assert.deepEqual(actions, ['nexttrack', 'pause', 'play', 'previoustrack', 'seekbackward', 'seekforward', 'seekto', 'stop']);
    const act = (action, details = {}) => page.evaluate(([a, d]) => window.mediaHandlers[a]({ action: a, ...d }), [action, details]);
    const session = () => page.evaluate(() => ({
      title: navigator.mediaSession.metadata?.title, artist: navigator.mediaSession.metadata?.artist,
      state: navigator.mediaSession.playbackState,
    }));
    assert.deepEqual(await session(), { title: 'Tickwater Lanterns', artist: 'the carried song', state: 'none' });
    await act('play');
    await page.waitForFunction(() => document.getElementById('state').textContent === 'playing', null, kPoll);
    assert.equal((await session()).state, 'playing');
    // seekto goes to the frame of that time, exactly; the seek keys 10 s or the offset asked.
    await page.waitForFunction(() => !document.getElementById('seek-bar').disabled, null, kPoll);
    const [expected] = await Promise.all([nativeFrom(10), act('seekto', { seekTime: 10 })]);
    const landed = (await seekCaptures(page, 441000)).find((c) => c.from === 441000);
    assert.equal(landed?.hash, expected, 'the frames after seekto 10 s');
    // Each shown at once, then followed by the worklet's reports from there (a seek it did not
    // make would leave its reports dropped and the clock standing).
    const keySeek = async (action, details, seconds) => {
      const before = await shownFrames(page);
      await act(action, details);
      const at = await text(page, '#elapsed');
      const target = await shownFrames(page);
      assert.ok(Math.abs(target - (before + seconds * kRate)) < kRate / 2, `${action}: from ${before} to ${target}`);
      await page.waitForFunction((t) => document.getElementById('elapsed').textContent !== t, at, kPoll);
      const after = await shownFrames(page);
      assert.ok(after > target && after < target + kRate, `${action}: the clock goes on at ${after}, not from ${target}`);
    };
    await keySeek('seekforward', {}, 10);
    await keySeek('seekbackward', { seekOffset: 5 }, -5);
    await act('pause');
    assert.equal(await text(page, '#state'), 'paused');
    assert.equal((await session()).state, 'paused');
    await dropVectors(page, ['v313.hvl', 'v338.hvl']);
    await act('nexttrack');
    assert.match(await currentItem(page), /v338\.hvl$/);
    assert.deepEqual(await session(), { title: (await text(page, '#title')), artist: 'v338.hvl', state: 'none' });
    await act('previoustrack');
    assert.match(await currentItem(page), /v313\.hvl$/);
    await act('play');
    await page.waitForFunction(() => document.getElementById('state').textContent === 'playing', null, kPoll);
    await act('stop');
    assert.equal(await text(page, '#state'), 'stopped');
    assert.match(await page.title(), / · tickplay$/);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('installable, and a reload with the network gone still plays', async () => {
    const page = await open('test/');
    const manifest = await page.evaluate(async () => {
      const link = document.querySelector('link[rel="manifest"]');
      const m = await (await fetch(link.href)).json();
      const icons = await Promise.all(m.icons.map(async (i) => (await fetch(new URL(i.src, link.href))).ok));
      return { name: m.name, display: m.display, theme: m.theme_color, icons };
    });
    assert.deepEqual(manifest, { name: 'tickplay', display: 'standalone', theme: '#14161a', icons: [true, true, true, true] });
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null || true, null, kPoll);
    await dropVectors(page, ['v313.hvl']);
    await kept(page, 1);
    await page.context().setOffline(true);
    await page.reload();
    await ready(page);
    assert.match(await currentItem(page), /v313\.hvl$/);
    const [expected] = await Promise.all([nativeTrack('v313.hvl'), page.click('#play')]);
    sameTrack((await captures(page, 1))[0], expected, 'v313.hvl offline');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('opened as a file, the page says it must be served, and how', async () => {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(join(webBuild, 'index.html')).href);
    assert.match(await text(page, '#source'), /must be served.*make serve-web/);
    await page.close();
  });
});

// Every pair of visible elements, neither inside the other, whose boxes overlap by more than a
// pixel each way.
function overlaps() {
  const elements = [...document.querySelectorAll('body *')].filter((e) => {
    const style = getComputedStyle(e);
    return e.getClientRects().length > 0 && style.visibility !== 'hidden' && !['SCRIPT', 'OPTION'].includes(e.tagName);
  });
  const found = [];
  const name = (e) => `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ''}${e.className && typeof e.className === 'string' ? `.${e.className.split(' ')[0]}` : ''} "${e.textContent.trim().slice(0, 20)}"`;
  for (let i = 0; i < elements.length; ++i) {
    for (let j = i + 1; j < elements.length; ++j) {
      const a = elements[i];
      const b = elements[j];
      if (a.contains(b) || b.contains(a)) continue;
      for (const r of a.getClientRects()) {
        for (const s of b.getClientRects()) {
          const w = Math.min(r.right, s.right) - Math.max(r.left, s.left);
          const h = Math.min(r.bottom, s.bottom) - Math.max(r.top, s.top);
          if (w > 1 && h > 1) found.push(`${name(a)} and ${name(b)}`);
        }
      }
    }
  }
  // Nothing wider than the page either.
  if (document.documentElement.scrollWidth > innerWidth) found.push(`the page is ${document.documentElement.scrollWidth} px wide`);
  return [...new Set(found)];
}

describe('layout and accessibility', () => {
  for (const [width, height, shot] of [[320, 640, null], [390, 844, 'page-phone.png'], [1280, 800, 'page-desktop.png']]) {
    test(`at ${width} px no element overlaps another, and axe-core finds no violation`, async () => {
      const page = await open('test/', { viewport: { width, height } });
      await dropVectors(page, ['v301.hvl', 'v313.hvl']);
      await drop(page, [{ name: 'a file that is not a module, with a long name.txt', bytes: Buffer.from('text\n') }]);
      await page.waitForFunction(() => document.querySelectorAll('#playlist li').length === 3, null, kPoll);
      await page.locator('#playlist li .pick').first().click();
      await page.waitForFunction(() => document.getElementById('elapsed').textContent >= '0:01.0', null, { ...kPoll, timeout: 10000 });
      await page.keyboard.press('?');
      await page.keyboard.press('t');
      assert.ok(await page.isVisible('#tracker'));
      assert.ok(await page.isVisible('#seek-bar'));
      await page.waitForFunction(() => document.querySelector('#tracker-rows tr.current th').textContent.trim() !== '', null, kPoll);
      assert.deepEqual(await page.evaluate(overlaps), []);
      if (shot) await page.screenshot({ path: join(webBuild, shot), fullPage: true });
      await page.addScriptTag({ content: axeSource });
      const violations = await page.evaluate(async () => (await window.axe.run(document)).violations.map(
        (v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`));
      assert.deepEqual(violations, []);
      // Every control is reached by the keyboard, each showing where the focus is.
      const controls = await page.locator('button:not([disabled]), select:not([disabled]), input, summary, [tabindex="0"]').count();
      const reached = new Set();
      await page.evaluate(() => document.activeElement.blur());
      for (let i = 0; i < controls; ++i) {
        await page.keyboard.press('Tab');
        const focus = await page.evaluate(() => {
          const e = document.activeElement;
          if (e === document.body) return { id: 'body', visible: true };
          const style = getComputedStyle(e.closest('.button') ?? e);
          return { id: e.outerHTML.slice(0, 80), visible: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0 };
        });
        assert.ok(focus.visible, `no visible focus on ${focus.id}`);
        reached.add(focus.id);
      }
      assert.ok(reached.size >= controls, `${reached.size} of ${controls} controls reached by Tab`);
      await page.keyboard.press('q');
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }
});

// The page in headless Chromium, served from build-web/ on the loopback address. The test
// build of the page (build-web/test/) keeps the first 100 blocks its audio worklet renders;
// those must be the native tickplay-render's, with and without a muted channel and for a
// dropped module. A screenshot of the playing page is left in build-web/page.png.

import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, serve } from './browser.mjs';
import { carriedSong, renderNative, sha256, vectorDir, webBuild } from './support.mjs';

const kTestBlocks = 100;
const kPoll = { polling: 50 };  // ms; a page in the background gets no animation frames to poll on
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

// A page with its console errors and uncaught exceptions collected in page.problems.
async function open(path) {
  const page = await browser.context.newPage();
  page.problems = [];
  page.on('console', (m) => m.type() === 'error' && page.problems.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => page.problems.push(`exception: ${e.message}`));
  await page.goto(server.url + path);
  await page.waitForFunction(() => !document.getElementById('play').disabled, null, kPoll);
  return page;
}

// SHA-256 of the blocks the test worklet kept, once it has posted them; also its timing.
async function capture(page) {
  await page.waitForFunction(() => window.tickplayTestCapture !== undefined, null, { ...kPoll, timeout: 20000 });
  return page.evaluate(async () => {
    const c = window.tickplayTestCapture;
    window.tickplayTestCapture = undefined;
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', c.pcm));
    return { hash: [...digest].map((b) => b.toString(16).padStart(2, '0')).join(''), budget: c.budget };
  });
}

async function nativeHash(args) {
  const r = await renderNative(['--quiet', '--raw', '--blocks', String(kTestBlocks), ...args, '-']);
  assert.equal(r.status, 0, r.stderr);
  return sha256(r.stdout);
}

// Drops a file with these bytes on the page, as a person dragging it from a file manager.
async function drop(page, name, bytes) {
  await page.evaluate(({ name, data }) => {
    const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name);
    const transfer = new DataTransfer();
    transfer.items.add(file);
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, { name, data: Buffer.from(bytes).toString('base64') });
}

describe('the page', () => {
  test('loads, plays the carried song and shows it, with no console error', async () => {
    const page = await open('');
    assert.equal(await page.textContent('#title'), 'Tickwater Lanterns');
    assert.equal(await page.locator('.scope').count(), 8);
    assert.ok((await page.locator('#instruments li').count()) > 0);
    await page.waitForFunction(() => /\d:\d\d\.\d/.test(document.getElementById('total').textContent), null, kPoll);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('elapsed').textContent >= '0:01.5', null, { ...kPoll, timeout: 10000 });
    assert.equal(await page.getAttribute('#play', 'aria-label'), 'pause');
    for (let i = 0; i < 8; ++i) await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.getElementById('position').textContent === '8 / 61', null, kPoll);
    await page.keyboard.press('1');
    assert.ok(await page.locator('.scope').nth(0).evaluate((e) => e.classList.contains('muted')));
    await page.setViewportSize({ width: 900, height: 640 });
    await page.waitForTimeout(800);
    await page.screenshot({ path: join(webBuild, 'page.png') });
    const muted = () => page.locator('.scope').evaluateAll((boxes) => boxes.map((b) => b.classList.contains('muted')));
    await page.locator('.scope').nth(2).dblclick();  // solo: all but channel 3 muted
    assert.deepEqual(await muted(), [true, true, false, true, true, true, true, true]);
    await page.keyboard.press('!');
    assert.deepEqual(await muted(), Array(8).fill(false));
    await page.keyboard.press('Space');
    assert.equal(await page.getAttribute('#play', 'aria-label'), 'play');
    await page.keyboard.press('q');
    await page.waitForFunction(() => document.getElementById('elapsed').textContent === '0:00.0', null, kPoll);
    assert.equal(await page.textContent('#position'), '0 / 61');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('the worklet plays the first 100 blocks exactly as tickplay-render renders them', async () => {
    const page = await open('test/');
    const [expected] = await Promise.all([nativeHash([carriedSong]), page.click('#play')]);
    const got = await capture(page);
    assert.equal(got.hash, expected);
    const share = got.budget.elapsedMs / (got.budget.seconds * 1000);
    console.log(`audio thread: ${got.budget.elapsedMs} ms for ${got.budget.seconds.toFixed(1)} s of sound ` +
                `(${(share * 100).toFixed(2)} % of its time budget, ${got.budget.clock} clock)`);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('a muted channel changes the output as --mute does', async () => {
    const page = await open('test/');
    await page.locator('.scope').nth(4).click();  // channel 5 sounds from the first block on
    assert.ok(await page.locator('.scope').nth(4).evaluate((e) => e.classList.contains('muted')));
    const [expected] = await Promise.all([nativeHash(['--mute', '5', carriedSong]), page.click('#play')]);
    const got = (await capture(page)).hash;
    assert.equal(got, expected);
    assert.notEqual(got, await nativeHash([carriedSong]));
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('a dropped module plays; damaged ones, dropped or chosen, show why they are refused', async () => {
    const page = await open('test/');
    const image = readFileSync(join(vectorDir, 'v303.hvl'));
    await drop(page, 'damaged.hvl', image.subarray(0, 200));
    await page.waitForFunction(() => document.getElementById('message').textContent !== '', null, kPoll);
    assert.match(await page.textContent('#message'), /^damaged\.hvl: truncated/);
    await page.setInputFiles('#file', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a module\n') });
    await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('notes.txt'), null, kPoll);
    assert.equal(await page.textContent('#message'), 'notes.txt: not a module image (no HVL magic)');
    assert.equal(await page.textContent('#title'), 'Tickwater Lanterns');

    await drop(page, 'v303.hvl', image);
    await page.waitForFunction(() => document.getElementById('message').textContent === 'playing v303.hvl', null, kPoll);
    assert.equal(await page.locator('.scope').count(), 4);
    const [expected] = await Promise.all([nativeHash([join(vectorDir, 'v303.hvl')]), page.click('#play')]);
    assert.equal((await capture(page)).hash, expected);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('subsong and loop from the keyboard; without loop the song stops at its end', async () => {
    const page = await open('test/');
    const image = join(vectorDir, 'v310.hvl');  // six subsongs; the whole song lasts 13 blocks
    await drop(page, 'v310.hvl', readFileSync(image));
    await page.waitForFunction(() => document.getElementById('subsong').options.length === 6, null, kPoll);
    await page.evaluate(() => {
      const play = document.getElementById('play');
      window.playLabels = [];
      new MutationObserver(() => window.playLabels.push(play.getAttribute('aria-label'))).observe(play, { attributes: true });
    });
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.playLabels.join() === 'pause,play', null, { ...kPoll, timeout: 5000 });
    assert.equal(await page.textContent('#elapsed'), '0:00.0');
    await page.keyboard.press('l');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.inputValue('#subsong'), '2');
    assert.ok(await page.isChecked('#loop'));
    const [expected] = await Promise.all([nativeHash(['--subsong', '2', image]), page.keyboard.press('Space')]);
    assert.equal((await capture(page)).hash, expected);
    assert.equal(await page.getAttribute('#play', 'aria-label'), 'pause');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('save as WAV downloads what tickplay-render writes', async () => {
    const page = await open('');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
    assert.equal(download.suggestedFilename(), 'song.wav');
    const saved = readFileSync(await download.path());
    const native = await renderNative(['--quiet', carriedSong, '-']);
    assert.equal(native.status, 0, native.stderr);
    assert.equal(saved.length, native.stdout.length);
    assert.ok(saved.equals(native.stdout), 'the saved WAV differs from tickplay-render\'s');
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});

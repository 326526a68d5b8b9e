// One map of keys for the console and the page: where the page has an action the console player
// has too, every key the player's table (cli/keys.cpp, written by make web as
// build-web/player-keys.js) gives that action does it on the page as well. The page may add keys
// of its own (a second key for an action, keys for what only the page does).

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { test } from 'node:test';

import { keyEntry } from '../keys.js';
import { webBuild } from './support.mjs';

const player = await import(pathToFileURL(join(webBuild, 'player-keys.js')).href);

// The page's action (and argument) for each of the player's actions the page has.
const kSameAction = {
  'pause': ['togglePlay'],
  'stop': ['stop'],
  'previous-position': ['stepPosition', -1],
  'next-position': ['stepPosition', 1],
  'previous-subsong': ['stepSubsong', -1],
  'next-subsong': ['stepSubsong', 1],
  'previous-track': ['stepTrack', -1],
  'next-track': ['stepTrack', 1],
  'seek-back': ['seekBy', -player.SEEK_SECONDS],
  'seek-forward': ['seekBy', player.SEEK_SECONDS],
  'loop': ['toggleLoop'],
  'mute': ['toggleMuteKey'],
  'unmute-all': ['unmuteAll'],
  'tracker-view': ['toggleTracker'],
  'keys': ['toggleKeys'],
};

test("every key of the player's table does the same on the page, where the page has that action", () => {
  let shared = 0;
  for (const [key, action] of Object.entries(player.KEY_ACTIONS)) {
    const same = kSameAction[action];
    if (same === undefined) continue;  // an action of the console alone (gain, instruments, ...)
    const entry = keyEntry(key);
    assert.ok(entry, `the page has no key ${JSON.stringify(key)} (${action} in the player)`);
    assert.equal(entry.action, same[0], `key ${JSON.stringify(key)}: ${action} in the player`);
    if (same.length > 1) assert.equal(entry.arg, same[1], `key ${JSON.stringify(key)}: ${action} in the player`);
    ++shared;
  }
  assert.ok(shared >= 20, `only ${shared} keys shared`);
});

test('positions count from 1 on both', () => {
  assert.equal(player.FIRST_POSITION, 1);
});

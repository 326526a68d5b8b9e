// The page's keys, in one table: the page's key handler and its "Keys" list are both made from
// it. Where the console player (tickplay; its table is cli/keys.cpp) has the same action, its
// keys do it here too: web/test/keys.test.mjs holds this table to the player's.
//
// Each entry: the keys (KeyboardEvent.key values; "Shift+" in front of a key that names no
// character, such as an arrow, for it pressed with Shift), how the list shows them, what they
// do, and the name of the page's action they call (app.js binds the names; `arg` is passed to it).

export const kKeys = [
  { keys: [' ', 'p'], shown: 'space, p', does: 'play / pause', action: 'togglePlay' },
  { keys: ['q', 'Escape'], shown: 'q, Esc', does: 'stop', action: 'stop' },
  { keys: ['ArrowLeft'], shown: '←', does: 'previous position', action: 'stepPosition', arg: -1 },
  { keys: ['ArrowRight'], shown: '→', does: 'next position', action: 'stepPosition', arg: 1 },
  { keys: [',', '[', 'Shift+ArrowLeft'], shown: ', [ Shift+←', does: 'back 10 s', action: 'seekBy', arg: -10 },
  { keys: ['.', ']', 'Shift+ArrowRight'], shown: '. ] Shift+→', does: 'forward 10 s', action: 'seekBy', arg: 10 },
  { keys: ['ArrowUp'], shown: '↑', does: 'previous subsong', action: 'stepSubsong', arg: -1 },
  { keys: ['ArrowDown'], shown: '↓', does: 'next subsong', action: 'stepSubsong', arg: 1 },
  { keys: ['b', 'PageUp', '<'], shown: 'b, PgUp, <', does: 'previous track', action: 'stepTrack', arg: -1 },
  { keys: ['n', 'PageDown', '>'], shown: 'n, PgDn, >', does: 'next track', action: 'stepTrack', arg: 1 },
  { keys: ['l'], shown: 'l', does: 'loop the track on / off', action: 'toggleLoop' },
  { keys: ['s'], shown: 's', does: 'shuffle on / off', action: 'toggleShuffle' },
  { keys: ['r'], shown: 'r', does: 'repeat the list on / off', action: 'toggleRepeat' },
  { keys: ['t'], shown: 't', does: 'show / hide the tracker view', action: 'toggleTracker' },
  { keys: ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'], shown: '1…9, 0', does: 'mute / unmute channel 1…10', action: 'toggleMuteKey' },
  { keys: ['!'], shown: '!', does: 'unmute every channel', action: 'unmuteAll' },
  { keys: ['?'], shown: '?', does: 'show / hide this list', action: 'toggleKeys' },
];

// Pointer and focus actions the list also names (no key of their own).
export const kOtherControls = [
  { shown: 'click a channel', does: 'mute / unmute it' },
  { shown: 'double-click a channel, Shift+Enter', does: 'solo it (again: unmute all)' },
  { shown: 'click or drag the seek bar', does: 'go to that time (on the bar: ← → 10 s, Home the start)' },
  { shown: 'Enter', does: 'the focused control' },
];

// The name kKeys gives a key event: its key, with "Shift+" in front when Shift is held on a key
// that names no character (Shift with a character key is already another character, "<" or "!").
export function keyName(event) {
  return event.shiftKey && event.key.length > 1 ? `Shift+${event.key}` : event.key;
}

// The entry for a key name, or undefined.
export function keyEntry(name) {
  return kKeys.find((entry) => entry.keys.includes(name));
}

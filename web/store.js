// The playlist kept across reloads in IndexedDB: every track with its module image (the user's
// own files: nothing else holds them once the page is reloaded), and the list's state (order,
// current track and its position, shuffle, repeat). Every call fails soft: without IndexedDB
// (a private window that refuses it) the list simply is not kept.

const kDatabase = 'tickplay';
const kVersion = 1;
const kTracks = 'tracks';  // { id, name, image (ArrayBuffer, or null when refused), reason, title, frames }
const kState = 'state';    // one record under kStateKey

const kStateKey = 'playlist';

let opening = null;

function open() {
  opening ??= new Promise((resolve, reject) => {
    const request = indexedDB.open(kDatabase, kVersion);
    request.onupgradeneeded = () => {
      request.result.createObjectStore(kTracks, { keyPath: 'id' });
      request.result.createObjectStore(kState);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  return opening;
}

function done(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error);
  });
}

// The kept list: { tracks: [...], state } (state null when nothing was kept).
export async function loadList() {
  try {
    const db = await open();
    const transaction = db.transaction([kTracks, kState], 'readonly');
    const tracks = transaction.objectStore(kTracks).getAll();
    const state = transaction.objectStore(kState).get(kStateKey);
    await done(transaction);
    return { tracks: tracks.result, state: state.result ?? null };
  } catch {
    return { tracks: [], state: null };
  }
}

export async function putTracks(tracks) {
  try {
    const db = await open();
    const transaction = db.transaction(kTracks, 'readwrite');
    for (const track of tracks) transaction.objectStore(kTracks).put(track);
    await done(transaction);
  } catch {
    // not kept
  }
}

export async function deleteTrack(id) {
  try {
    const db = await open();
    const transaction = db.transaction(kTracks, 'readwrite');
    transaction.objectStore(kTracks).delete(id);
    await done(transaction);
  } catch {
    // not kept
  }
}

export async function putState(state) {
  try {
    const db = await open();
    const transaction = db.transaction(kState, 'readwrite');
    transaction.objectStore(kState).put(state, kStateKey);
    await done(transaction);
  } catch {
    // not kept
  }
}

export async function clearList() {
  try {
    const db = await open();
    const transaction = db.transaction([kTracks, kState], 'readwrite');
    transaction.objectStore(kTracks).clear();
    transaction.objectStore(kState).clear();
    await done(transaction);
  } catch {
    // not kept
  }
}

// The page's service worker: it keeps a copy of the page's own files, so that the page loads and
// plays with the network gone (the modules are the user's, kept by the page in IndexedDB). The
// build writes the version below from the files' contents, so a new build brings a new copy:
// the copy is served first, and replaced when a changed service worker is installed.

const kVersion = 'unbuilt';  // replaced by the build (web/stamp_sw.cmake)
const kCache = `tickplay-${kVersion}`;
const kFiles = [
  './', 'index.html', 'style.css', 'app.js', 'engine.js', 'keys.js', 'store.js', 'worklet.js', 'engine-worker.js',
  'wav.js', 'tickplay.wasm', 'manifest.webmanifest', 'icon.svg', 'icon-192.png', 'icon-512.png',
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('tickplay-') && name !== kCache) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// The page's files from the copy; anything else (and a file missing from it) from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    const kept = await cache.match(request, { ignoreSearch: true });
    return kept ?? fetch(request);
  })());
});

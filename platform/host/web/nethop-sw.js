// Nethop's service worker: the page's files cached when it installs, under a name holding
// a hash of them (scripts/web-build.sh writes it in), and served from that cache, so the
// page plays offline. A build with other files brings a worker with another name: it
// caches the new files beside the old ones, takes over, and deletes the old cache, so the
// files of two builds are never mixed.
'use strict';
const CACHE = 'nethop-@FILES_HASH@';
const FILES = ['./', 'index.html', 'nethop-page.js', 'nethop.js', 'nethop.wasm', 'manifest.webmanifest',
               'icon-192.png', 'icon-512.png', 'icon-maskable-512.png'];

self.addEventListener('install', event => {
  event.waitUntil(caches.open(CACHE)
    .then(cache => cache.addAll(FILES.map(file => new Request(file, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
  event.waitUntil(caches.keys()
    .then(names => Promise.all(names.filter(n => n.startsWith('nethop-') && n !== CACHE).map(n => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The page's own files from the cache (whatever the address's query); anything else, such
// as a session script, from the network.
self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  event.respondWith(caches.open(CACHE)
    .then(cache => cache.match(request, { ignoreSearch: true }))
    .then(hit => hit || fetch(request)));
});

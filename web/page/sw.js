'use strict';
// The page's service worker (make web writes the version and the file list into it). It keeps
// exactly one build of the page in a cache of its own and answers the page's files from there, so
// the game starts without a network. Everything else (the info document, the promotion pictures)
// goes to the network as if the worker were not there.
//
// A new build is fetched whole while the old one goes on, each file checked against its SHA-256
// below (a server that changed in the middle fails the install, which the browser tries again
// later). It takes over only when no window runs the old one, or when the page asks at a start
// before its game runs and it is the only window; then the old build's cache is deleted.
const VERSION = '@VERSION@';
const FILES = @FILES@;
const PREFIX = 'usagi-';
const CACHE = PREFIX + VERSION;
const NAMES = new Set(FILES.map((f) => f[0]));
// Names with their content's hash in them may come from the browser's cache; the others are asked
// of the server again.
const HASHED = /\.[0-9a-f]{16}\.[a-z]+$/;

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    try {
      for (const [name, sha256] of FILES) {
        const response = await fetch(new Request(name, {cache: HASHED.test(name) ? 'default' : 'no-cache'}));
        if (!response.ok) throw new Error(name + ': HTTP ' + response.status);
        const body = await response.arrayBuffer();
        if (hex(await crypto.subtle.digest('SHA-256', body)) !== sha256) {
          throw new Error(name + ' is not the one of build ' + VERSION);
        }
        const headers = {'Content-Type': response.headers.get('Content-Type') || 'application/octet-stream'};
        await cache.put(name, new Response(body, {headers}));
      }
    } catch (e) {
      await caches.delete(CACHE);
      throw e;
    }
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const key of await caches.keys()) {
      if (key.startsWith(PREFIX) && key !== CACHE) await caches.delete(key);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('message', (event) => {
  if (!event.data || event.data.usagi !== 'take-over' || !event.source) return;
  event.waitUntil((async () => {
    const windows = await self.clients.matchAll({type: 'window', includeUncontrolled: true});
    const others = windows.filter((w) => w.id !== event.source.id).length;
    event.source.postMessage({usagi: others ? 'staying' : 'taking-over', version: VERSION, others});
    if (!others) await self.skipWaiting();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  let name = url.pathname.slice(scope.pathname.length);
  if (request.mode === 'navigate' && name === '') name = 'index.html';
  // The page's own files never carry a query; an address with options is only ever the page.
  if (url.search && !(request.mode === 'navigate' && name === 'index.html')) return;
  if (!NAMES.has(name) || name === 'sw.js') return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    return (await cache.match(name)) || fetch(request);
  })());
});

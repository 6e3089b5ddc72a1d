// The service worker: keeps one build of the page for visits without a network and brings a
// newer build in without disturbing a game.
//
// Every build has its own cache, named by its version (scripts/web.sh writes the version and
// the build's files over the line below, so a new build is a new worker). Installing fetches
// what the cache does not hold yet (on a first visit the page has already put its downloads
// there, so nothing is fetched twice); the new worker then waits until the page asks it to take
// over, which the page does at its start, before the game runs. Taking over drops older
// builds' caches. The build's files are served from the cache (the page whatever its query);
// anything else goes to the network as usual.
'use strict';

const BUILD = {"version": "unversioned", "files": [], "late": []};  // written by scripts/web.sh

const CACHE = 'kubelo-' + BUILD.version;
const scope = self.registration.scope;
const FILES = new Set([...BUILD.files, ...BUILD.late].map((name) => new URL(name, scope).href));
const PAGE = new URL('index.html', scope).href;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    for (const url of FILES) {
      if (await cache.match(url)) continue;
      // Checked with the server, never an older copy from the browser's own HTTP cache.
      const response = await fetch(url, {cache: 'no-cache'});
      if (!response.ok) throw new Error(url + ': ' + response.status);
      await cache.put(url, response);
    }
  })());
});

self.addEventListener('message', (event) => {
  if (event.data === 'take-over') self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('kubelo-') && name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  url.search = '';
  url.hash = '';
  let key = url.href;
  if (request.mode === 'navigate' && (key === scope || key === PAGE)) key = PAGE;
  if (!FILES.has(key)) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const kept = await cache.match(key);
    if (kept) return kept;
    const response = await fetch(request);
    if (response.ok && response.status === 200) cache.put(key, response.clone()).catch(() => {});
    return response;
  })());
});

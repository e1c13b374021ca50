// The pages' service worker: after one visit both pages work with the network off. It keeps
// the site's files in a cache named by the build (tools/build-web.sh writes the version and
// the list of files in), so a new build is a new worker, installed on the next visit, and
// the old cache goes when it takes over. Requests go to the network first, so a page online
// is always the server's; what the network does not answer comes from the cache, where
// modules that were fetched (a link's ?module=) are kept too.
'use strict';

const kCache = 'korvai-@VERSION@';
const kFiles = [
  './',
  // @FILES@ (the build lists the site's files here)
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles))
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
      .then((names) => Promise.all(names.filter((name) => name.startsWith('korvai-') &&
                                                          name !== kCache)
          .map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

async function answer(request) {
  const cache = await caches.open(kCache);
  try {
    const response = await fetch(request);
    if (response.ok && new URL(request.url).origin === location.origin) {
      await cache.put(request, response.clone());
    }
    return response;
  } catch (error) {
    // A page's own query (?sound=, ?module=) does not make it another page.
    const kept = await cache.match(request, { ignoreSearch: request.mode === 'navigate' });
    if (kept) return kept;
    throw error;
  }
}

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(answer(event.request));
});

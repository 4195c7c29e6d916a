// The MIRAL page's service worker: shared memory on any static host.
//
// The show's threads share one memory, which a browser allows only on a cross-origin
// isolated page: one served with Cross-Origin-Opener-Policy: same-origin and
// Cross-Origin-Embedder-Policy: require-corp. Most static hosts send neither, so this
// worker answers the page's requests for its own files itself, with the files as the host
// sent them plus those headers. The page installs it when it finds itself without
// shared memory and then loads once more, through it (miral-page.js). Nothing is cached
// here: every request still goes to the host.
'use strict';

// Answers without a body: a Response with these statuses must not have one.
const NULL_BODY_STATUSES = [101, 204, 205, 304];

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  // Only the page's own files; and a request that may only be answered from the cache
  // cannot be fetched from a worker unless it is same-origin.
  if (new URL(request.url).origin !== self.location.origin) return;
  if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;
  event.respondWith(fetch(request).then((response) => {
    if (response.type === 'opaque' || response.type === 'opaqueredirect') return response;
    const headers = new Headers(response.headers);
    headers.set('Cross-Origin-Opener-Policy', 'same-origin');
    headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
    headers.set('Cross-Origin-Resource-Policy', 'same-origin');
    return new Response(NULL_BODY_STATUSES.includes(response.status) ? null : response.body, {
      status: response.status,
      statusText: response.statusText,
      headers: headers,
    });
  }));
});

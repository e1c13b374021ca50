// A static file server for the web site, on localhost only. Run as
//   node tools/web-server.js DIR [PORT]
// or require it: serve(dir, port, mounts, options) resolves to the listening server; mounts
// maps URL prefixes such as '/modules/' to further folders. Pages are served cross-origin
// isolated (the two headers below), so the machine's worker and the sound output can share
// their ring of frames (SharedArrayBuffer); options.isolated false leaves the headers out,
// as a host that cannot send them would, and the pages fall back to messages.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

const kIsolation = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
};

function serve(dir, port = 0, mounts = {}, { isolated = true } = {}) {
  const server = http.createServer((request, response) => {
    let urlPath = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    let root = path.resolve(dir);
    for (const [prefix, folder] of Object.entries(mounts)) {
      if (urlPath.startsWith(prefix)) {
        root = path.resolve(folder);
        urlPath = `/${urlPath.slice(prefix.length)}`;
      }
    }
    const file = path.join(root, urlPath.endsWith('/') ? `${urlPath}index.html` : urlPath);
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      const type = kTypes[path.extname(file)] || 'application/octet-stream';
      response.writeHead(200, {
        'Content-Type': type,
        'Cache-Control': 'no-cache',
        ...(isolated ? kIsolation : {}),
      }).end(data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

module.exports = { serve };

if (require.main === module) {
  const dir = process.argv[2];
  const port = Number(process.argv[3] || 8080);
  if (!dir || !fs.existsSync(path.join(dir, 'index.html'))) {
    console.error('usage: node tools/web-server.js SITE_DIR [PORT] (build the site with tools/build-web.sh)');
    process.exit(2);
  }
  serve(dir, port).then(
      (server) => console.log(`korvai: serving ${dir} at http://127.0.0.1:${server.address().port}/`),
      (error) => {
        console.error(`korvai: cannot serve on port ${port}: ${error.message}`);
        process.exit(1);
      });
}

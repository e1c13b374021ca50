// The pages' speed against native, each ratio measured in one run: the show's unpaced
// virtual clock to its last frame (index.html?frames=N against korvai --headless, which runs
// the same clock unpaced) and a module's WAV render (the player's worker against
// korvai-play --wav --sound gus, the heavier card), with the SIMD build and the plain one.
// A ratio of 1 is native speed.
//
//   NODE_PATH=$(tools/web-npm.sh) node tests/web/speed.js [MODULE]
//
// Takes the site, the native programs and the browser as tests/web/web_test.js does.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { serve } = require('../../tools/web-server.js');

const root = path.resolve(__dirname, '../..');
const site = process.env.KORVAI_SITE || path.join(root, 'build-web/site');
const nativeDir = process.env.KORVAI_NATIVE_DIR || path.join(root, 'build/src');
// The show's own song by default: long enough (almost three minutes) that a process's start
// is lost in the render's time.
const moduleFile = process.argv[2] || path.join(nativeDir, '..', 'data', 'korvai.s3m');

// Seconds a native command takes, the best of `runs`.
function nativeSeconds(program, args, runs = 3) {
  let best = Infinity;
  for (let i = 0; i < runs; ++i) {
    const started = process.hrtime.bigint();
    execFileSync(path.join(nativeDir, program), args, { stdio: 'ignore' });
    best = Math.min(best, Number(process.hrtime.bigint() - started) / 1e9);
  }
  return best;
}

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvai-speed-'));
  const server = await serve(site, 0, { '/modules/': path.dirname(moduleFile) });
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await puppeteer.launch({
    executablePath: process.env.KORVAI_CHROMIUM || '/usr/bin/chromium',
    headless: true, args: ['--no-sandbox'] });
  try {
    const framesDir = path.join(scratch, 'frames');
    execFileSync(path.join(nativeDir, 'korvai'),
                 ['--headless', '--sound', 'sb16', '--frames', framesDir], { stdio: 'ignore' });
    const last = fs.readdirSync(framesDir).length - 1;
    fs.rmSync(framesDir, { recursive: true });
    const name = path.basename(moduleFile);
    const rows = [];
    for (const build of ['simd', 'plain']) {
      const plain = build === 'plain' ? '&wasm=plain' : '';
      const page = await browser.newPage();
      await page.setBypassServiceWorker(true);
      await page.goto(`${base}/index.html?frames=${last}&sound=sb16${plain}`);
      await page.waitForFunction(() => document.title.startsWith('korvai: frame'),
                                 { timeout: 600000 });
      const showMs = await page.evaluate(() => korvaiShow.runMs);
      const showNative = nativeSeconds('korvai', ['--headless', '--sound', 'sb16']);
      await page.goto(`${base}/play.html?module=modules/${encodeURIComponent(name)}&wav&sound=gus${plain}`);
      await page.waitForFunction(() => document.title === 'korvai-play: wav ready',
                                 { timeout: 600000 });
      const renderMs = await page.evaluate(() => korvaiPlay.renderMs);
      const wavNative = nativeSeconds('korvai-play',
                                      ['--wav', '-', '--sound', 'gus', moduleFile]);
      await page.close();
      rows.push(`${build}: the show's ${last} frames unpaced ${(showMs / 1000).toFixed(2)} s, native ` +
                `${showNative.toFixed(2)} s, ${(showNative / (showMs / 1000)).toFixed(2)} of native; ` +
                `${name} to WAV ${(renderMs / 1000).toFixed(2)} s, native ${wavNative.toFixed(2)} s, ` +
                `${(wavNative / (renderMs / 1000)).toFixed(2)} of native`);
    }
    for (const row of rows) console.log(row);
    for (const dir of ['', 'simd/']) {
      console.log(`${dir || 'plain '}korvai.wasm: ${fs.statSync(path.join(site, dir, 'korvai.wasm')).size} bytes`);
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

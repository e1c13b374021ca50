// The pages' speed against native, each ratio measured in one run: the show's unpaced
// virtual clock to its last frame (index.html?frames=N against korvai --headless, which runs
// the same clock unpaced) and a module's WAV render (the player's worker against
// korvai-play --wav FILE --sound gus, the heavier card, both making the file; native's time
// writing to nowhere is shown beside), with the SIMD build and the plain one.
// A ratio of 1 is native speed. Each figure is the best of its rounds (KORVAI_SPEED_ROUNDS, 3
// by default), the page's and native's runs taking turns, so a busy moment of the machine
// decides none of them.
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
const rounds = Number(process.env.KORVAI_SPEED_ROUNDS) || 3;

// Seconds a native command takes.
function nativeSeconds(program, args) {
  const started = process.hrtime.bigint();
  execFileSync(path.join(nativeDir, program), args, { stdio: 'ignore' });
  return Number(process.hrtime.bigint() - started) / 1e9;
}

// Seconds the page takes: it loads `url` and, once `done` holds, says how many milliseconds
// its work took (`elapsed`).
async function pageSeconds(browser, url, done, elapsed) {
  const page = await browser.newPage();
  try {
    await page.setBypassServiceWorker(true);
    await page.goto(url);
    await page.waitForFunction(done, { timeout: 600000 });
    return (await page.evaluate(elapsed)) / 1000;
  } finally {
    await page.close();
  }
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
    const nativeWav = path.join(scratch, 'native.wav');
    const builds = { simd: '', plain: '&wasm=plain' };
    const best = {};
    const keep = (key, seconds) => { best[key] = Math.min(best[key] ?? Infinity, seconds); };
    for (let round = 0; round < rounds; ++round) {
      for (const [build, plain] of Object.entries(builds)) {
        keep(`${build} show`, await pageSeconds(
          browser, `${base}/index.html?frames=${last}&sound=sb16${plain}`,
          () => document.title.startsWith('korvai: frame'), () => korvaiShow.runMs));
        keep('native show', nativeSeconds('korvai', ['--headless', '--sound', 'sb16']));
        keep(`${build} wav`, await pageSeconds(
          browser,
          `${base}/play.html?module=modules/${encodeURIComponent(name)}&wav&sound=gus${plain}`,
          () => document.title === 'korvai-play: wav ready', () => korvaiPlay.renderMs));
        // The same work as the page's: the WAV made as a file (the page's is in memory).
        keep('native wav', nativeSeconds('korvai-play',
                                         ['--wav', nativeWav, '--force', '--sound', 'gus', moduleFile]));
        keep('native wav discarded', nativeSeconds('korvai-play',
                                                   ['--wav', '-', '--sound', 'gus', moduleFile]));
      }
    }
    const rows = Object.keys(builds).map((build) => {
      const show = best[`${build} show`];
      const wav = best[`${build} wav`];
      return `${build}: the show's ${last} frames unpaced ${show.toFixed(2)} s, native ` +
             `${best['native show'].toFixed(2)} s, ${(best['native show'] / show).toFixed(2)} of ` +
             `native; ${name} to WAV ${wav.toFixed(2)} s, native ${best['native wav'].toFixed(2)} s ` +
             `(${best['native wav discarded'].toFixed(2)} s writing to nowhere), ` +
             `${(best['native wav'] / wav).toFixed(2)} of native`;
    });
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

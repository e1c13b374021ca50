// The web pages in Debian's chromium, driven by puppeteer-core, against the native build:
// frames of the show, the player's WAV, the live show's clock, refused input.
// Run by tools/test-web.sh, which builds the site and the native programs first.
'use strict';

const assert = require('node:assert');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test, before, after } = require('node:test');
const { promisify } = require('node:util');
const puppeteer = require('puppeteer-core');
const { serve } = require('../../tools/web-server.js');

const run = promisify(execFile);
const root = path.resolve(__dirname, '../..');
const site = process.env.KORVAI_SITE || path.join(root, 'build-web/site');
const nativeDir = process.env.KORVAI_NATIVE_DIR || path.join(root, 'build/src');
const chromium = process.env.KORVAI_CHROMIUM || '/usr/bin/chromium';
const kCards = ['sb16', 'gus'];
// Modules that nobody here wrote, from the real-module cache the native tests fill.
const moduleCache = process.env.KORVAI_MODULE_CACHE || path.join(root, 'build/module-cache/modules');
// Frames inside the title box, the picture warp, the landscape, the wobbling picture; the
// last screen (the end text) is added from the native run.
const kFramePoints = [700, 2800, 6650, 9800];

let browser;
let server;
let baseUrl;
let scratch;
const nativeFrames = {}; // card -> promise of the folder of native frames
const nativeRuns = [];

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvai-web-'));
  // The native runs go on beside the browser's.
  for (const card of kCards) {
    const frames = path.join(scratch, `frames-${card}`);
    const running = run(path.join(nativeDir, 'korvai'),
                        ['--headless', '--sound', card, '--frames', frames], { maxBuffer: 1 << 24 });
    nativeRuns.push(running);
    nativeFrames[card] = running.then(() => frames);
    nativeFrames[card].catch(() => {});
  }
  server = await serve(site, 0, { '/modules/': moduleCache, '/scratch/': scratch });
  baseUrl = `http://127.0.0.1:${server.address().port}`;
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
});

after(async () => {
  for (const running of nativeRuns) {
    running.child.kill();
    await running.catch(() => {});
  }
  if (browser) await browser.close();
  if (server) server.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

async function openPage(url, title, timeoutMs = 180000) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${baseUrl}/${url}`);
  try {
    await page.waitForFunction((prefix) => document.title.startsWith(prefix),
        { timeout: timeoutMs }, title);
  } catch (error) {
    throw new Error(`${url}: no title "${title}" (title "${await page.title()}", ` +
                    `page errors: ${errors.join('; ') || 'none'})`);
  }
  return page;
}

// The canvas #screen as RGB bytes at its own resolution.
async function canvasRgb(page) {
  const { width, height, base64 } = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array((rgba.length / 4) * 3);
    for (let i = 0, o = 0; i < rgba.length; i += 4, o += 3) {
      rgb[o] = rgba[i];
      rgb[o + 1] = rgba[i + 1];
      rgb[o + 2] = rgba[i + 2];
    }
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    }
    return { width: canvas.width, height: canvas.height, base64: btoa(text) };
  });
  return { width, height, rgb: Buffer.from(base64, 'base64') };
}

// A PNG of the native run as RGB bytes, through ffmpeg.
async function pngRgb(file) {
  const { stdout } = await run('ffmpeg', ['-loglevel', 'error', '-i', file, '-f', 'rawvideo',
                                          '-pix_fmt', 'rgb24', '-'],
                               { encoding: 'buffer', maxBuffer: 1 << 24 });
  return stdout;
}

async function webFrame(card, frame) {
  const page = await openPage(`index.html?frames=${frame}&sound=${card}`, 'korvai: frame');
  assert.strictEqual(await page.title(), `korvai: frame ${frame}`);
  const picture = await canvasRgb(page);
  await page.close();
  return { frame, ...picture };
}

for (const card of kCards) {
  test(`show frames equal native korvai --headless --frames on ${card}`, async () => {
    const webFrames = [];
    for (const frame of kFramePoints) webFrames.push(await webFrame(card, frame));
    const frames = await nativeFrames[card];
    webFrames.push(await webFrame(card, fs.readdirSync(frames).length - 1));
    for (const web of webFrames) {
      const name = `${String(web.frame).padStart(6, '0')}.png`;
      const native = await pngRgb(path.join(frames, name));
      assert.ok(web.rgb.equals(native),
                `frame ${web.frame} on ${card} (${web.width}x${web.height}) differs from native`);
    }
  });
}

const kWavModule = 'tecnoballz-data--high-score.mod';

async function linkBytes(page, selector) {
  const base64 = await page.evaluate(async (query) => {
    const response = await fetch(document.querySelector(query).href);
    const bytes = new Uint8Array(await response.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }, selector);
  return Buffer.from(base64, 'base64');
}

for (const card of kCards) {
  test(`Save as WAV equals native korvai-play --wav on ${card}`, async (t) => {
    const module = path.join(moduleCache, kWavModule);
    if (!fs.existsSync(module)) {
      t.skip(`no ${kWavModule} in ${moduleCache} (tests/real/fetch_modules.sh fills it)`);
      return;
    }
    const native = path.join(scratch, `native-${card}.wav`);
    await run(path.join(nativeDir, 'korvai-play'), ['--wav', native, '--sound', card, module]);
    const page = await openPage(`play.html?module=modules/${kWavModule}&wav&sound=${card}`,
                                'korvai-play: wav ready');
    const web = await linkBytes(page, '#wav');
    await page.close();
    assert.ok(web.equals(fs.readFileSync(native)), `the page's WAV on ${card} differs from native`);
  });
}

test('a file that is not a module gets the command line\'s error on the page', async () => {
  const notModule = path.join(scratch, 'notes.txt');
  fs.writeFileSync(notModule, 'these are not the notes of a song\n');
  const { stderr } = await run(path.join(nativeDir, 'korvai-play'), ['--info', notModule])
      .catch((error) => error);
  const page = await openPage('play.html?module=scratch/notes.txt&wav', 'korvai-play: error');
  const shown = await page.$eval('#message', (element) => element.textContent);
  await page.close();
  const reason = stderr.trim().replace(notModule, '/modules/notes.txt');
  assert.ok(reason.length > 0);
  assert.ok(shown.includes(reason.slice(reason.indexOf('('))),
            `the page says "${shown.trim()}", the command line "${reason}"`);
});

test('the live show plays ten seconds with sound on the output\'s clock', async () => {
  const page = await browser.newPage();
  await page.goto(`${baseUrl}/index.html?sound=sb16`);
  await page.waitForSelector('#start:not([disabled])');
  await page.click('#start');
  await page.waitForFunction(() => korvaiShow.frame >= 0, { timeout: 30000 });
  const sample = () => page.evaluate(() => ({
    wallMs: performance.now(),
    machineSeconds: korvaiShow.machineSeconds(),
    state: korvaiShow.audio && korvaiShow.audio.context.state,
    underruns: korvaiShow.audio ? korvaiShow.audio.underruns : -1,
    firstFrameMs: korvaiShow.firstFrameMs,
  }));
  const first = await sample();
  const startupUnderruns = first.underruns;
  await new Promise((resolve) => setTimeout(resolve, 10000));
  const last = await sample();
  await page.close();
  const ratio = (last.machineSeconds - first.machineSeconds) / ((last.wallMs - first.wallMs) / 1000);
  console.log(`live show: first frame ${first.firstFrameMs.toFixed(0)} ms after the click, ` +
              `machine time at ${ratio.toFixed(4)} of real time, ` +
              `${last.underruns - startupUnderruns} underruns (${startupUnderruns} starting up)`);
  assert.strictEqual(last.state, 'running');
  assert.ok(Math.abs(ratio - 1) < 0.02, `machine time ran at ${ratio} of real time`);
  assert.strictEqual(last.underruns - startupUnderruns, 0);
});

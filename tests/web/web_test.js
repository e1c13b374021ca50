// The web pages in Debian's chromium, driven by puppeteer-core, against the native build:
// frames of the show, the player's WAV, live play and pause, the live show's clock under
// load and its Escape, refused input and failures said on the page.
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
const kCards = ['sb16', 'gus', 'none'];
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
  } catch {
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

function moduleOrSkip(t) {
  const module = path.join(moduleCache, kWavModule);
  if (fs.existsSync(module)) return module;
  t.skip(`no ${kWavModule} in ${moduleCache} (tests/real/fetch_modules.sh fills it)`);
  return null;
}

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

for (const card of ['sb16', 'gus']) {
  test(`Save as WAV equals native korvai-play --wav on ${card}`, async (t) => {
    const module = moduleOrSkip(t);
    if (!module) return;
    const native = path.join(scratch, `native-${card}.wav`);
    await run(path.join(nativeDir, 'korvai-play'), ['--wav', native, '--sound', card, module]);
    const page = await openPage(`play.html?module=modules/${kWavModule}&wav&sound=${card}`,
                                'korvai-play: wav ready');
    const web = await linkBytes(page, '#wav');
    await page.close();
    assert.ok(web.equals(fs.readFileSync(native)), `the page's WAV on ${card} differs from native`);
  });
}

test('Save as WAV with channels unticked equals native korvai-play --wav --mute', async (t) => {
  const module = moduleOrSkip(t);
  if (!module) return;
  const native = path.join(scratch, 'native-muted.wav');
  await run(path.join(nativeDir, 'korvai-play'),
            ['--wav', native, '--sound', 'sb16', '--mute', '1,3', module]);
  const page = await openPage(`play.html?module=modules/${kWavModule}&sound=sb16`,
                              `korvai-play: ${kWavModule}`);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'deny' });
  for (const channel of [1, 3]) await page.click(`#mutes input[data-channel="${channel}"]`);
  await page.click('#save');
  await page.waitForFunction(() => document.title === 'korvai-play: wav ready',
                             { timeout: 180000 });
  const web = await linkBytes(page, '#wav');
  await page.close();
  assert.ok(web.equals(fs.readFileSync(native)), 'the page\'s muted WAV differs from native');
});

// What the page says when a module cannot be had, against what the command line says.
test('a module the page cannot load is refused with the command line\'s words', async (t) => {
  const module = moduleOrSkip(t);
  if (!module) return;
  fs.writeFileSync(path.join(scratch, 'notes.txt'), 'these are not the notes of a song\n');
  const whole = fs.readFileSync(module);
  fs.writeFileSync(path.join(scratch, 'cut.mod'), whole.subarray(0, whole.length >> 1));
  const playNative = async (args) => {
    const { stderr } = await run(path.join(nativeDir, 'korvai-play'), args, { cwd: scratch })
        .catch((error) => error);
    return stderr.trim();
  };
  // Another site that does not let other pages read its files.
  const other = await serve(scratch, 0);
  const otherUrl = `http://127.0.0.1:${other.address().port}/notes.txt`;
  const cases = [
    { what: 'not a module', url: 'scratch/notes.txt',
      says: await playNative(['--info', 'notes.txt']) },
    { what: 'truncated', url: 'scratch/cut.mod',
      says: await playNative(['--wav', '-', '--force', 'cut.mod']) },
    { what: 'refused by another site', url: otherUrl,
      says: 'korvai-play: cannot load notes.txt (the server at ' +
            `http://127.0.0.1:${other.address().port} does not allow the file to be read ` +
            'from this page' },
  ];
  try {
    for (const { what, url, says } of cases) {
      assert.ok(says.length > 0, what);
      const page = await openPage(`play.html?module=${encodeURIComponent(url)}`,
                                  'korvai-play: error');
      const shown = await page.$eval('#message', (element) => element.textContent);
      const playable = await page.$eval('#play', (button) => !button.disabled);
      await page.close();
      assert.ok(shown.includes(says), `${what}: the page says "${shown.trim()}", not "${says}"`);
      assert.ok(!/\/modules\//.test(shown), `${what}: the page names an inner path: ${shown}`);
      assert.ok(!playable, `${what}: Play is enabled`);
    }
  } finally {
    other.close();
  }
});

test('a render whose worker breaks says so on the page', async (t) => {
  if (!moduleOrSkip(t)) return;
  const page = await openPage(`play.html?module=modules/${kWavModule}&sound=sb16`,
                              `korvai-play: ${kWavModule}`);
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url().endsWith('/render-worker.js')) {
      request.respond({ contentType: 'text/javascript', body: 'throw new Error("broken");' });
    } else {
      request.continue();
    }
  });
  await page.click('#save');
  await page.waitForFunction(() => document.title === 'korvai-play: error', { timeout: 30000 });
  const shown = await page.$eval('#message', (element) => element.textContent);
  const saveable = await page.$eval('#save', (button) => !button.disabled);
  await page.close();
  assert.match(shown, /the render failed/);
  assert.ok(saveable, 'Save as WAV stays disabled after the failure');
});

// The player page's status as the page shows it, and the output's count of frames played.
function playerPosition(page) {
  return page.evaluate(() => {
    const status = JSON.parse(Module.UTF8ToString(Module._web_player_status()));
    const audio = korvaiPlay.audio;
    return { ...status, played: audio ? audio.playedFrames() : -1,
             state: audio ? audio.context.state : 'none' };
  });
}

test('live play: a double click starts one output, pause holds the song still', async (t) => {
  if (!moduleOrSkip(t)) return;
  const page = await browser.newPage();
  // Counts the pages' audio outputs left open and their timers left running.
  await page.evaluateOnNewDocument(() => {
    const contexts = [];
    const Original = window.AudioContext;
    window.AudioContext = class extends Original {
      constructor(...args) {
        super(...args);
        contexts.push(this);
      }
    };
    const timers = new Set();
    const setIntervalOriginal = window.setInterval;
    const clearIntervalOriginal = window.clearInterval;
    window.setInterval = (...args) => {
      const id = setIntervalOriginal(...args);
      timers.add(id);
      return id;
    };
    window.clearInterval = (id) => {
      timers.delete(id);
      clearIntervalOriginal(id);
    };
    window.openOutputs = () => ({
      contexts: contexts.filter((context) => context.state !== 'closed').length,
      timers: timers.size,
    });
  });
  await page.goto(`${baseUrl}/play.html?module=modules/${kWavModule}&sound=sb16`);
  await page.waitForFunction((name) => document.title === `korvai-play: ${name}`,
                             { timeout: 60000 }, kWavModule);
  await page.click('#play', { clickCount: 2 });
  await page.waitForFunction(() => korvaiPlay.playing && !korvaiPlay.starting &&
                             JSON.parse(Module.UTF8ToString(Module._web_player_status())).seconds > 1,
                             { timeout: 30000 });
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.deepStrictEqual(await page.evaluate(() => window.openOutputs()),
                         { contexts: 1, timers: 1 });

  await page.click('#pause');
  await page.waitForFunction(() => korvaiPlay.audio.context.state === 'suspended');
  const paused = await playerPosition(page);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const stillPaused = await playerPosition(page);
  for (const key of ['order', 'row', 'seconds', 'played']) {
    assert.strictEqual(stillPaused[key], paused[key], `${key} moved while paused`);
  }
  assert.match(await page.$eval('#status', (element) => element.textContent), /\(paused\)/);

  await page.click('#pause');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const resumed = await playerPosition(page);
  await page.close();
  assert.strictEqual(resumed.state, 'running');
  const step = resumed.seconds - stillPaused.seconds;
  assert.ok(step > 0.5 && step < 1.5, `a second after resuming the song moved ${step} s`);
});

// Live, under load: two busy processes take both cores while the show plays. The output
// must never run dry.
const kLiveSeconds = Number(process.env.KORVAI_WEB_LIVE_SECONDS || 60);

test(`the live show plays ${kLiveSeconds} s on the output's clock, loaded, without underruns`,
     async () => {
  await Promise.allSettled(nativeRuns); // the load is the two busy processes, no more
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
    latency: korvaiShow.latency(),
    shared: korvaiShow.audio && korvaiShow.audio.shared,
  }));
  const first = await sample();
  const startupUnderruns = first.underruns;
  const { spawn } = require('node:child_process');
  const load = [0, 1].map(() => spawn('yes', [], { stdio: ['ignore', 'ignore', 'ignore'] }));
  let last;
  try {
    await new Promise((resolve) => setTimeout(resolve, kLiveSeconds * 1000));
    last = await sample();
  } finally {
    for (const busy of load) busy.kill();
    await page.close();
  }
  const ratio = (last.machineSeconds - first.machineSeconds) / ((last.wallMs - first.wallMs) / 1000);
  console.log(`live show: first frame ${first.firstFrameMs.toFixed(0)} ms after the click, ` +
              `machine time at ${ratio.toFixed(4)} of real time over ${kLiveSeconds} s with ` +
              `both cores busy, ${last.underruns - startupUnderruns} underruns ` +
              `(${startupUnderruns} starting up), output latency ` +
              `${last.latency.outputMs.toFixed(1)} ms + ${last.latency.leadMs.toFixed(0)} ms ` +
              `the machine runs ahead, ring ${last.shared ? 'shared' : 'by messages'}`);
  assert.strictEqual(last.state, 'running');
  assert.ok(Math.abs(ratio - 1) < 0.02, `machine time ran at ${ratio} of real time`);
  assert.strictEqual(last.underruns - startupUnderruns, 0);
});

test('a tap of Escape in the live show hurries it to its end text', async () => {
  const page = await browser.newPage();
  await page.goto(`${baseUrl}/index.html?sound=sb16`);
  await page.waitForSelector('#start:not([disabled])');
  await page.click('#start');
  await page.waitForFunction(() => korvaiShow.frame >= 0, { timeout: 30000 });
  await page.keyboard.down('Escape');
  await new Promise((resolve) => setTimeout(resolve, 100));
  await page.keyboard.up('Escape');
  await page.waitForFunction(() => korvaiShow.ended, { timeout: 60000 });
  const { title, text } = await page.evaluate(() => ({
    title: document.title, text: korvaiShow.consoleText }));
  await page.close();
  assert.match(title, /^korvai: frame \d+$/);
  assert.ok(text.trim().length > 0, 'no end text on the console');
});

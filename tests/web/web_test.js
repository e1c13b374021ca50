// The web pages in Debian's chromium, driven by puppeteer-core, against the native build:
// frames of the show (with SIMD and without), links to a moment of the show and of a song,
// the player's WAV and stems, live play and pause, the player's view, the playlist and the
// system's media controls, the site offline and installable, the sound under a throttled
// CPU with both cores busy, the pages on a phone, the live show's Escape, refused input and
// failures said on the page.
// Run by tools/test-web.sh, which builds the site and the native programs first.
'use strict';

const assert = require('node:assert');
const { execFile, execFileSync, spawn } = require('node:child_process');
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

// A page of the shared browser that bypasses the site's service worker, so what it fetches
// is what the server (or the test's interception) gives; the offline test has its own.
async function newPage() {
  const page = await browser.newPage();
  await page.setBypassServiceWorker(true);
  return page;
}

async function openPage(url, title, timeoutMs = 180000) {
  const page = await newPage();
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

// A picture in the page, { ...fields, rgba }, brought out as { ...fields, rgb }: its RGBA
// bytes as RGB, through base64 since the page's answer travels as JSON.
async function pictureRgb(page, pictureHandle) {
  const { base64, ...fields } = await page.evaluate(({ rgba, ...rest }) => {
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
    return { ...rest, base64: btoa(text) };
  }, pictureHandle);
  await pictureHandle.dispose();
  return { ...fields, rgb: Buffer.from(base64, 'base64') };
}

// The canvas #screen as RGB bytes at its own resolution.
async function canvasRgb(page) {
  return pictureRgb(page, await page.evaluateHandle(() => {
    const canvas = document.getElementById('screen');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return { width: canvas.width, height: canvas.height, rgba };
  }));
}

// A PNG of the native run as RGB bytes, through ffmpeg.
async function pngRgb(file) {
  const { stdout } = await run('ffmpeg', ['-loglevel', 'error', '-i', file, '-f', 'rawvideo',
                                          '-pix_fmt', 'rgb24', '-'],
                               { encoding: 'buffer', maxBuffer: 1 << 24 });
  return stdout;
}

// A frame of the page's virtual clock; `build` 'plain' asks for the build without SIMD, which
// the pages otherwise run only where the browser lacks it.
async function webFrame(card, frame, build = 'simd') {
  const plain = build === 'plain' ? '&wasm=plain' : '';
  const page = await openPage(`index.html?frames=${frame}&sound=${card}${plain}`, 'korvai: frame');
  assert.strictEqual(await page.title(), `korvai: frame ${frame}`);
  assert.strictEqual(await page.evaluate(() => Module.coreFolder), build === 'plain' ? '' : 'simd/');
  const picture = await canvasRgb(page);
  await page.close();
  return { frame, ...picture };
}

// A frame of the native run as RGB bytes.
async function nativeRgb(card, frame) {
  return pngRgb(path.join(await nativeFrames[card], `${String(frame).padStart(6, '0')}.png`));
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

// Waits until the player page has loaded `name` (its title names it).
function moduleLoaded(page, name = kWavModule) {
  return page.waitForFunction((file) => document.title === `korvai-play: ${file}`,
                              { timeout: 60000 }, name);
}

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

test('the build without SIMD gives the same frames and WAV as native', async (t) => {
  for (const frame of [kFramePoints[1], kFramePoints[3]]) {
    const web = await webFrame('gus', frame, 'plain');
    assert.ok(web.rgb.equals(await nativeRgb('gus', frame)), `frame ${frame} differs from native`);
  }
  const module = moduleOrSkip(t);
  if (!module) return;
  const native = path.join(scratch, 'native-plain.wav');
  await run(path.join(nativeDir, 'korvai-play'), ['--wav', native, '--sound', 'sb16', module]);
  const page = await openPage(`play.html?module=modules/${kWavModule}&wav&sound=sb16&wasm=plain`,
                              'korvai-play: wav ready');
  const web = await linkBytes(page, '#wav');
  await page.close();
  assert.ok(web.equals(fs.readFileSync(native)), 'the plain build\'s WAV differs from native');
});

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
  const page = await newPage();
  // The render's worker script throws as it starts (the page's other worker, the machine's,
  // is left alone).
  await page.evaluateOnNewDocument(() => {
    const Original = window.Worker;
    window.Worker = class extends Original {
      constructor(url, ...rest) {
        const broken = URL.createObjectURL(new Blob(['throw new Error("broken");'],
                                                    { type: 'text/javascript' }));
        super(String(url).includes('render-worker.js') ? broken : url, ...rest);
      }
    };
  });
  await page.goto(`${baseUrl}/play.html?module=modules/${kWavModule}&sound=sb16`);
  await moduleLoaded(page);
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
    const status = korvaiPlay.status;
    const audio = korvaiPlay.audio;
    return { ...status, played: audio ? audio.playedFrames() : -1,
             state: audio ? audio.context.state : 'none' };
  });
}

// How far the two sides of the sound the output holds differ: the largest |left - right| over
// the frames in the shared ring.
function ringSidesApart(page) {
  return page.evaluate(() => {
    const samples = new Float32Array(korvaiPlay.audio.samplesBuffer);
    let most = 0;
    for (let i = 0; i < samples.length; i += 2) {
      most = Math.max(most, Math.abs(samples[i] - samples[i + 1]));
    }
    return most;
  });
}

// Stereo is the Sound Blaster Pro's and 16's: ticked, the module's pans (L R R L) part the two
// sides, live and in the WAV, as --stereo does; unticked the card plays the same on both;
// other cards cannot tick it.
test('Stereo plays the pans on the Sound Blaster 16 and is not offered for the UltraSound',
     async (t) => {
  if (!moduleOrSkip(t)) return;
  const page = await openPage(`play.html?module=modules/${kWavModule}&sound=sb16`,
                              `korvai-play: ${kWavModule}`);
  try {
    await page.click('#play');
    await page.waitForFunction(() => korvaiPlay.playing && korvaiPlay.seconds() > 1.5,
                               { timeout: 30000 });
    const mono = await ringSidesApart(page);
    // Ticked while a song plays, it goes on in stereo on a fresh output.
    await page.evaluate(() => { window.monoOutput = korvaiPlay.audio; });
    await page.click('#stereo');
    await page.waitForFunction(() => korvaiPlay.playing && korvaiPlay.status &&
                               korvaiPlay.audio !== window.monoOutput, { timeout: 30000 });
    await sleep(1500);
    const stereo = await ringSidesApart(page);
    assert.strictEqual(mono, 0, 'mono: the two sides differ');
    assert.ok(stereo > 0.05, `stereo: the two sides differ by ${stereo} at most`);
    await page.select('#card', 'gus');
    assert.ok(await page.$eval('#stereo', (box) => box.disabled), 'Stereo offered on gus');
    await page.select('#card', 'sbpro');
    assert.ok(await page.$eval('#stereo', (box) => !box.disabled), 'Stereo not offered on sbpro');
  } finally {
    await page.close();
  }
  const native = path.join(scratch, 'native-stereo.wav');
  await run(path.join(nativeDir, 'korvai-play'),
            ['--wav', native, '--sound', 'sb16', '--stereo', moduleOrSkip(t)]);
  const wavPage = await openPage(`play.html?module=modules/${kWavModule}&wav&sound=sb16&stereo`,
                                 'korvai-play: wav ready');
  const web = await linkBytes(wavPage, '#wav');
  await wavPage.close();
  assert.ok(web.equals(fs.readFileSync(native)), 'the stereo WAV differs from native --stereo');
});

test('live play: a double click starts one output, pause holds the song still', async (t) => {
  if (!moduleOrSkip(t)) return;
  const page = await newPage();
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
  await moduleLoaded(page);
  await page.click('#play', { clickCount: 2 });
  await page.waitForFunction(() => korvaiPlay.playing && !korvaiPlay.starting &&
                             korvaiPlay.seconds() > 1,
                             { timeout: 30000 });
  await new Promise((resolve) => setTimeout(resolve, 500));
  // The machine's turns are its worker's: the page itself keeps no timer running.
  assert.deepStrictEqual(await page.evaluate(() => window.openOutputs()),
                         { contexts: 1, timers: 0 });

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

// A module of 16 channels made from a 4-channel one: each row's four cells repeated across
// the row, under the tag "16CH"; channels c, c + 4, c + 8 and c + 12 play alike.
function widenMod(bytes, channels) {
  const patterns = Math.max(...bytes.subarray(952, 1080)) + 1;
  const rowIn = 16;
  const rowOut = channels * 4;
  const head = Buffer.from(bytes.subarray(0, 1084));
  head.write(`${channels}CH`, 1080, 'latin1');
  const body = Buffer.alloc(patterns * 64 * rowOut);
  for (let row = 0; row < patterns * 64; ++row) {
    for (let c = 0; c < channels; c += 4) {
      bytes.copy(body, row * rowOut + c * 4, 1084 + row * rowIn, 1084 + (row + 1) * rowIn);
    }
  }
  return Buffer.concat([head, body, bytes.subarray(1084 + patterns * 64 * rowIn)]);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('the player\'s view: the pattern\'s row is the status line\'s, a channel clicked is ' +
     'muted and heard so, a double click solos, cells read as a tracker writes them',
     async (t) => {
  const module = moduleOrSkip(t);
  if (!module) return;
  fs.writeFileSync(path.join(scratch, 'wide16.mod'), widenMod(fs.readFileSync(module), 16));
  const page = await openPage('play.html?module=scratch/wide16.mod&sound=sb16&view=pattern',
                              'korvai-play: wide16.mod');
  try {
    // The cells' text against what trackers print, for the two formats' commands.
    const cells = await page.evaluate(async () => {
      const { cellText } = await import('./player-view.js');
      const mod = 1;
      const s3m = 2;
      return [
        cellText(0x40, 1, 64, 16, 6, s3m), // A06 with a C-4
        cellText(0x2B, 12, 255, 21, 0x0F, s3m), // D0F
        cellText(254, 0, 255, 255, 0, s3m), // a note-off alone
        cellText(255, 0, 5, 14, 0x53, s3m), // S2x is kept as E5x
        cellText(255, 0, 255, 14, 0x64, s3m), // SBx as E6x
        cellText(255, 0, 255, 14, 0xC3, s3m), // SC3
        cellText(255, 0, 255, 15, 0x8A, s3m), // T8A
        cellText(0x21, 3, 255, 12, 0x20, mod), // C20
        cellText(255, 0, 255, 0, 0x37, mod), // an arpeggio 037
        cellText(0x6A, 31, 255, 14, 0xC2, mod), // EC2
        cellText(255, 0, 255, 255, 0, mod),
      ];
    });
    assert.deepStrictEqual(cells, [
      'C-4 01 64 A06', 'B-2 12 .. D0F', '^^^ .. .. ...', '... .. 05 S23', '... .. .. SB4',
      '... .. .. SC3', '... .. .. T8A', 'C#2 03 .. C20', '... .. .. 037', 'A#6 31 .. EC2',
      '... .. .. ...',
    ]);

    await page.click('#play');
    await page.waitForFunction(() => korvaiPlay.playing && korvaiPlay.seconds() > 1,
                               { timeout: 30000 });
    // What the pattern shows and what the status line says, at one moment, many times.
    for (let sample = 0; sample < 12; ++sample) {
      const { status, drawn } = await page.evaluate(() => ({
        status: document.getElementById('status').textContent,
        drawn: { ...korvaiPlay.viewer.drawn },
      }));
      const said = status.match(/order +(\d+)\/\d+ +row +(\d+) +pattern +(\d+) +\d+:\d\d \/ 1:09/);
      assert.ok(said, `status line "${status}"`);
      assert.deepStrictEqual([Number(said[1]), Number(said[2]), Number(said[3])],
                             [drawn.order, drawn.row, drawn.pattern], status);
      await sleep(150);
    }

    // The main thread's time per frame, from the page's marks, in each view.
    const frameTimes = {};
    for (const view of ['pattern', 'meters']) {
      await page.evaluate((wanted) => {
        while (korvaiPlay.view !== wanted) document.getElementById('view-mode').click();
        performance.clearMeasures('view-frame');
        korvaiPlay.marking = true;
      }, view);
      await sleep(3000);
      frameTimes[view] = await page.evaluate(() => {
        korvaiPlay.marking = false;
        const ms = performance.getEntriesByName('view-frame').map((entry) => entry.duration)
            .sort((a, b) => a - b);
        return { frames: ms.length, mean: ms.reduce((sum, x) => sum + x, 0) / ms.length,
                 p95: ms[Math.floor(ms.length * 0.95)], max: ms[ms.length - 1] };
      });
    }
    for (const [view, time] of Object.entries(frameTimes)) {
      console.log(`player view, ${view}, 16 channels: ${time.mean.toFixed(3)} ms of the main ` +
                  `thread a frame on average, ${time.p95.toFixed(3)} ms at the 95th ` +
                  `percentile, ${time.max.toFixed(3)} ms at most, over ${time.frames} frames`);
      assert.ok(time.frames > 30, `${view}: ${time.frames} frames drawn in 3 s`);
      assert.ok(time.mean < 8, `${view}: ${time.mean} ms a frame`);
    }

    // In the meters view: a click on channel 4 mutes it, channel 8 (playing alike) goes on.
    const clickChannel = async (channel, clickCount) => {
      const box = await page.$eval('#view', (canvas) => {
        const rect = canvas.getBoundingClientRect();
        return { x: rect.left, y: rect.top };
      });
      const tile = await page.evaluate((c) => korvaiPlay.viewer.meterRect(c), channel);
      await page.mouse.click(box.x + tile.x + tile.width / 2, box.y + tile.y + tile.height / 2,
                             { clickCount });
    };
    const heard = () => page.evaluate(() => {
      const viewer = korvaiPlay.viewer;
      viewer.take();
      return Array.from({ length: viewer.channels }, (_, c) => ({
        muted: viewer.muted(c), peak: viewer.peak(c) }));
    });
    // The view is of the moment heard, which the machine runs ahead of: what a click did is
    // seen once heard.
    const heardOnce = async (done) => {
      const until = Date.now() + 5000;
      let channels = await heard();
      while (!done(channels) && Date.now() < until) {
        await sleep(50);
        channels = await heard();
      }
      return channels;
    };
    await page.waitForFunction(() => korvaiPlay.viewer.take() && korvaiPlay.viewer.peak(3) > 1000 &&
                               korvaiPlay.viewer.peak(7) > 1000, { timeout: 30000 });
    await clickChannel(3, 1);
    let channels = await heardOnce((all) => all[3].muted && all[3].peak <= 2);
    assert.strictEqual(await page.evaluate(() => korvaiPlay.muted), 1 << 3);
    assert.strictEqual(await page.$eval('#mutes input[data-channel="4"]', (box) => box.checked),
                       false);
    assert.ok(channels[3].muted && channels[3].peak <= 2, `channel 4: ${JSON.stringify(channels[3])}`);
    assert.ok(channels[7].peak > 1000, `channel 8: ${JSON.stringify(channels[7])}`);

    // A double click on channel 8 leaves it alone heard; the key 8 then mutes it too.
    await clickChannel(7, 2);
    channels = await heardOnce((all) => all.every((channel, c) => c === 7 || channel.peak <= 2));
    assert.strictEqual(await page.evaluate(() => korvaiPlay.muted), 0xFFFF & ~(1 << 7));
    assert.ok(channels.every((channel, c) => channel.muted === (c !== 7)));
    assert.ok(channels.every((channel, c) => c === 7 || channel.peak <= 2),
              JSON.stringify(channels));
    await page.keyboard.press('8');
    channels = await heardOnce((all) => all[7].muted && all[7].peak <= 2);
    assert.ok(channels[7].muted && channels[7].peak <= 2, `channel 8: ${JSON.stringify(channels[7])}`);
    await page.keyboard.press('v');
    assert.strictEqual(await page.evaluate(() => korvaiPlay.view), 'pattern');
    await page.keyboard.press('v');
    assert.strictEqual(await page.evaluate(() => korvaiPlay.view), 'status');
    assert.ok(await page.$eval('#view', (canvas) => canvas.hidden));
  } finally {
    await page.close();
  }
});

// The stems: the page's ZIP, opened by Python's zipfile, holds the files of native --stems, and
// of --stems --stereo with the Stereo box ticked.
for (const [card, stereo] of [['sb16', false], ['gus', false], ['sb16', true]]) {
  const flag = stereo ? ' --stereo' : '';
  test(`Save stems gives a ZIP of what native korvai-play --stems${flag} writes, on ${card}`,
       async (t) => {
    const module = moduleOrSkip(t);
    if (!module) return;
    const native = path.join(scratch, `stems-native-${card}${stereo ? '-stereo' : ''}`);
    await run(path.join(nativeDir, 'korvai-play'),
              ['--stems', native, '--sound', card, ...(stereo ? ['--stereo'] : []), module]);
    const downloads = path.join(scratch, `stems-web-${card}${stereo ? '-stereo' : ''}`);
    fs.mkdirSync(downloads);
    const page = await openPage(
        `play.html?module=modules/${kWavModule}&sound=${card}${stereo ? '&stereo' : ''}`,
        `korvai-play: ${kWavModule}`);
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.click('#save-stems');
    const zip = path.join(downloads, `${kWavModule.replace(/\.mod$/, '')}-stems.zip`);
    const deadline = Date.now() + 180000;
    while (!fs.existsSync(zip) && Date.now() < deadline) await sleep(200);
    await page.close();
    const unzipped = path.join(downloads, 'files');
    await run('python3', ['-c', 'import sys, zipfile\n' +
        'with zipfile.ZipFile(sys.argv[1]) as z:\n' +
        '    assert z.testzip() is None\n' +
        '    assert all(i.compress_type == zipfile.ZIP_STORED for i in z.infolist())\n' +
        '    z.extractall(sys.argv[2])\n', zip, unzipped]);
    const names = fs.readdirSync(native).sort();
    assert.deepStrictEqual(fs.readdirSync(unzipped).sort(), names);
    assert.deepStrictEqual(names, ['channel01.wav', 'channel02.wav', 'channel03.wav',
                                   'channel04.wav', 'mix.wav']);
    for (const name of names) {
      assert.ok(fs.readFileSync(path.join(unzipped, name))
                    .equals(fs.readFileSync(path.join(native, name))),
                `${name} on ${card}${flag} differs from native`);
    }
    if (stereo) {
      // Stereo stems are not the mono ones: the box reached the render.
      const mono = path.join(scratch, 'stems-native-sb16', 'mix.wav');
      if (fs.existsSync(mono)) {
        assert.ok(!fs.readFileSync(mono).equals(fs.readFileSync(path.join(native, 'mix.wav'))));
      }
    }
  });
}

// Links to a moment of the show: the first frame shown is native frame round(t × 70), and
// the page's own link says where it is. Three moments (the last near the end) on both cards.
for (const card of ['sb16', 'gus']) {
  test(`a link to a moment of the show on ${card} starts at native frame round(t × 70)`,
       async () => {
    const frames = await nativeFrames[card];
    const last = fs.readdirSync(frames).length - 1;
    for (const t of [12.34, 87.5, Math.floor((last - 140) / 70)]) {
      const frame = Math.round(t * 70);
      const page = await newPage();
      try {
        await page.goto(`${baseUrl}/index.html#t=${t}&sound=${card}`);
        await page.waitForSelector('#start:not([disabled])');
        await page.click('#start');
        await page.waitForFunction(() => korvaiShow.arrival !== null, { timeout: 60000 });
        const arrival = await pictureRgb(page, await page.evaluateHandle(() => {
          const { frame: shown, ms, width, height, rgba } = korvaiShow.arrival;
          return { shown, ms, width, height, rgba };
        }));
        assert.strictEqual(arrival.shown, frame);
        const { rgb } = arrival;
        assert.ok(rgb.equals(await nativeRgb(card, frame)),
                  `#t=${t} on ${card}: frame ${frame} (${arrival.width}x${arrival.height}) ` +
                  'differs from native');
        console.log(`link #t=${t} on ${card}: native frame ${frame} on the canvas ` +
                    `${arrival.ms.toFixed(0)} ms after the click`);
        // The page's link to what it shows now.
        await page.click('#copy-link');
        const { link, at } = await page.evaluate(() => ({ link: korvaiShow.link,
                                                          at: korvaiShow.frame }));
        const said = link.match(/\/index\.html#t=(\d+\.\d\d)&sound=(\w+)$/);
        assert.ok(said, link);
        assert.strictEqual(said[2], card);
        assert.ok(Math.abs(Math.round(Number(said[1]) * 70) - at) <= 70, `${link} at frame ${at}`);
        assert.ok(Math.round(Number(said[1]) * 70) >= frame, link);
      } finally {
        await page.close();
      }
    }
  });
}

// The player's status, read at once.
function playerStatus(page) {
  return page.evaluate(() => korvaiPlay.status);
}

test('a link to a moment of a song plays from its order and row; a local file is not linked',
     async (t) => {
  const module = moduleOrSkip(t);
  if (!module) return;
  const page = await newPage();
  try {
    await page.goto(`${baseUrl}/play.html?module=modules/${kWavModule}#order=3&row=16`);
    await moduleLoaded(page);
    assert.strictEqual(await page.$eval('#play', (button) => button.textContent),
                       'Play from order 3 row 16');
    await page.click('#play');
    await page.waitForFunction(() => korvaiPlay.playing && korvaiPlay.status, { timeout: 30000 });
    const start = await playerStatus(page);
    assert.strictEqual(start.order, 3);
    assert.ok(start.row >= 16 && start.row <= 17, `row ${start.row}`);
    await sleep(1500);
    await page.click('#copy-link');
    const link = await page.evaluate(() => korvaiPlay.link);
    const said = link.match(/\/play\.html\?module=([^#]+)#order=(\d+)&row=(\d+)$/);
    assert.ok(said, link);
    assert.strictEqual(decodeURIComponent(said[1]), `modules/${kWavModule}`);
    const now = await playerStatus(page);
    assert.ok(Number(said[2]) === 3 || Number(said[2]) === now.order, link);
    // A module from this computer has no address another browser could open.
    const input = await page.$('#file');
    await input.uploadFile(module);
    await page.waitForFunction(() => korvaiPlay.module && !korvaiPlay.module.url);
    await page.click('#copy-link');
    const shown = await page.$eval('#message', (element) => element.textContent);
    assert.match(shown, /cannot be linked/);
    assert.ok(await page.$eval('#link', (element) => element.hidden));
  } finally {
    await page.close();
  }
});

// A module of one pattern at speed 1 with no samples: its first pass is over in 1.3 s.
function shortMod() {
  const head = Buffer.alloc(1084);
  head.write('short', 0, 'latin1');
  head[950] = 1; // one order
  head[951] = 127;
  head.write('M.K.', 1080, 'latin1');
  const pattern = Buffer.alloc(64 * 16);
  pattern[2] = 0x0F; // F01 on the first row: speed 1
  pattern[3] = 0x01;
  return Buffer.concat([head, pattern]);
}

// Records the page's media session: its handlers, what it said last about the song.
function recordMediaSession(page) {
  return page.evaluateOnNewDocument(() => {
    window.mediaHandlers = {};
    window.mediaPositions = [];
    const session = navigator.mediaSession;
    const setHandler = session.setActionHandler.bind(session);
    session.setActionHandler = (action, handler) => {
      window.mediaHandlers[action] = handler;
      setHandler(action, handler);
    };
    const setPosition = session.setPositionState.bind(session);
    session.setPositionState = (state) => {
      window.mediaPositions.push(state);
      setPosition(state);
    };
  });
}

test('the playlist plays in turn and shuffles; the system\'s media controls work the player',
     async (t) => {
  const module = moduleOrSkip(t);
  if (!module) return;
  const short = path.join(scratch, 'short.mod');
  fs.writeFileSync(short, shortMod());
  const page = await newPage();
  await recordMediaSession(page);
  try {
    await page.goto(`${baseUrl}/play.html?sound=sb16`);
    await page.waitForFunction(() => typeof Module !== 'undefined' && Module.FS &&
                               !document.getElementById('card').disabled &&
                               document.getElementById('card').options.length > 0);
    const input = await page.$('#file');
    await input.uploadFile(short, module);
    await page.waitForFunction(() => document.title === 'korvai-play: short.mod');
    assert.deepStrictEqual(await page.$$eval('#playlist li', (items) => items.map((i) => i.textContent)),
                           ['short.mod', kWavModule]);
    const metadata = () => page.evaluate(() => {
      const { title, album, artwork } = navigator.mediaSession.metadata;
      return { title, album, artwork: artwork.map((art) => art.src.replace(/.*\//, '')) };
    });
    assert.deepStrictEqual(await metadata(), { title: 'short', album: 'short.mod',
                                               artwork: ['icon-256.png'] });
    // The first module's pass ends and the next plays.
    await page.evaluate(() => { window.mediaHandlers.play(); });
    await page.waitForFunction((name) => document.title === `korvai-play: ${name}` &&
                               korvaiPlay.playing, { timeout: 30000 }, kWavModule);
    const info = execFileSync(path.join(nativeDir, 'korvai-play'), ['--info', module]).toString();
    const title = info.match(/^Title:\s*(.*)$/m)[1].trim();
    assert.deepStrictEqual(await metadata(), { title, album: kWavModule, artwork: ['icon-256.png'] });
    await page.waitForFunction(() => korvaiPlay.seconds() > 1.2, { timeout: 30000 });
    // Pause, play, the next and previous order, the position.
    await page.evaluate(() => { window.mediaHandlers.pause(); });
    await page.waitForFunction(() => korvaiPlay.paused &&
                               korvaiPlay.audio.context.state === 'suspended');
    assert.strictEqual(await page.evaluate(() => navigator.mediaSession.playbackState), 'paused');
    await page.evaluate(() => { window.mediaHandlers.play(); });
    await page.waitForFunction(() => !korvaiPlay.paused &&
                               korvaiPlay.audio.context.state === 'running');
    const before = await playerStatus(page);
    await page.evaluate(() => { window.mediaHandlers.seekforward(); });
    await page.waitForFunction((order) => korvaiPlay.status?.order ===
        order, { timeout: 10000 }, before.order + 1);
    await page.evaluate(() => { window.mediaHandlers.seekbackward(); });
    await page.waitForFunction((order) => korvaiPlay.status?.order ===
        order, { timeout: 10000 }, before.order);
    await sleep(1200);
    const position = await page.evaluate(() => window.mediaPositions.at(-1));
    const length = await page.evaluate(() => korvaiPlay.module.length);
    assert.strictEqual(position.duration, length);
    assert.ok(position.position > 1 && position.position <= length, JSON.stringify(position));
    // Previous and next track.
    await page.evaluate(() => { window.mediaHandlers.previoustrack(); });
    await page.waitForFunction(() => document.title === 'korvai-play: short.mod' &&
                               korvaiPlay.playing);
    await page.evaluate(() => { window.mediaHandlers.nexttrack(); });
    await page.waitForFunction((name) => document.title === `korvai-play: ${name}` &&
                               korvaiPlay.playing, {}, kWavModule);
    // Shuffled: the same modules, the one playing first.
    await page.click('#shuffle');
    const turns = await page.evaluate(() => ({ turns: korvaiPlay.turns, turn: korvaiPlay.turn }));
    assert.deepStrictEqual([...turns.turns].sort(), [0, 1]);
    assert.strictEqual(turns.turns[turns.turn], 1);
  } finally {
    await page.close();
  }
});

test('the system\'s media controls pause and play the show', async () => {
  const page = await newPage();
  await recordMediaSession(page);
  try {
    await page.goto(`${baseUrl}/index.html?sound=sb16`);
    await page.waitForSelector('#start:not([disabled])');
    await page.evaluate(() => { window.mediaHandlers.play(); });
    await page.waitForFunction(() => korvaiShow.frame > 10, { timeout: 30000 });
    const { title, artwork } = await page.evaluate(() => ({
      title: navigator.mediaSession.metadata.title,
      artwork: navigator.mediaSession.metadata.artwork[0].src }));
    assert.ok(title.length > 0 && title !== 'korvai.s3m', title);
    assert.match(artwork, /icon-256\.png$/);
    await page.evaluate(() => { window.mediaHandlers.pause(); });
    await page.waitForFunction(() => korvaiShow.audio.context.state === 'suspended');
    const paused = await page.evaluate(() => korvaiShow.machineSeconds());
    await sleep(1000);
    assert.strictEqual(await page.evaluate(() => korvaiShow.machineSeconds()), paused);
    await page.evaluate(() => { window.mediaHandlers.play(); });
    await page.waitForFunction(() => korvaiShow.audio.context.state === 'running');
    await sleep(1000);
    assert.ok(await page.evaluate(() => korvaiShow.machineSeconds()) > paused + 0.5);
    const position = await page.evaluate(() => window.mediaPositions.at(-1));
    assert.ok(position && position.duration > 60 && position.position > 0, JSON.stringify(position));
  } finally {
    await page.close();
  }
});

// After one visit, with the server gone and the browser offline, both pages load and play
// from the service worker's cache, which is named by the build; the browser finds the site
// installable.
test('the site works offline after one visit and is installable', async (t) => {
  const module = moduleOrSkip(t);
  if (!module) return;
  const own = await serve(site, 0, { '/modules/': moduleCache });
  const ownUrl = `http://127.0.0.1:${own.address().port}`;
  // The browser's own profile (not an incognito one, where nothing is installable); the site
  // on a port of its own, so its worker serves no other test.
  const page = await browser.newPage();
  try {
    await page.goto(`${ownUrl}/index.html`);
    await page.waitForSelector('#start:not([disabled])');
    const cdp = await page.createCDPSession();
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepStrictEqual(installabilityErrors, []);
    await page.evaluate(() => navigator.serviceWorker.ready);
    const version = fs.readFileSync(path.join(site, 'sw.js'), 'latin1').match(/korvai-[0-9a-f]{16}/)[0];
    assert.deepStrictEqual(await page.evaluate(() => caches.keys()), [version]);
    await page.goto(`${ownUrl}/play.html?module=modules/${kWavModule}&sound=gus`);
    await moduleLoaded(page);
    const closed = new Promise((resolve) => own.close(resolve));
    own.closeAllConnections();
    await closed;
    await page.setOfflineMode(true);
    await page.reload();
    await moduleLoaded(page);
    await page.click('#play');
    await page.waitForFunction(() => korvaiPlay.playing && korvaiPlay.seconds() > 1,
                               { timeout: 30000 });
    assert.ok(await page.evaluate(() => crossOriginIsolated), 'not cross-origin isolated offline');
    await page.goto(`${ownUrl}/index.html?sound=sb16`);
    await page.waitForSelector('#start:not([disabled])');
    await page.click('#start');
    await page.waitForFunction(() => korvaiShow.frame > 70, { timeout: 30000 });
  } finally {
    await page.close();
    if (own.listening) own.close();
  }
});

// Where the picture is against its sound: the output frame heard now (the output's count of
// frames played, read on the page, less its latency) less the one of the moment on the screen
// (the show's frame, the player's view and status), in seconds; positive when the picture is
// behind its sound.
function pictureBehind(page, show) {
  return page.evaluate((isShow) => {
    const audio = isShow ? korvaiShow.audio : korvaiPlay.audio;
    const heard = audio.playedFrames() - audio.outputLatency() * audio.rate;
    const sound = isShow ? korvaiShow.sound : korvaiPlay.status.sound;
    return { behind: (heard - sound) / audio.rate,
             lead: isShow ? korvaiShow.leadSeconds : korvaiPlay.status.lead };
  }, show);
}

// The machine runs ahead of what is heard, by its lead and the output's latency; what it
// shows is held until heard. The picture is never ahead of its sound, and behind it by about a
// frame (the show's, or the player's turn) and what the page takes to learn of it, 50 ms at
// most in the median; and still so once the worker was held up long enough for the output to
// run dry, and the lead grew.
test('the show\'s picture and the player\'s view keep to their sound, also once the lead has ' +
     'grown', async (t) => {
  await Promise.allSettled(nativeRuns);
  const module = moduleOrSkip(t);
  for (const what of module ? ['show', 'module'] : ['show']) {
    const show = what === 'show';
    const page = await newPage();
    try {
      if (show) {
        await page.goto(`${baseUrl}/index.html?sound=sb16`);
        await page.waitForSelector('#start:not([disabled])');
      } else {
        writeWide16(module);
        await page.goto(`${baseUrl}/play.html?module=scratch/wide16.mod&sound=sb16`);
        await moduleLoaded(page, 'wide16.mod');
      }
      await page.click(show ? '#start' : '#play');
      await page.waitForFunction(show ? () => korvaiShow.frame >= 70 :
        () => korvaiPlay.playing && korvaiPlay.seconds() > 1, { timeout: 60000 });
      for (const phase of ['at first', 'with the lead grown']) {
        if (phase !== 'at first') {
          const lead = (await pictureBehind(page, show)).lead;
          await page.evaluate((isShow) => (isShow ? korvaiShow : korvaiPlay).machine
              .send({ stall: 1000 }), show);
          await page.waitForFunction((isShow, was) =>
            (isShow ? korvaiShow.leadSeconds : korvaiPlay.status.lead) > was, {}, show, lead);
          await sleep(2000);
        }
        const samples = [];
        for (let i = 0; i < 25; ++i) {
          samples.push(await pictureBehind(page, show));
          await sleep(47);
        }
        const behind = samples.map((sample) => sample.behind).sort((a, b) => a - b);
        const median = behind[behind.length >> 1];
        const said = `${what} ${phase}: the picture ${(median * 1000).toFixed(1)} ms behind ` +
            `its sound (median; ${(behind[0] * 1000).toFixed(1)} to ` +
            `${(behind[behind.length - 1] * 1000).toFixed(1)} ms), the machine ` +
            `${(samples[0].lead * 1000).toFixed(0)} ms ahead`;
        console.log(said);
        assert.ok(behind[0] > -0.005, said);
        assert.ok(median < 0.05, said);
      }
    } finally {
      await page.close();
    }
  }
});

// Live under load: the page's CPU throttled 4x through the DevTools protocol and two busy
// processes on both cores, the show and a 16-channel module each play for this long on each
// card; the output must never run dry.
const kLiveSeconds = Number(process.env.KORVAI_WEB_LIVE_SECONDS || 60);
const kThrottle = 4;

// `what` ('show' or 'module') live on `card` for `seconds`, sampled at the start and the end.
async function liveUnderLoad(what, card, throttle = kThrottle,
                             { busy = true, base = baseUrl, seconds = kLiveSeconds } = {}) {
  const page = await newPage();
  const cdp = await page.createCDPSession();
  const show = what === 'show';
  if (show) {
    await page.goto(`${base}/index.html?sound=${card}`);
    await page.waitForSelector('#start:not([disabled])');
  } else {
    await page.goto(`${base}/play.html?module=scratch/wide16.mod&sound=${card}&view=meters`);
    await moduleLoaded(page, 'wide16.mod');
  }
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: throttle });
  const load = busy ? [0, 1].map(() => spawn('yes', [], { stdio: ['ignore', 'ignore', 'ignore'] })) :
    [];
  try {
    await page.click(show ? '#start' : '#play');
    await page.waitForFunction(show ? () => korvaiShow.frame >= 0 :
      () => korvaiPlay.playing && korvaiPlay.seconds() > 0.2, { timeout: 60000 });
    const sample = () => page.evaluate((isShow) => {
      const audio = isShow ? korvaiShow.audio : korvaiPlay.audio;
      return {
        wallMs: performance.now(),
        machineSeconds: isShow ? korvaiShow.machineSeconds() : korvaiPlay.seconds(),
        state: audio && audio.context.state,
        underruns: audio ? audio.underruns : -1,
        outputMs: audio ? audio.outputLatency() * 1000 : 0,
        leadMs: (isShow ? korvaiShow.leadSeconds : korvaiPlay.status.lead) * 1000,
        shared: audio && audio.shared,
        played: audio ? audio.playedFrames() : 0,
        workMs: isShow ? null : korvaiPlay.status.workMs, // the machine's turns, in all
        rate: audio ? audio.rate : 0,
      };
    }, show);
    const first = await sample();
    await sleep(seconds * 1000);
    const last = await sample();
    return { first, last,
             ratio: (last.machineSeconds - first.machineSeconds) /
                    ((last.wallMs - first.wallMs) / 1000) };
  } finally {
    for (const busy of load) busy.kill();
    await page.close();
  }
}

// Throttled 4x with both cores busy: the page's thread stalls, but the machine runs in its
// worker and writes the shared ring itself, so once started the output must never run dry.
// The underruns of the start are reported apart.
for (const card of ['sb16', 'gus']) {
  test(`the show and a 16-channel module play ${kLiveSeconds} s each on ${card}, the CPU ` +
       `throttled ${kThrottle}x and both cores busy, without underruns`, async (t) => {
    await Promise.allSettled(nativeRuns); // the load is the throttle and the busy processes
    const module = moduleOrSkip(t);
    const runs = [['show', await liveUnderLoad('show', card)]];
    if (module) {
      writeWide16(module);
      runs.push(['16-channel module', await liveUnderLoad('module', card)]);
    }
    for (const [what, { first, last, ratio }] of runs) {
      const report = `under load, ${what} on ${card}: ${last.underruns - first.underruns} ` +
          `underruns in ${kLiveSeconds} s (${first.underruns} starting up), machine time at ` +
          `${ratio.toFixed(4)} of real time, output latency ${last.outputMs.toFixed(1)} ms + ` +
          `${last.leadMs.toFixed(0)} ms the machine runs ahead, ring ` +
          `${last.shared ? 'shared' : 'by messages'}` +
          (last.workMs === null ? '' : `, the machine's worker busy ${
            ((100 * (last.workMs - first.workMs)) / (last.wallMs - first.wallMs)).toFixed(1)}% ` +
           'of real time');
      console.log(report);
      t.diagnostic(report);
    }
    for (const [what, { first, last, ratio }] of runs) {
      assert.strictEqual(last.state, 'running', what);
      assert.ok(last.shared, `${what}: the ring is not shared`);
      assert.ok(Math.abs(ratio - 1) < 0.02, `${what}: machine time ran at ${ratio} of real time`);
      assert.strictEqual(last.underruns - first.underruns, 0, `${what}: underruns`);
    }
  });
}

function writeWide16(module) {
  fs.writeFileSync(path.join(scratch, 'wide16.mod'), widenMod(fs.readFileSync(module), 16));
}

// Served without the isolation headers the pages cannot share memory: the machine's worker
// feeds the output by messages, and the show and a module still play on the output's clock,
// the output playing what they send.
test('without cross-origin isolation the show and a module play, fed by messages', async (t) => {
  await Promise.allSettled(nativeRuns);
  const plain = await serve(site, 0, { '/scratch/': scratch }, { isolated: false });
  const base = `http://127.0.0.1:${plain.address().port}`;
  const seconds = 8;
  try {
    const module = moduleOrSkip(t);
    const runs = [['show', await liveUnderLoad('show', 'gus', 1, { busy: false, base, seconds })]];
    if (module) {
      writeWide16(module);
      runs.push(['module', await liveUnderLoad('module', 'sb16', 1,
                                               { busy: false, base, seconds })]);
    }
    for (const [what, { first, last }] of runs) {
      // The pages' clock is the moment heard (what the machine shows is held until then), so a
      // lead growing over a short run does not count.
      const wall = (last.wallMs - first.wallMs) / 1000;
      const ratio = (last.machineSeconds - first.machineSeconds) / wall;
      const played = (last.played - first.played) / last.rate / wall;
      t.diagnostic(`by messages, ${what}: ${last.underruns - first.underruns} underruns in ` +
                   `${seconds} s, machine time heard at ${ratio.toFixed(4)} of real time, ` +
                   `sound played at ${played.toFixed(4)}`);
      assert.strictEqual(last.state, 'running', what);
      assert.strictEqual(last.shared, false, `${what}: the ring is shared without isolation`);
      assert.ok(Math.abs(ratio - 1) < 0.03, `${what}: machine time ran at ${ratio} of real time`);
      assert.ok(Math.abs(played - 1) < 0.03, `${what}: the output played at ${played} of real time`);
    }
  } finally {
    plain.close();
  }
});

// Live with both cores busy (unthrottled): the show's output must never run dry.
test(`the live show plays ${kLiveSeconds} s on the output's clock, both cores busy, without ` +
     'underruns', async () => {
  await Promise.allSettled(nativeRuns);
  const { first, last, ratio } = await liveUnderLoad('show', 'sb16', 1);
  console.log(`live show, both cores busy: ${last.underruns - first.underruns} underruns in ` +
              `${kLiveSeconds} s (${first.underruns} starting up), machine time at ` +
              `${ratio.toFixed(4)} of real time, output latency ${last.outputMs.toFixed(1)} ms + ` +
              `${last.leadMs.toFixed(0)} ms the machine runs ahead`);
  assert.strictEqual(last.state, 'running');
  assert.ok(Math.abs(ratio - 1) < 0.02, `machine time ran at ${ratio} of real time`);
  assert.strictEqual(last.underruns - first.underruns, 0);
});

// On a phone: 390 px wide, touch. A tap starts the show and a tap on it goes full screen; the
// player's buttons take taps and a swipe across its view steps the order; nothing is wider
// than the screen. Screenshots at 390 and 1280 px go to $KORVAI_WEB_SCREENSHOTS when set.
test('the pages on a phone: taps, full screen, a swipe, nothing wider than the screen',
     async (t) => {
  const shots = process.env.KORVAI_WEB_SCREENSHOTS;
  if (shots) fs.mkdirSync(shots, { recursive: true });
  const phone = { viewport: { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true,
                              hasTouch: true },
                  userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 ' +
                             '(KHTML, like Gecko) Chrome/140.0 Mobile Safari/537.36' };
  const wide = { viewport: { width: 1280, height: 800 }, userAgent: phone.userAgent.replace(' Mobile', '') };
  const page = await newPage();
  const fits = () => page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
  try {
    await page.emulate(phone);
    await page.goto(`${baseUrl}/index.html?sound=sb16`);
    await page.waitForSelector('#start:not([disabled])');
    assert.ok(await fits(), 'the show page is wider than the phone');
    await page.tap('#start');
    await page.waitForFunction(() => korvaiShow.frame > 140, { timeout: 30000 });
    if (shots) await page.screenshot({ path: path.join(shots, 'show-390.png') });
    await page.tap('#screen');
    await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 });
    await page.evaluate(() => document.exitFullscreen());

    const module = moduleOrSkip(t);
    if (!module) return;
    await page.goto(`${baseUrl}/play.html?module=modules/${kWavModule}&sound=sb16`);
    await moduleLoaded(page);
    assert.ok(await fits(), 'the player page is wider than the phone');
    await page.tap('#play');
    await page.waitForFunction(() => korvaiPlay.playing && korvaiPlay.seconds() > 1,
                               { timeout: 30000 });
    const box = await page.$eval('#view', (canvas) => {
      const rect = canvas.getBoundingClientRect();
      return { x: rect.left, y: rect.top, width: rect.width, height: rect.height };
    });
    const before = await playerStatus(page);
    const y = box.y + box.height / 2;
    await page.touchscreen.touchStart(box.x + box.width * 0.8, y);
    await page.touchscreen.touchMove(box.x + box.width * 0.5, y);
    await page.touchscreen.touchMove(box.x + box.width * 0.2, y);
    await page.touchscreen.touchEnd();
    await page.waitForFunction((order) => korvaiPlay.status?.order ===
        order, { timeout: 10000 }, before.order + 1);
    await page.tap('#pause');
    await page.waitForFunction(() => korvaiPlay.paused);
    if (shots) await page.screenshot({ path: path.join(shots, 'play-390.png'), fullPage: true });
    if (shots) {
      await page.emulate(wide);
      await page.reload();
      await moduleLoaded(page);
      await page.click('#play');
      await page.waitForFunction(() => korvaiPlay.playing && korvaiPlay.seconds() > 2,
                                 { timeout: 30000 });
      await page.screenshot({ path: path.join(shots, 'play-1280.png') });
      await page.goto(`${baseUrl}/index.html?sound=sb16`);
      await page.waitForSelector('#start:not([disabled])');
      await page.click('#start');
      await page.waitForFunction(() => korvaiShow.frame > 700, { timeout: 30000 });
      await page.screenshot({ path: path.join(shots, 'show-1280.png') });
    }
  } finally {
    await page.close();
  }
});

test('a tap of Escape in the live show hurries it to its end text', async () => {
  const page = await newPage();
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

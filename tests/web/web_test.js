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
// Frames inside the title box, the picture warp, the landscape, the wobbling picture; the
// last screen (the end text) is added from the native run.
const kFramePoints = [700, 2800, 6650, 9800];

let browser;
let server;
let baseUrl;
let scratch;
const nativeFrames = {}; // card -> promise of the folder of native frames

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvai-web-'));
  // The native runs go on beside the browser's.
  for (const card of kCards) {
    const frames = path.join(scratch, `frames-${card}`);
    nativeFrames[card] = run(path.join(nativeDir, 'korvai'),
                             ['--headless', '--sound', card, '--frames', frames],
                             { maxBuffer: 1 << 24 }).then(() => frames);
    nativeFrames[card].catch(() => {});
  }
  server = await serve(site);
  baseUrl = `http://127.0.0.1:${server.address().port}`;
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
});

after(async () => {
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

// Renders a module to WAV off the page's thread, as korvai-play --wav does: the module's
// file name, bytes, card and muted channels come in, the WAV's bytes (or the messages) go
// back; or, asked for stems, as korvai-play --stems does, and a ZIP of its files goes back.
// The module is written under its bare name in the current folder, so messages name the
// file as the user knows it.
'use strict';

let messages = '';
// The page says which build it runs (?core=simd/ or none), and the worker runs the same.
const coreFolder = new URLSearchParams(location.search).get('core') === 'simd/' ? 'simd/' : '';
var Module = {
  print: (text) => { messages += `${text}\n`; },
  printErr: (text) => { messages += `${text}\n`; },
  locateFile: (file) => `${coreFolder}${file}`,
};
const ready = new Promise((resolve, reject) => {
  Module.onRuntimeInitialized = resolve;
  Module.onAbort = (what) => reject(new Error(`the program stopped (${what})`));
});
importScripts(`${coreFolder}korvai.js`, 'zip.js');

// The in-memory files grow by an eighth past their first megabyte, copying all they hold
// each time: a WAV of minutes would spend more time being copied than being rendered. Here
// they double, so each byte is copied about once more.
const memfs = self.MEMFS; // the runtime's in-memory file system, a global of korvai.js
if (memfs && memfs.expandFileStorage) {
  memfs.expandFileStorage = (node, wanted) => {
    const capacity = node.contents ? node.contents.length : 0;
    if (capacity >= wanted) return;
    const contents = new Uint8Array(Math.max(wanted, capacity * 2, 256));
    if (node.usedBytes > 0) contents.set(node.contents.subarray(0, node.usedBytes));
    node.contents = contents;
  };
}

async function render({ name, bytes, card, muted, stereo, stems }) {
  await ready;
  messages = '';
  Module.FS.mkdirTree('/render');
  Module.FS.mkdirTree('/rendered');
  Module.FS.chdir('/render');
  const wav = '/rendered/out.wav'; // apart, so no module's name can be the output's
  Module.FS.writeFile(name, new Uint8Array(bytes));
  const started = performance.now();
  if (stems) {
    renderStems(name, card, stereo, started);
    return;
  }
  const code = Module.ccall('web_render_wav', 'number',
                            ['string', 'string', 'number', 'number', 'string'],
                            [name, card, muted, stereo ? 1 : 0, wav]);
  const ms = performance.now() - started;
  if (code !== 0) {
    postMessage({ error: messages.trim() || `korvai-play: exit code ${code}` });
    return;
  }
  const data = takeFile(wav);
  postMessage({ wav: data, ms }, [data.buffer]);
}

// A file's bytes, taken out of the file system as they lie there rather than copied (a WAV of
// minutes is tens of megabytes); the file goes.
function takeFile(path) {
  const node = Module.FS.lookupPath(path).node;
  const data = node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0);
  node.contents = null;
  Module.FS.unlink(path);
  return data;
}

onmessage = (event) => {
  render(event.data).catch((error) => {
    postMessage({ error: `korvai-play: the render failed (${error.message})` });
  });
};

// The mix first, then the channels in order, as the folder --stems writes lists them.
function renderStems(name, card, stereo, started) {
  const folder = '/rendered/stems';
  Module.FS.mkdirTree(folder);
  const code = Module.ccall('web_render_stems', 'number',
                            ['string', 'string', 'number', 'string'],
                            [name, card, stereo ? 1 : 0, folder]);
  const names = Module.FS.readdir(folder).filter((file) => file.endsWith('.wav')).sort();
  const files = names.map((file) => ({ name: file, bytes: takeFile(`${folder}/${file}`) }));
  if (code !== 0) {
    postMessage({ error: messages.trim() || `korvai-play: exit code ${code}` });
    return;
  }
  const mix = files.findIndex((file) => file.name === 'mix.wav');
  if (mix > 0) files.unshift(files.splice(mix, 1)[0]);
  const zip = storedZip(files);
  postMessage({ zip, ms: performance.now() - started, files: files.length });
}

// Renders a module to WAV off the page's thread, as korvai-play --wav does: the module's
// file name, bytes, card and muted channels come in, the WAV's bytes (or the messages) go
// back. The module is written under its bare name in the current folder, so messages name
// the file as the user knows it.
'use strict';

let messages = '';
var Module = {
  print: (text) => { messages += `${text}\n`; },
  printErr: (text) => { messages += `${text}\n`; },
};
const ready = new Promise((resolve, reject) => {
  Module.onRuntimeInitialized = resolve;
  Module.onAbort = (what) => reject(new Error(`the program stopped (${what})`));
});
importScripts('korvai.js');

async function render({ name, bytes, card, muted }) {
  await ready;
  messages = '';
  Module.FS.mkdirTree('/render');
  Module.FS.mkdirTree('/rendered');
  Module.FS.chdir('/render');
  const wav = '/rendered/out.wav'; // apart, so no module's name can be the output's
  Module.FS.writeFile(name, new Uint8Array(bytes));
  const started = performance.now();
  const code = Module.ccall('web_render_wav', 'number', ['string', 'string', 'number', 'string'],
                            [name, card, muted, wav]);
  const ms = performance.now() - started;
  if (code !== 0) {
    postMessage({ error: messages.trim() || `korvai-play: exit code ${code}` });
    return;
  }
  const data = Module.FS.readFile(wav);
  Module.FS.unlink(wav);
  postMessage({ wav: data, ms }, [data.buffer]);
}

onmessage = (event) => {
  render(event.data).catch((error) => {
    postMessage({ error: `korvai-play: the render failed (${error.message})` });
  });
};

// Renders a module to WAV off the page's thread, as korvai-play --wav does: the module's
// bytes and the card come in, the WAV's bytes (or the messages) go back.
'use strict';

let messages = '';
var Module = {
  print: (text) => { messages += `${text}\n`; },
  printErr: (text) => { messages += `${text}\n`; },
};
const ready = new Promise((resolve) => { Module.onRuntimeInitialized = resolve; });
importScripts('korvai.js');

onmessage = async (event) => {
  await ready;
  const { name, bytes, card } = event.data;
  messages = '';
  Module.FS.mkdirTree('/render');
  const module = `/render/${name}`;
  const wav = '/render/out.wav';
  Module.FS.writeFile(module, new Uint8Array(bytes));
  const started = performance.now();
  const code = Module.ccall('web_render_wav', 'number', ['string', 'string', 'string'],
                            [module, card, wav]);
  const ms = performance.now() - started;
  if (code !== 0) {
    postMessage({ error: messages.trim() || `korvai-play: exit code ${code}` });
    return;
  }
  const data = Module.FS.readFile(wav);
  Module.FS.unlink(wav);
  postMessage({ wav: data, ms }, [data.buffer]);
};

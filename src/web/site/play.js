// The player page: a module opened or dropped plays live, clocked by the sound output, with
// the status line, pause, seek by order and channel mutes; "Save as WAV" renders it in a
// worker to the same bytes as korvai-play --wav. ?module=URL loads a module at once, &wav
// renders it (the link #wav, then the title "korvai-play: wav ready"), &sound=CARD picks
// the card.
'use strict';

const params = new URLSearchParams(location.search);
const $ = (id) => document.getElementById(id);
const cardSelect = $('card');
const statusLine = $('status');
const messageLine = $('message');
const infoBlock = $('info');
const wavLink = $('wav');

// What the tests and the closing figures read.
const korvaiPlay = { module: null, audio: null, playing: false, renderMs: null, wavBytes: 0 };

var Module = {
  print: (text) => console.log(text),
  printErr: (text) => {
    messageLine.textContent += `${text}\n`;
  },
  onRuntimeInitialized: () => {
    if (params.has('sound')) cardSelect.value = params.get('sound');
    if (params.has('module')) openFromUrl(params.get('module'));
  },
};

function say(text) {
  messageLine.textContent = text ? `${text}\n` : '';
}

function checkedCard() {
  const card = params.get('sound') || cardSelect.value;
  const cards = Module.UTF8ToString(Module._web_sound_cards()).split(',');
  if (!cards.includes(card)) throw new Error(`--sound: ${card} not in {${cards.join(',')}}`);
  return card;
}

async function openFromUrl(url) {
  const name = decodeURIComponent(url.split('/').pop().split('?')[0]) || 'module';
  const response = await fetch(url).catch((error) => ({ ok: false, statusText: error.message }));
  if (!response.ok) {
    say(`korvai-play: cannot load ${name} (${response.status || ''} ${response.statusText})`);
    document.title = 'korvai-play: error';
    return;
  }
  await openModule(name, new Uint8Array(await response.arrayBuffer()));
  if (params.has('wav') && korvaiPlay.module) await saveWav();
}

// The module goes into the WebAssembly file system, is described as --info does and is
// loaded for playing; the command line's message appears when it cannot be.
async function openModule(name, bytes) {
  stopPlaying();
  say('');
  infoBlock.textContent = '';
  wavLink.hidden = true;
  korvaiPlay.module = null;
  let card;
  try {
    card = checkedCard();
  } catch (error) {
    say(error.message);
    document.title = 'korvai-play: error';
    return;
  }
  Module.FS.mkdirTree('/modules');
  const path = `/modules/${name.replace(/\//g, '_')}`;
  Module.FS.writeFile(path, bytes);
  infoBlock.textContent = Module.ccall('web_player_info', 'string', ['string'], [path]);
  if (!infoBlock.textContent) {
    document.title = 'korvai-play: error';
    return;
  }
  korvaiPlay.module = { name, path, bytes, card };
  document.title = `korvai-play: ${name}`;
  for (const id of ['play', 'save']) $(id).disabled = false;
}

// Nothing on this page waits inside the WebAssembly side, so ccall is safe here.
async function play() {
  const module = korvaiPlay.module;
  if (!module) return;
  stopPlaying();
  if (Module.ccall('web_player_load', 'number', ['string', 'string'],
                   [module.path, module.card]) !== 0) {
    return;
  }
  // A fresh output for a fresh machine: both start counting from zero.
  if (korvaiPlay.audio) await korvaiPlay.audio.close();
  korvaiPlay.audio = null;
  try {
    korvaiPlay.audio = await KorvaiAudio.start();
  } catch (error) {
    say(`korvai-play: no sound output (${error.message}); playing silent on the wall clock`);
  }
  Module.korvaiAudio = korvaiPlay.audio;
  korvaiPlay.playing = true;
  korvaiPlay.timer = setInterval(pump, 20);
  buildMutes();
  for (const id of ['pause', 'seek']) $(id).disabled = false;
  $('pause').textContent = 'Pause';
}

function pump() {
  Module._web_player_pump();
  const status = JSON.parse(Module.UTF8ToString(Module._web_player_status()));
  if (!status) return;
  const seconds = Math.floor(status.seconds);
  const time = `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
  const paused = korvaiPlay.audio && !korvaiPlay.audio.running() ? '  (paused)' : '';
  statusLine.textContent = `order ${String(status.order).padStart(3)}/${status.orders}  ` +
      `row ${String(status.row).padStart(2)}  pattern ${String(status.pattern).padStart(3)}  ` +
      `${time}${paused}`;
}

function buildMutes() {
  const mutes = $('mutes');
  mutes.textContent = 'Channels: ';
  const status = JSON.parse(Module.UTF8ToString(Module._web_player_status()));
  for (let channel = 0; status && channel < status.channels; ++channel) {
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = true;
    box.title = 'unticked: muted';
    box.addEventListener('change', () => Module._web_player_mute(channel, box.checked ? 0 : 1));
    label.append(box, ` ${channel + 1}`);
    mutes.append(label);
  }
}

function stopPlaying() {
  if (!korvaiPlay.playing) return;
  clearInterval(korvaiPlay.timer);
  Module._web_player_stop();
  korvaiPlay.playing = false;
  $('mutes').textContent = '';
  for (const id of ['pause', 'seek']) $(id).disabled = true;
}

async function togglePause() {
  const audio = korvaiPlay.audio;
  if (!audio) return;
  if (audio.running()) await audio.pause(); else await audio.resume();
  $('pause').textContent = audio.running() ? 'Pause' : 'Resume';
}

function seek() {
  const order = Number($('order').value);
  if (!Module._web_player_seek(order)) say(`korvai-play: no order ${order} in this song`);
}

// The render runs in a worker, so the page stays usable meanwhile.
function saveWav() {
  const module = korvaiPlay.module;
  if (!module) return Promise.resolve();
  $('save').disabled = true;
  say('korvai-play: rendering…');
  return new Promise((resolve) => {
    const worker = new Worker('render-worker.js');
    worker.onmessage = (event) => {
      worker.terminate();
      $('save').disabled = false;
      if (event.data.error) {
        say(event.data.error);
        document.title = 'korvai-play: error';
        resolve();
        return;
      }
      say('');
      korvaiPlay.renderMs = event.data.ms;
      korvaiPlay.wavBytes = event.data.wav.length;
      if (wavLink.href) URL.revokeObjectURL(wavLink.href);
      wavLink.href = URL.createObjectURL(new Blob([event.data.wav], { type: 'audio/wav' }));
      wavLink.download = module.name.replace(/\.[^.]*$/, '') + '.wav';
      wavLink.textContent = wavLink.download;
      wavLink.hidden = false;
      document.title = 'korvai-play: wav ready';
      if (!params.has('wav')) wavLink.click();
      resolve();
    };
    worker.postMessage({ name: module.name, bytes: module.bytes, card: module.card });
  });
}

async function openFile(file) {
  await openModule(file.name, new Uint8Array(await file.arrayBuffer()));
}

$('file').addEventListener('change', (event) => {
  if (event.target.files.length) openFile(event.target.files[0]);
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length) openFile(event.dataTransfer.files[0]);
});
cardSelect.addEventListener('change', () => {
  params.delete('sound');
  if (korvaiPlay.module) korvaiPlay.module.card = cardSelect.value;
});
$('play').addEventListener('click', play);
$('pause').addEventListener('click', togglePause);
$('seek').addEventListener('click', seek);
$('save').addEventListener('click', saveWav);

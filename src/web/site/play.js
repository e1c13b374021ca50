// The player page: a module opened or dropped plays live, clocked by the sound output, with
// the status line, pause, seek by order and channel mutes; "Save as WAV" renders it in a
// worker to the same bytes as korvai-play --wav with the same channels muted. ?module=URL
// loads a module at once, &wav renders it (the link #wav, then the title
// "korvai-play: wav ready"), &sound=CARD picks the card.
import {
  $, chosenCard, fillCardMenu, minutesSeconds, params, reportFailures, startCore, startSound,
} from './page.js';

const cardSelect = $('card');
const statusLine = $('status');
const messageLine = $('message');
const infoBlock = $('info');
const wavLink = $('wav');
const playButton = $('play');
const pauseButton = $('pause');

// The folder the module is written to, and the file system's current folder: the program
// is handed the bare file name, so its messages name the file as the user knows it.
const kModuleFolder = '/modules';
// The status line is brought up to date this often, and the machine run for what the
// output played meanwhile.
const kPumpMs = 20;

// What the tests and the closing figures read.
const korvaiPlay = {
  module: null, // { name, bytes, card, channels }
  muted: 0, // bit c: channel c + 1 is not heard, live and in the WAV
  audio: null,
  playing: false,
  paused: false,
  starting: false,
  timer: null,
  renderMs: null,
  wavBytes: 0,
};
window.korvaiPlay = korvaiPlay;

let core = null;

function say(text) {
  messageLine.textContent = text ? `${text}\n` : '';
}

function failed(error) {
  say(`korvai-play: ${error.message}`);
  document.title = 'korvai-play: error';
}

reportFailures('korvai-play', (text) => {
  say(text);
  document.title = 'korvai-play: error';
});

function showButtons() {
  playButton.disabled = !korvaiPlay.module || korvaiPlay.starting;
  $('save').disabled = !korvaiPlay.module;
  pauseButton.disabled = !korvaiPlay.playing;
  $('seek').disabled = !korvaiPlay.playing;
  pauseButton.textContent = korvaiPlay.paused ? 'Resume' : 'Pause';
}

// Why a fetch of `url` was refused, in the user's words: a browser tells a page nothing
// more than that it failed.
function fetchRefusal(url) {
  const target = new URL(url, location.href);
  if (target.origin !== location.origin) {
    return `the server at ${target.origin} does not allow the file to be read from this ` +
        'page, or cannot be reached';
  }
  return 'the server cannot be reached';
}

async function openFromUrl(url) {
  const name = decodeURIComponent(url.split('/').pop().split('?')[0]) || 'module';
  let response;
  try {
    response = await fetch(url);
  } catch {
    response = { ok: false, refusal: fetchRefusal(url) };
  }
  if (!response.ok) {
    const why = response.refusal || `${response.status} ${response.statusText}`.trim();
    say(`korvai-play: cannot load ${name} (${why})`);
    document.title = 'korvai-play: error';
    return;
  }
  await openModule(name, new Uint8Array(await response.arrayBuffer()));
  if (params.has('wav') && korvaiPlay.module) await saveWav();
}

// The module goes into the WebAssembly file system, is described as --info does and loaded
// as korvai-play loads it before playing; a module that cannot be played (one whose data
// ends early included) is refused here, with the command line's message.
async function openModule(name, bytes) {
  await stopPlaying();
  say('');
  infoBlock.textContent = '';
  wavLink.hidden = true;
  korvaiPlay.module = null;
  korvaiPlay.muted = 0;
  $('mutes').textContent = '';
  showButtons();
  const card = chosenCard(cardSelect, core);
  const file = name.replace(/\//g, '_');
  core.FS.writeFile(`${kModuleFolder}/${file}`, bytes);
  const info = core.ccall('web_player_info', 'string', ['string'], [file]);
  const channels = core._web_player_channels();
  if (!info || core.ccall('web_player_check', 'number', ['string', 'string'], [file, card])) {
    document.title = 'korvai-play: error';
    return;
  }
  infoBlock.textContent = info;
  korvaiPlay.module = { name, file, bytes, card, channels };
  document.title = `korvai-play: ${name}`;
  buildMutes(channels);
  showButtons();
}

async function closeAudio() {
  const audio = korvaiPlay.audio;
  korvaiPlay.audio = null;
  core.korvaiAudio = null;
  if (audio) await audio.close();
}

// A second click while the first is still starting does nothing; the old machine and its
// output are gone before the new ones start, so only one timer and one output ever run.
async function play() {
  const module = korvaiPlay.module;
  if (!module || korvaiPlay.starting) return;
  korvaiPlay.starting = true;
  showButtons();
  try {
    await stopPlaying();
    if (core.ccall('web_player_load', 'number', ['string', 'string', 'number'],
                   [module.file, module.card, korvaiPlay.muted]) !== 0) {
      return;
    }
    // A fresh output for a fresh machine: both start counting from zero.
    korvaiPlay.audio = await startSound('korvai-play', say);
    core.korvaiAudio = korvaiPlay.audio;
    korvaiPlay.playing = true;
    korvaiPlay.paused = false;
    korvaiPlay.timer = setInterval(pump, kPumpMs);
  } finally {
    korvaiPlay.starting = false;
    showButtons();
  }
}

function pump() {
  core._web_player_pump();
  const status = JSON.parse(core.UTF8ToString(core._web_player_status()));
  if (!status) return;
  statusLine.textContent = `order ${String(status.order).padStart(3)}/${status.orders}  ` +
      `row ${String(status.row).padStart(2)}  pattern ${String(status.pattern).padStart(3)}  ` +
      `${minutesSeconds(status.seconds)}${status.paused ? '  (paused)' : ''}`;
}

// One box per channel, ticked when heard; they hold for live play and for the WAV alike.
function buildMutes(channels) {
  const mutes = $('mutes');
  mutes.textContent = 'Channels: ';
  for (let channel = 0; channel < channels; ++channel) {
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = true;
    box.title = 'unticked: muted';
    box.dataset.channel = String(channel + 1);
    box.addEventListener('change', () => {
      const bit = 1 << channel;
      korvaiPlay.muted = box.checked ? korvaiPlay.muted & ~bit : korvaiPlay.muted | bit;
      if (korvaiPlay.playing) core._web_player_mute(channel, box.checked ? 0 : 1);
    });
    label.append(box, ` ${channel + 1}`);
    mutes.append(label);
  }
}

async function stopPlaying() {
  if (korvaiPlay.timer !== null) clearInterval(korvaiPlay.timer);
  korvaiPlay.timer = null;
  if (korvaiPlay.playing) core._web_player_stop();
  korvaiPlay.playing = false;
  korvaiPlay.paused = false;
  await closeAudio();
  showButtons();
}

// Paused, the song and its sound stand still: the machine is not run and the output is
// suspended; both go on from there.
async function togglePause() {
  if (!korvaiPlay.playing) return;
  korvaiPlay.paused = !korvaiPlay.paused;
  core._web_player_pause(korvaiPlay.paused ? 1 : 0);
  showButtons();
  pump();
  const audio = korvaiPlay.audio;
  if (audio) await (korvaiPlay.paused ? audio.pause() : audio.resume());
}

function seek() {
  const order = Number($('order').value);
  if (!core._web_player_seek(order)) say(`korvai-play: no order ${order} in this song`);
}

// The render runs in a worker, so the page stays usable meanwhile. Whatever way the worker
// fails, the page says so.
function saveWav() {
  const module = korvaiPlay.module;
  if (!module) return Promise.resolve();
  $('save').disabled = true;
  say('korvai-play: rendering…');
  return new Promise((resolve) => {
    const worker = new Worker('render-worker.js');
    const finish = (error) => {
      worker.terminate();
      showButtons();
      if (error) {
        say(error);
        document.title = 'korvai-play: error';
      }
      resolve();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      finish(`korvai-play: the render failed (${event.message || 'its worker did not start'})`);
    };
    worker.onmessageerror = () => finish('korvai-play: the render failed (its answer was lost)');
    worker.onmessage = (event) => {
      if (event.data.error) {
        finish(event.data.error);
        return;
      }
      say('');
      korvaiPlay.renderMs = event.data.ms;
      korvaiPlay.wavBytes = event.data.wav.length;
      if (wavLink.href) URL.revokeObjectURL(wavLink.href);
      wavLink.href = URL.createObjectURL(new Blob([event.data.wav], { type: 'audio/wav' }));
      wavLink.download = `${module.name.replace(/\.[^.]*$/, '')}.wav`;
      wavLink.textContent = wavLink.download;
      wavLink.hidden = false;
      document.title = 'korvai-play: wav ready';
      if (!params.has('wav')) wavLink.click();
      finish(null);
    };
    worker.postMessage({ name: module.file, bytes: module.bytes, card: module.card,
                         muted: korvaiPlay.muted });
  });
}

async function openFile(file) {
  await openModule(file.name, new Uint8Array(await file.arrayBuffer()));
}

$('file').addEventListener('change', (event) => {
  if (event.target.files.length) openFile(event.target.files[0]).catch(failed);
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
  if (event.dataTransfer.files.length) openFile(event.dataTransfer.files[0]).catch(failed);
});
cardSelect.addEventListener('change', () => {
  params.delete('sound');
  if (korvaiPlay.module) korvaiPlay.module.card = cardSelect.value;
});
playButton.addEventListener('click', () => play().catch(failed));
pauseButton.addEventListener('click', () => togglePause().catch(failed));
$('seek').addEventListener('click', seek);
$('save').addEventListener('click', () => saveWav().catch(failed));

startCore({
  print: (text) => console.log(text),
  printErr: (text) => {
    messageLine.textContent += `${text}\n`;
  },
}).then((module) => {
  core = module;
  core.FS.mkdirTree(kModuleFolder);
  core.FS.chdir(kModuleFolder);
  fillCardMenu(cardSelect, core);
  if (params.has('module')) return openFromUrl(params.get('module'));
  return undefined;
}).catch(failed);

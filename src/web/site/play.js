// The player page: a module opened or dropped plays live in the machine's worker, clocked by the
// sound output (the page describes and checks modules with its own copy of the core), with the
// status line, pause, seek by order and channel mutes, and the music made visible (meters with
// scopes, or the pattern), drawn at the display's rate; "Save as WAV" renders it in a worker to
// the same bytes as korvai-play --wav with the same channels muted, and "Save stems" to a ZIP of
// korvai-play --stems's files. ?module=URL loads a module at once, &wav renders it (the link #wav,
// then the title "korvai-play: wav ready"), &stems its stems (the link #stems, then "korvai-play:
// stems ready"), &sound=CARD picks the card, &view=status|meters|pattern the view, &stereo ticks
// Stereo. #order=O&row=R (a link to a moment, which "Copy link" gives) plays from that row.
// Several files, or a folder, make a playlist played in turn (each module's first pass), in order
// or shuffled, as korvai-play plays its list. The system's media controls play, pause, step
// through the orders and the playlist.
import {
  $, chosenCard, fillCardMenu, keepForOffline, linkParams, mediaPosition, mediaSession,
  minutesSeconds, offerLink, params, reportFailures, startCore, startSound,
} from './page.js';
import { Machine } from './machine.js';
import { PlayerView } from './player-view.js';

const cardSelect = $('card');
const statusLine = $('status');
const messageLine = $('message');
const infoBlock = $('info');
const wavLink = $('wav');
const playButton = $('play');
const pauseButton = $('pause');
const viewCanvas = $('view');
const viewButton = $('view-mode');
const kViews = ['status', 'meters', 'pattern'];
// The files a folder or a drop gives that are taken as modules.
const kModuleName = /\.(s3m|mod)$/i;
// A swipe across the view this long (CSS pixels) steps an order.
const kSwipePixels = 50;

// The folder the module is written to, and the file system's current folder: the program
// is handed the bare file name, so its messages name the file as the user knows it.
const kModuleFolder = '/modules';
// The cards that play in stereo when asked (--stereo); the UltraSound always does.
const kStereoCards = ['sbpro', 'sb16'];

// What the tests and the closing figures read.
const korvaiPlay = {
  module: null, // { name, bytes, card, channels }
  muted: 0, // bit c: channel c + 1 is not heard, live and in the WAV
  audio: null,
  playing: false,
  paused: false,
  starting: false,
  // What the machine's worker last said, of the moment heard: order, orders, row, pattern,
  // seconds, channels, paused, lead (seconds the machine runs ahead of what is heard),
  // finished, sound (the output frame of the moment).
  status: null,
  viewAsked: false, // a view asked of the worker and not come yet
  spareView: null, // the buffer of the view drawn before the last, to go back to the worker
  seconds: () => (korvaiPlay.status ? korvaiPlay.status.seconds : 0),
  renderMs: null,
  wavBytes: 0,
  view: kViews.includes(params.get('view')) ? params.get('view') : 'meters',
  viewer: null,
  frameRequest: 0,
  // performance marks around each frame's work, while true
  marking: false,
  shown: { order: -1, row: -1, seconds: -1, paused: false },
  // The playlist: { name, url } or { name, file } entries, played in the order of `turns`
  // (their indices, shuffled or not), `turn` the one open.
  playlist: [],
  turns: [],
  turn: 0,
  startAt: null, // { order, row } from a link, for the next play
  link: null,
  machine: null, // the machine's worker
};
window.korvaiPlay = korvaiPlay;

let core = null;
let viewer = null;
let machine = null;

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
  $('save-stems').disabled = !korvaiPlay.module;
  pauseButton.disabled = !korvaiPlay.playing;
  $('copy-link').disabled = !korvaiPlay.module;
  const several = korvaiPlay.playlist.length > 1;
  $('previous').disabled = !several;
  $('next').disabled = !several;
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
  await openModule(name, new Uint8Array(await response.arrayBuffer()), url);
  if (params.has('wav') && korvaiPlay.module) await saveWav();
  if (params.has('stems') && korvaiPlay.module) await saveStems();
}

// The module goes into the WebAssembly file system, is described as --info does and loaded
// as korvai-play loads it before playing; a module that cannot be played (one whose data
// ends early included) is refused here, with the command line's message.
async function openModule(name, bytes, url = null) {
  await stopPlaying();
  say('');
  infoBlock.textContent = '';
  wavLink.hidden = true;
  $('stems').hidden = true;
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
  // The first pass's length, as korvai-play --info closes with it.
  const length = core.ccall('web_player_length', 'number', ['string'], [file]);
  infoBlock.textContent = length < 0 ? info : `${info}Length:         ${Math.floor(length / 60)}:${
    (length % 60).toFixed(2).padStart(5, '0')} (first pass, on the ideal clock)\n`;
  const title = (info.match(/^Title:\s*(.*)$/m) || ['', ''])[1].trim();
  korvaiPlay.module = { name, file, bytes, card, channels, title, url, length,
                        total: length < 0 ? '' : minutesSeconds(length) };
  $('title').textContent = korvaiPlay.module.title || name;
  document.title = `korvai-play: ${name}`;
  mediaSession({ title: title || name, album: name, artist: 'korvai-play' }, mediaActions);
  mediaPosition(0, length, false);
  buildMutes(channels);
  showButtons();
  showStereo();
  fitView();
}

async function closeAudio() {
  const audio = korvaiPlay.audio;
  korvaiPlay.audio = null;
  if (audio) await audio.close();
}

// The Sound Blaster Pro and 16 play in stereo when the box is ticked; other cards have no
// such choice.
function stereoCard(card) {
  return kStereoCards.includes(card);
}

function stereoWanted(card) {
  return stereoCard(card) && $('stereo').checked;
}

function showStereo() {
  const box = $('stereo');
  box.disabled = !stereoCard(askedCardOrMenu());
  box.parentElement.title = box.disabled ? 'only the Sound Blaster Pro and 16 play in stereo' :
    'the Sound Blaster Pro and 16 in stereo, by the channels\' pans';
}

function askedCardOrMenu() {
  return korvaiPlay.module ? korvaiPlay.module.card : cardSelect.value;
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
    // A fresh output for a fresh machine: both start counting from zero. The output starts
    // first, while the click still lets a page start sound.
    const audio = await startSound('korvai-play', say);
    // In a playlist each module plays its first pass, then the next comes.
    const loops = korvaiPlay.playlist.length > 1 ? 1 : 0;
    const startAt = korvaiPlay.startAt;
    machine.attachOutput(audio);
    const loaded = await machine.ask({ load: {
      file: module.file, bytes: module.bytes, card: module.card, muted: korvaiPlay.muted, loops,
      stereo: stereoWanted(module.card), startAt } });
    if (!loaded.loaded) {
      if (audio) await audio.close();
      return;
    }
    korvaiPlay.audio = audio;
    korvaiPlay.startAt = null;
    playButton.textContent = 'Play';
    if (!loaded.startedAt) {
      say(`korvai-play: no order ${startAt.order} in this song; it plays from its start`);
    }
    korvaiPlay.playing = true;
    korvaiPlay.paused = false;
    viewer.startSong(loaded.format);
    korvaiPlay.shown.order = -1;
    if (!korvaiPlay.frameRequest) korvaiPlay.frameRequest = requestAnimationFrame(frame);
  } finally {
    korvaiPlay.starting = false;
    showButtons();
  }
}

// What the machine's worker says: the status and view after each turn of the machine, the
// program's messages.
function fromMachine(message) {
  if (message.printErr !== undefined) messageLine.textContent += `${message.printErr}\n`;
  if (message.print !== undefined) console.log(message.print);
  if (message.error !== undefined) failed(new Error(message.error));
  if (message.status === undefined || !korvaiPlay.playing) return;
  korvaiPlay.status = message.status;
  if (message.view !== undefined) {
    korvaiPlay.viewAsked = false;
    korvaiPlay.spareView = viewer.latest;
    viewer.receive(message.view);
  }
  if (korvaiPlay.playlist.length > 1 && message.status.finished) {
    korvaiPlay.status.finished = false; // the step is taken once
    stepPlaylist(1).catch(failed);
  }
}

// Once a frame of the display: the view taken and drawn, the status line from the same view,
// so the two always agree. The line is made anew only when what it says changes.
function frame() {
  korvaiPlay.frameRequest = korvaiPlay.playing ? requestAnimationFrame(frame) : 0;
  if (!korvaiPlay.playing) return;
  askView();
  if (korvaiPlay.marking) performance.mark('view-start');
  if (viewer.take()) {
    viewer.draw();
    showStatus(false);
  }
  if (korvaiPlay.marking) performance.measure('view-frame', 'view-start');
}

// The next view, asked of the worker for the display's next frame.
function askView() {
  if (korvaiPlay.viewAsked) return;
  korvaiPlay.viewAsked = true;
  const spare = korvaiPlay.spareView;
  korvaiPlay.spareView = null;
  machine.send({ view: spare }, spare ? [spare] : []);
}

function showStatus(always) {
  const shown = korvaiPlay.shown;
  const status = korvaiPlay.status;
  if (!status) return;
  const seconds = Math.floor(status.seconds);
  const order = viewer.order;
  const row = viewer.row;
  if (!always && shown.order === order && shown.row === row && shown.seconds === seconds &&
      shown.paused === korvaiPlay.paused) {
    return;
  }
  shown.order = order;
  shown.row = row;
  shown.seconds = seconds;
  shown.paused = korvaiPlay.paused;
  const module = korvaiPlay.module;
  mediaPosition(seconds, module ? module.length : 0, !korvaiPlay.paused);
  statusLine.textContent = `order ${String(order).padStart(3)}/${status.orders}  ` +
      `row ${String(row).padStart(2)}  pattern ${String(viewer.pattern).padStart(3)}  ` +
      `${minutesSeconds(seconds)}${module && module.total ? ` / ${module.total}` : ''}` +
      `${korvaiPlay.paused ? '  (paused)' : ''}`;
  showSound(status);
}

// The output's state and latency: its own, and how far the machine runs ahead of it.
function showSound(status) {
  machine.followLatency();
  const audio = korvaiPlay.audio;
  $('sound').textContent = !audio ? 'sound: none (silent, on the wall clock)' :
    `sound: ${audio.context.state}, ${audio.underruns} underruns, latency ` +
    `${(audio.outputLatency() * 1000).toFixed(0)} ms + ${(status.lead * 1000).toFixed(0)} ms ahead`;
}

// The view shown: the status line alone, or with the meters or the pattern under it.
function showView(view) {
  korvaiPlay.view = view;
  viewButton.textContent = `View: ${view}`;
  viewer.mode = view;
  viewCanvas.hidden = view === 'status';
  fitView();
}

function fitView() {
  if (viewCanvas.hidden) return;
  const channels = korvaiPlay.module ? korvaiPlay.module.channels : 4;
  viewCanvas.style.height = `${viewer.wantedHeight(channels)}px`;
  viewer.resize();
  if (korvaiPlay.playing && viewer.take()) viewer.draw();
}

// Mutes hold for live play and for the WAV alike; the boxes show them.
function setMuted(channel, muted) {
  const bit = 1 << channel;
  korvaiPlay.muted = muted ? korvaiPlay.muted | bit : korvaiPlay.muted & ~bit;
  const box = document.querySelector(`#mutes input[data-channel="${channel + 1}"]`);
  if (box) box.checked = !muted;
  if (korvaiPlay.playing) machine.send({ mute: { channel, muted } });
}

function toggleMute(channel) {
  if (!korvaiPlay.module || channel < 0 || channel >= korvaiPlay.module.channels) return;
  setMuted(channel, (korvaiPlay.muted & (1 << channel)) === 0);
}

// Only this channel heard; solo again, every channel heard.
function solo(channel) {
  const channels = korvaiPlay.module ? korvaiPlay.module.channels : 0;
  if (channel < 0 || channel >= channels) return;
  const all = channels >= 32 ? 0xFFFFFFFF : (2 ** channels) - 1;
  const alone = (all & ~(1 << channel)) >>> 0;
  const soloed = (korvaiPlay.muted >>> 0) === alone;
  for (let c = 0; c < channels; ++c) setMuted(c, !soloed && c !== channel);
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
    box.addEventListener('change', () => setMuted(channel, !box.checked));
    label.append(box, ` ${channel + 1}`);
    mutes.append(label);
  }
}

// The playlist: the files given (in their order, a folder's sorted by path), played in turn.
async function setPlaylist(entries) {
  const modules = entries.length > 1 ? entries.filter((entry) => kModuleName.test(entry.name)) :
    entries;
  if (modules.length === 0) {
    say('korvai-play: no S3M or MOD file among those');
    return;
  }
  korvaiPlay.playlist = modules;
  korvaiPlay.turn = 0;
  arrangeTurns();
  await openTurn(false);
}

// In order, or shuffled with the module open (if any) kept first.
function arrangeTurns() {
  const count = korvaiPlay.playlist.length;
  const current = korvaiPlay.turns[korvaiPlay.turn];
  const turns = Array.from({ length: count }, (_, i) => i);
  if ($('shuffle').checked) {
    for (let i = count - 1; i > 0; --i) {
      const j = Math.floor(Math.random() * (i + 1));
      [turns[i], turns[j]] = [turns[j], turns[i]];
    }
    const at = turns.indexOf(current);
    if (at > 0) [turns[0], turns[at]] = [turns[at], turns[0]];
  }
  korvaiPlay.turns = turns;
  korvaiPlay.turn = turns.indexOf(current) >= 0 ? turns.indexOf(current) : 0;
  showPlaylist();
}

function showPlaylist() {
  const list = $('playlist');
  list.textContent = '';
  list.hidden = korvaiPlay.playlist.length < 2;
  korvaiPlay.turns.forEach((index, turn) => {
    const item = document.createElement('li');
    item.textContent = korvaiPlay.playlist[index].name;
    if (turn === korvaiPlay.turn) item.className = 'current';
    item.addEventListener('click', () => {
      korvaiPlay.turn = turn;
      openTurn(korvaiPlay.playing).catch(failed);
    });
    list.append(item);
  });
}

async function openTurn(andPlay) {
  const entry = korvaiPlay.playlist[korvaiPlay.turns[korvaiPlay.turn]];
  showPlaylist();
  if (entry.file) await openModule(entry.name, new Uint8Array(await entry.file.arrayBuffer()));
  else await openFromUrl(entry.url);
  if (andPlay && korvaiPlay.module) await play();
}

// The next (1) or previous (-1) module of the playlist, played if one was playing.
async function stepPlaylist(step) {
  const count = korvaiPlay.playlist.length;
  if (count < 2) return;
  const playing = korvaiPlay.playing;
  await stopPlaying();
  korvaiPlay.turn = (korvaiPlay.turn + step + count) % count;
  await openTurn(playing || step > 0);
}

// A neighbouring order of the song playing.
function stepOrder(step) {
  if (korvaiPlay.playing) machine.send({ step });
}

// The moment playing as a link: the module's URL and the order and row. A file from this
// computer has no URL another browser could open.
function copyLink() {
  const module = korvaiPlay.module;
  if (!module) return;
  if (!module.url) {
    $('link').hidden = true;
    say('korvai-play: a file opened from this computer cannot be linked (open the module ' +
        'from a web address, play.html?module=URL, to have a link)');
    return;
  }
  const at = korvaiPlay.playing && viewer.take() ? { order: viewer.order, row: viewer.row } :
    { order: 0, row: 0 };
  const url = new URL(location.href);
  url.search = `?module=${encodeURIComponent(module.url)}`;
  url.hash = `order=${at.order}&row=${at.row}`;
  korvaiPlay.link = url.href;
  offerLink($('link'), url.href).then((copied) => {
    say(copied ? 'korvai-play: the link is on the clipboard' : '');
  });
}

// What the system's media controls do.
const mediaActions = {
  play: () => {
    if (!korvaiPlay.playing) play().catch(failed);
    else if (korvaiPlay.paused) togglePause().catch(failed);
  },
  pause: () => {
    if (korvaiPlay.playing && !korvaiPlay.paused) togglePause().catch(failed);
  },
  stop: () => stopPlaying().catch(failed),
  previoustrack: () => stepPlaylist(-1).catch(failed),
  nexttrack: () => stepPlaylist(1).catch(failed),
  seekbackward: () => stepOrder(-1),
  seekforward: () => stepOrder(1),
};

async function stopPlaying() {
  if (korvaiPlay.playing) await machine.ask({ stop: true });
  korvaiPlay.playing = false;
  korvaiPlay.paused = false;
  korvaiPlay.status = null;
  korvaiPlay.viewAsked = false;
  korvaiPlay.spareView = null;
  viewer.receive(null);
  await closeAudio();
  showButtons();
}

// Paused, the song and its sound stand still: the machine is not run and the output is
// suspended; both go on from there.
async function togglePause() {
  if (!korvaiPlay.playing) return;
  korvaiPlay.paused = !korvaiPlay.paused;
  // Once the worker has it, what it says next is the song standing still.
  await machine.ask({ pause: korvaiPlay.paused });
  if (korvaiPlay.status) korvaiPlay.status.paused = korvaiPlay.paused;
  showButtons();
  if (viewer.take()) showStatus(true);
  const audio = korvaiPlay.audio;
  if (!audio) return;
  await (korvaiPlay.paused ? audio.pause() : audio.resume());
  if (korvaiPlay.status && audio === korvaiPlay.audio) showSound(korvaiPlay.status);
}

async function seek(order = Number($('order').value)) {
  if (!await machine.ask({ seek: order })) say(`korvai-play: no order ${order} in this song`);
}

// The render runs in a worker, so the page stays usable meanwhile. Whatever way the worker
// fails, the page says so.
function saveWav() {
  return renderInWorker(false, (data, module) => {
    korvaiPlay.renderMs = data.ms;
    korvaiPlay.wavBytes = data.wav.length;
    offer(wavLink, new Blob([data.wav], { type: 'audio/wav' }),
          `${module.name.replace(/\.[^.]*$/, '')}.wav`);
    document.title = 'korvai-play: wav ready';
    if (!params.has('wav')) wavLink.click();
  });
}

// The mix and each channel alone, as korvai-play --stems writes them, in one ZIP.
function saveStems() {
  return renderInWorker(true, (data, module) => {
    korvaiPlay.stemsMs = data.ms;
    const link = $('stems');
    offer(link, data.zip, `${module.name.replace(/\.[^.]*$/, '')}-stems.zip`);
    document.title = 'korvai-play: stems ready';
    if (!params.has('stems')) link.click();
  });
}

function offer(link, blob, name) {
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.textContent = name;
  link.hidden = false;
}

function renderInWorker(stems, done) {
  const module = korvaiPlay.module;
  if (!module) return Promise.resolve();
  $('save').disabled = true;
  $('save-stems').disabled = true;
  say('korvai-play: rendering…');
  return new Promise((resolve) => {
    const worker = new Worker(`render-worker.js?core=${core.coreFolder}`);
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
      done(event.data, module);
      finish(null);
    };
    worker.postMessage({ name: module.file, bytes: module.bytes, card: module.card,
                         muted: korvaiPlay.muted, stereo: stereoWanted(module.card), stems });
  });
}

function filesChosen(event) {
  const files = Array.from(event.target.files)
      .map((file) => ({ name: file.name, path: file.webkitRelativePath || file.name, file }));
  if (event.target.id === 'folder') files.sort((a, b) => (a.path < b.path ? -1 : 1));
  if (files.length) setPlaylist(files).catch(failed);
}
$('file').addEventListener('change', filesChosen);
$('folder').addEventListener('change', filesChosen);

// The files of a drop, folders' files among them (sorted by path), in the order dropped.
async function droppedFiles(transfer) {
  const entries = Array.from(transfer.items || [])
      .map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  if (entries.length === 0 || entries.some((entry) => !entry)) {
    return Array.from(transfer.files).map((file) => ({ name: file.name, file }));
  }
  const files = [];
  const walk = async (entry) => {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      files.push({ name: file.name, path: entry.fullPath, file });
      return;
    }
    const reader = entry.createReader();
    const children = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      children.push(...batch);
    }
    children.sort((a, b) => (a.fullPath < b.fullPath ? -1 : 1));
    for (const child of children) await walk(child);
  };
  for (const entry of entries) await walk(entry);
  return files;
}
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  droppedFiles(event.dataTransfer).then((files) => {
    if (files.length) return setPlaylist(files);
    return undefined;
  }).catch(failed);
});
$('previous').addEventListener('click', () => stepPlaylist(-1).catch(failed));
$('next').addEventListener('click', () => stepPlaylist(1).catch(failed));
$('shuffle').addEventListener('change', () => {
  if (korvaiPlay.playlist.length > 1) arrangeTurns();
});
$('copy-link').addEventListener('click', copyLink);
// Ticked or unticked while a song plays, it plays on from where it is, in the new way.
$('stereo').addEventListener('change', () => {
  if (!korvaiPlay.playing || !viewer.take()) return;
  korvaiPlay.startAt = { order: viewer.order, row: viewer.row };
  play().catch(failed);
});
cardSelect.addEventListener('change', () => {
  params.delete('sound');
  if (korvaiPlay.module) korvaiPlay.module.card = cardSelect.value;
  showStereo();
});
playButton.addEventListener('click', () => play().catch(failed));
pauseButton.addEventListener('click', () => togglePause().catch(failed));
$('seek').addEventListener('click', () => seek().catch(failed));
$('save').addEventListener('click', () => saveWav().catch(failed));
$('save-stems').addEventListener('click', () => saveStems().catch(failed));

viewButton.addEventListener('click', () => {
  showView(kViews[(kViews.indexOf(korvaiPlay.view) + 1) % kViews.length]);
});
viewCanvas.addEventListener('click', (event) => {
  toggleMute(viewer.hitChannel(event.offsetX, event.offsetY));
});
// On a touch screen a swipe across the view steps the order (left: on, right: back).
let swipeFrom = null;
viewCanvas.addEventListener('pointerdown', (event) => {
  swipeFrom = event.pointerType === 'touch' ? { x: event.clientX, y: event.clientY } : null;
});
viewCanvas.addEventListener('pointerup', (event) => {
  if (!swipeFrom) return;
  const dx = event.clientX - swipeFrom.x;
  const dy = event.clientY - swipeFrom.y;
  swipeFrom = null;
  if (Math.abs(dx) >= kSwipePixels && Math.abs(dx) > 2 * Math.abs(dy)) stepOrder(dx < 0 ? 1 : -1);
});
// The double click's two clicks have put the channel back as it was; then it is soloed.
viewCanvas.addEventListener('dblclick', (event) => {
  event.preventDefault();
  solo(viewer.hitChannel(event.offsetX, event.offsetY));
});
window.addEventListener('resize', () => {
  if (viewer) fitView();
});
document.addEventListener('keydown', (event) => {
  const target = event.target;
  if (!viewer || event.ctrlKey || event.altKey || event.metaKey ||
      (target && (target.tagName === 'INPUT' || target.tagName === 'SELECT'))) {
    return;
  }
  const key = event.key;
  if (key === ' ') {
    togglePause().catch(failed);
  } else if (key === 'ArrowLeft' || key === 'ArrowRight') {
    stepOrder(key === 'ArrowRight' ? 1 : -1);
  } else if (key === 'PageUp' || key === 'PageDown') {
    stepPlaylist(key === 'PageDown' ? 1 : -1).catch(failed);
  } else if (key === 'ArrowUp' || key === 'ArrowDown') {
    viewer.firstChannel = Math.max(0, viewer.firstChannel + (key === 'ArrowDown' ? 1 : -1));
  } else if (/^[0-9]$/.test(key)) {
    toggleMute(key === '0' ? 9 : Number(key) - 1);
  } else if (key === 'v' || key === 'V') {
    showView(kViews[(kViews.indexOf(korvaiPlay.view) + 1) % kViews.length]);
  } else {
    return;
  }
  event.preventDefault();
});

// A focused button would take Space as a click of its own when the key comes up.
document.addEventListener('keyup', (event) => {
  const target = event.target;
  if (event.key === ' ' && !(target && (target.tagName === 'INPUT' || target.tagName === 'SELECT'))) {
    event.preventDefault();
  }
});

startCore({
  print: (text) => console.log(text),
  printErr: (text) => {
    messageLine.textContent += `${text}\n`;
  },
}).then((module) => {
  core = module;
  viewer = new PlayerView(core, viewCanvas);
  korvaiPlay.viewer = viewer;
  showView(korvaiPlay.view);
  core.FS.mkdirTree(kModuleFolder);
  core.FS.chdir(kModuleFolder);
  fillCardMenu(cardSelect, core);
  $('stereo').checked = params.has('stereo');
  showStereo();
  machine = new Machine(core.coreFolder, fromMachine, failed);
  korvaiPlay.machine = machine;
  if (linkParams.has('order')) {
    const order = Number(linkParams.get('order'));
    const row = Number(linkParams.get('row') || 0);
    if (Number.isInteger(order) && order >= 0 && Number.isInteger(row) && row >= 0) {
      korvaiPlay.startAt = { order, row };
      playButton.textContent = `Play from order ${order} row ${row}`;
    }
  }
  if (params.has('module')) return openFromUrl(params.get('module'));
  return undefined;
}).catch(failed);

keepForOffline();

// The show page. With ?frames=N it runs the virtual clock to presented frame N on the page,
// leaves that frame on #screen and sets the title to "korvai: frame N"; otherwise a click (or
// a tap) starts the show live in the machine's worker, clocked by the sound output, its
// frames drawn by the worker on the screen canvas handed to it. ?sound=CARD picks the emulated sound
// card. A link to a moment, #t=SECONDS&sound=CARD, starts the show at frame round(t × 70),
// reached by running the machine unpaced and undrawn; "Copy link" gives the moment shown.
import {
  $, chosenCard, fillCardMenu, keepForOffline, linkParams, mediaPosition, mediaSession,
  minutesSeconds, offerLink, params, reportFailures, startCore, startSound,
} from './page.js';
import { Machine } from './machine.js';

// A link's seconds become frames at this rate, as a frame of the headless run is numbered.
const kLinkFramesPerSecond = 70;

const testFrame = params.has('frames') ? Number(params.get('frames')) : null;
const screenCanvas = $('screen');
const stage = $('stage');
const startButton = $('start');
const cardSelect = $('card');
const statusLine = $('status');
const messageLine = $('message');

function showMessage(text) {
  messageLine.textContent = text;
}

// What the tests and the closing figures read; live, the machine's clock and lead are as the
// worker last said.
const korvaiShow = {
  startedAt: null, // performance.now() of the start click
  firstFrameMs: null, // from the start click to the first frame on the canvas
  frame: -1, // the frame on the screen
  sound: 0, // the output frame its sound is at: it is drawn once that is heard
  late: 0, // seconds the sound heard was past it when it was drawn
  audio: null,
  machine: null,
  ended: false,
  seconds: 0,
  leadSeconds: 0,
  machineSeconds: () => korvaiShow.seconds,
  // From a frame's sound being made to its being heard, in milliseconds: the output's own
  // latency and the lead the machine keeps over it.
  latency: () => ({
    outputMs: korvaiShow.audio ? korvaiShow.audio.outputLatency() * 1000 : 0,
    leadMs: korvaiShow.leadSeconds * 1000,
  }),
  consoleText: '',
  runMs: null, // how long the run took, start to end
  liveFrom: 0, // the linked moment's frame, where the live show begins
  // The first frame shown of a linked run: its number, its pixels and how long after the
  // start it came.
  arrival: null,
  duration: 0, // the song's first pass in seconds, for the system's media controls
  paused: false,
};
window.korvaiShow = korvaiShow;

reportFailures('korvai', showMessage);

let core = null;
let machine = null; // the live show's worker
const showFiles = [];
let liveEnded = null; // resolves with the live run's last frame

// The show's files go where the machine's current directory is, on the page and in the
// worker.
async function loadShowFiles() {
  core.FS.mkdirTree('/show');
  for (const name of ['korvai.s3m', 'korvai.000', 'korvai.001']) {
    const response = await fetch(`data/${name}`);
    if (!response.ok) continue; // the program says what is missing, as it does natively
    const bytes = new Uint8Array(await response.arrayBuffer());
    core.FS.writeFile(`/show/${name}`, bytes);
    showFiles.push({ name, bytes });
  }
}

// What the live show's worker says: each frame shown, the program's text, the run's end.
function fromMachine(message) {
  if (message.frame !== undefined) frameShown(message.frame, message.arrival);
  if (message.seconds !== undefined) korvaiShow.seconds = message.seconds;
  if (message.lead !== undefined) korvaiShow.leadSeconds = message.lead;
  if (message.sound !== undefined) korvaiShow.sound = message.sound;
  if (message.late !== undefined) korvaiShow.late = message.late;
  if (message.console !== undefined) korvaiShow.consoleText += message.console;
  if (message.print !== undefined) console.log(message.print);
  if (message.printErr !== undefined) console.warn(message.printErr);
  if (message.error !== undefined) failed(new Error(message.error));
  if (message.ended !== undefined) liveEnded(message.ended);
}

function frameShown(frame, arrival) {
  korvaiShow.frame = frame;
  if (korvaiShow.firstFrameMs !== null || korvaiShow.startedAt === null) return;
  korvaiShow.firstFrameMs = performance.now() - korvaiShow.startedAt;
  if (arrival) korvaiShow.arrival = { ...arrival, ms: korvaiShow.firstFrameMs };
}

// The virtual clock's frame runs on the page; the live show in the worker, on the screen
// canvas handed over to it.
function runFrames(card, stopFrame) {
  return core.ccall('web_show_run', 'number', ['string', 'number', 'number'],
                    [card, stopFrame, 0], { async: true });
}

function runLive(card, liveFrom) {
  const canvas = screenCanvas.transferControlToOffscreen();
  const ended = new Promise((resolve) => {
    liveEnded = resolve;
  });
  machine.send({ hidden: document.hidden, show: { card, liveFrom, canvas, files: showFiles } },
               [canvas]);
  return ended;
}

async function runShow(card, stopFrame, liveFrom = 0) {
  const started = performance.now();
  const frame = await (stopFrame >= 0 ? runFrames(card, stopFrame) : runLive(card, liveFrom));
  korvaiShow.ended = true;
  korvaiShow.runMs = performance.now() - started;
  if (frame < 0) {
    showMessage(korvaiShow.consoleText.trim());
    document.title = `korvai: ended with exit code ${-1 - frame}`;
    return;
  }
  document.title = `korvai: frame ${frame}`;
}

function failed(error) {
  showMessage(`korvai: ${error.message}`);
  document.title = 'korvai: error';
}

function ready() {
  fillCardMenu(cardSelect, core);
  if (testFrame !== null) {
    startButton.remove();
    let card;
    try {
      card = chosenCard(cardSelect, core);
    } catch (error) {
      failed(error);
      return;
    }
    runShow(card, testFrame).catch(failed);
    return;
  }
  machine = new Machine(core.coreFolder, fromMachine, failed);
  korvaiShow.machine = machine;
  startButton.disabled = false;
  startButton.textContent = korvaiShow.liveFrom > 0 ?
    `Start at ${minutesSeconds(korvaiShow.liveFrom / kLinkFramesPerSecond)}` : 'Start';
  startButton.addEventListener('click', () => start().catch(failed), { once: true });
  mediaSession({ title: showTitle(), album: 'korvai.s3m', artist: 'korvai' }, {
    play: () => (korvaiShow.startedAt === null ? start() : setPaused(false)).catch(failed),
    pause: () => setPaused(true).catch(failed),
  });
}

// The song's title, as its file says it, for the system's media controls.
function showTitle() {
  const info = core.ccall('web_player_info', 'string', ['string'], ['/show/korvai.s3m']);
  korvaiShow.duration = Math.max(0, core.ccall('web_player_length', 'number', ['string'],
                                               ['/show/korvai.s3m']));
  return (info.match(/^Title:\s*(.*)$/m) || ['', ''])[1].trim() || 'korvai';
}

async function start() {
  if (korvaiShow.startedAt !== null) return;
  korvaiShow.startedAt = performance.now();
  startButton.remove();
  cardSelect.disabled = true;
  const card = chosenCard(cardSelect, core);
  korvaiShow.audio = await startSound('korvai', showMessage);
  machine.attachOutput(korvaiShow.audio);
  setInterval(updateStatus, 250);
  if (korvaiShow.liveFrom > 0) {
    statusLine.textContent = `going to ${minutesSeconds(korvaiShow.liveFrom / kLinkFramesPerSecond)}…`;
  }
  linkButton.disabled = false;
  await runShow(card, -1, korvaiShow.liveFrom);
}

// Paused from the system's controls, as when the tab is hidden: the show stands still and
// the output stops.
async function setPaused(paused) {
  const audio = korvaiShow.audio;
  korvaiShow.paused = paused;
  if (korvaiShow.ended) return;
  // Once the worker has it, no frame comes after the pause.
  await machine.ask({ showPause: paused });
  if (!audio) return;
  await (paused ? audio.pause() : audio.resume());
  updateStatus();
}

// The moment on the screen as a link, with the card it plays on.
const linkButton = $('copy-link');
linkButton.addEventListener('click', () => {
  const seconds = Math.max(0, korvaiShow.frame) / kLinkFramesPerSecond;
  const url = new URL(location.href);
  url.search = '';
  url.hash = `t=${seconds.toFixed(2)}&sound=${chosenCard(cardSelect, core)}`;
  korvaiShow.link = url.href;
  offerLink($('link'), url.href).then((copied) => {
    showMessage(copied ? 'korvai: the link is on the clipboard' : '');
  });
});

function updateStatus() {
  machine.followLatency();
  const audio = korvaiShow.audio;
  let sound = 'silent';
  if (audio) {
    const { outputMs, leadMs } = korvaiShow.latency();
    sound = `${audio.context.state}, ${audio.underruns} underruns, ` +
        `latency ${outputMs.toFixed(0)} ms + ${leadMs.toFixed(0)} ms ahead`;
  }
  const seconds = korvaiShow.machineSeconds();
  statusLine.textContent = `${minutesSeconds(seconds)} (${sound})`;
  mediaPosition(seconds, korvaiShow.duration, !korvaiShow.paused && !korvaiShow.ended);
}

// The show pauses while the tab is hidden: its sound stops, and with it the machine's clock.
document.addEventListener('visibilitychange', () => {
  if (machine) machine.send({ hidden: document.hidden });
  const audio = korvaiShow.audio;
  if (!audio || korvaiShow.ended || korvaiShow.paused) return;
  (document.hidden ? audio.pause() : audio.resume()).catch(failed);
});

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else stage.requestFullscreen().catch(() => {});
}
$('fullscreen').addEventListener('click', toggleFullscreen);
screenCanvas.addEventListener('dblclick', toggleFullscreen);
// On a touch screen a tap on the running show is the double click.
screenCanvas.addEventListener('pointerup', (event) => {
  if (event.pointerType === 'touch' && korvaiShow.startedAt !== null) toggleFullscreen();
});

// Escape reaches the machine as its scan code (01h down, 81h up): one press, however short,
// hurries the show to its end text. F11 toggles full screen.
const kScanEscape = 0x01;
const kReleaseBit = 0x80;
document.addEventListener('keydown', (event) => {
  if (event.key === 'F11') {
    event.preventDefault();
    toggleFullscreen();
  } else if (event.key === 'Escape' && !event.repeat && korvaiShow.startedAt !== null) {
    machine.send({ key: kScanEscape });
  }
});
document.addEventListener('keyup', (event) => {
  if (event.key === 'Escape' && korvaiShow.startedAt !== null) {
    machine.send({ key: kScanEscape | kReleaseBit });
  }
});

startCore({
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  korvaiConsole: (text) => {
    korvaiShow.consoleText += text;
  },
  korvaiFrame: (frame) => {
    korvaiShow.frame = frame;
  },
}).then(async (module) => {
  core = module;
  await loadShowFiles();
  if (linkParams.has('t')) {
    const seconds = Number(linkParams.get('t'));
    if (Number.isFinite(seconds) && seconds > 0) {
      korvaiShow.liveFrom = Math.round(seconds * kLinkFramesPerSecond);
    } else {
      showMessage(`korvai: no moment ${linkParams.get('t')} in the show; it starts at its start`);
    }
  }
  ready();
}).catch(failed);

keepForOffline();

// The show page. With ?frames=N it runs the virtual clock to presented frame N, leaves that
// frame on #screen and sets the title to "korvai: frame N"; otherwise a click starts the
// show live, clocked by the sound output. ?sound=CARD picks the emulated sound card.
'use strict';

const params = new URLSearchParams(location.search);
const testFrame = params.has('frames') ? Number(params.get('frames')) : null;
const screenCanvas = document.getElementById('screen');
const stage = document.getElementById('stage');
const startButton = document.getElementById('start');
const cardSelect = document.getElementById('card');
const statusLine = document.getElementById('status');
const messageLine = document.getElementById('message');

// What the tests and the closing figures read. The page calls the WebAssembly exports
// directly while the show runs: ccall would take a running show's pause for its own.
const korvaiShow = {
  startedAt: null, // performance.now() of the start click
  firstFrameMs: null, // from the start click to the first frame on the canvas
  frame: -1,
  audio: null,
  ended: false,
  machineSeconds: () => Module._web_machine_seconds(),
  consoleText: '',
  runMs: null, // how long the run took, start to end
};

var Module = {
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  korvaiConsole: (text) => {
    korvaiShow.consoleText += text;
  },
  korvaiFrame: (frame) => {
    korvaiShow.frame = frame;
    if (korvaiShow.firstFrameMs === null && korvaiShow.startedAt !== null) {
      korvaiShow.firstFrameMs = performance.now() - korvaiShow.startedAt;
    }
  },
  onRuntimeInitialized: () => {
    loadShowFiles().then(ready, (error) => showMessage(`korvai: ${error.message}`));
  },
};

function showMessage(text) {
  messageLine.textContent = text;
}

// The show's files go where the machine's current directory is.
async function loadShowFiles() {
  Module.FS.mkdirTree('/show');
  for (const name of ['korvai.s3m', 'korvai.000', 'korvai.001']) {
    const response = await fetch(`data/${name}`);
    if (!response.ok) continue; // the program says what is missing, as it does natively
    Module.FS.writeFile(`/show/${name}`, new Uint8Array(await response.arrayBuffer()));
  }
}

function checkedCard() {
  const card = params.get('sound') || cardSelect.value;
  const cards = Module.UTF8ToString(Module._web_sound_cards()).split(',');
  if (!cards.includes(card)) {
    throw new Error(`--sound: ${card} not in {${cards.join(',')}}`);
  }
  if (params.has('sound')) cardSelect.value = card;
  return card;
}

async function runShow(card, stopFrame) {
  const started = performance.now();
  const frame = await Module.ccall('web_show_run', 'number', ['string', 'number'],
      [card, stopFrame], { async: true });
  korvaiShow.ended = true;
  korvaiShow.runMs = performance.now() - started;
  if (korvaiShow.audio) korvaiShow.audio.drain();
  if (frame < 0) {
    showMessage(korvaiShow.consoleText.trim());
    document.title = `korvai: ended with exit code ${-1 - frame}`;
    return;
  }
  document.title = `korvai: frame ${frame}`;
}

function ready() {
  if (testFrame !== null) {
    startButton.remove();
    let card;
    try {
      card = checkedCard();
    } catch (error) {
      showMessage(error.message);
      document.title = 'korvai: error';
      return;
    }
    runShow(card, testFrame);
    return;
  }
  startButton.disabled = false;
  startButton.textContent = 'Start';
  startButton.addEventListener('click', start, { once: true });
}

async function start() {
  korvaiShow.startedAt = performance.now();
  startButton.remove();
  cardSelect.disabled = true;
  let card;
  try {
    card = checkedCard();
  } catch (error) {
    showMessage(error.message);
    return;
  }
  try {
    korvaiShow.audio = await KorvaiAudio.start();
    Module.korvaiAudio = korvaiShow.audio;
  } catch (error) {
    showMessage(`korvai: no sound output (${error.message}); the show runs silent on the wall clock`);
  }
  setInterval(updateStatus, 250);
  runShow(card, -1);
}

function updateStatus() {
  const seconds = korvaiShow.machineSeconds();
  const audio = korvaiShow.audio;
  const sound = audio ? `${audio.context.state}, ${audio.underruns} underruns` : 'silent';
  statusLine.textContent =
      `${Math.floor(seconds / 60)}:${String(Math.floor(seconds % 60)).padStart(2, '0')} (${sound})`;
}

// The show pauses while the tab is hidden: its sound stops, and with it the machine's clock.
document.addEventListener('visibilitychange', () => {
  const audio = korvaiShow.audio;
  if (!audio || korvaiShow.ended) return;
  if (document.hidden) audio.pause(); else audio.resume();
});

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch(() => {});
}
document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
screenCanvas.addEventListener('dblclick', toggleFullscreen);

// Escape reaches the machine as its scan code (01h down, 81h up); F11 toggles full screen.
const kScanEscape = 0x01;
const kReleaseBit = 0x80;
document.addEventListener('keydown', (event) => {
  if (event.key === 'F11') {
    event.preventDefault();
    toggleFullscreen();
  } else if (event.key === 'Escape' && !event.repeat && korvaiShow.startedAt !== null) {
    Module._web_show_key(kScanEscape);
  }
});
document.addEventListener('keyup', (event) => {
  if (event.key === 'Escape' && korvaiShow.startedAt !== null) {
    Module._web_show_key(kScanEscape | kReleaseBit);
  }
});

// The live machine, in a worker of its own: the show or a module playing, clocked by the
// sound output and writing its sound straight into the output's ring, so nothing on the
// page's thread (layout, drawing, the views, collecting garbage, a throttled CPU) can hold
// the sound up. The page (machine.js) sends the files, the output, keys and controls;
// the worker sends back what the page shows: the show's frame numbers (its pictures go
// straight to the screen through an OffscreenCanvas), the player's status and view, and
// the program's messages.
'use strict';

// The page says which build it runs (?core=simd/ or none), and the worker runs the same.
const coreFolder = new URLSearchParams(location.search).get('core') === 'simd/' ? 'simd/' : '';
// The player's machine is run for what the output played this often, and its status and
// view sent to the page.
const kPumpMs = 20;
// Rows either side of the current one in the view sent to the page.
const kRowsAround = 32;
// The ring's counters, as audio-worklet.js has them.
const kWritten = 0;
const kRead = 1;
const kFeeding = 3;

var Module = {
  print: (text) => postMessage({ print: text }),
  printErr: (text) => postMessage({ printErr: text }),
  korvaiConsole: (text) => postMessage({ console: text }),
  korvaiFrame: (frame) => frameShown(frame),
  locateFile: (file) => `${coreFolder}${file}`,
};
const ready = new Promise((resolve, reject) => {
  Module.onRuntimeInitialized = resolve;
  Module.onAbort = (what) => reject(new Error(`the program stopped (${what})`));
});
importScripts(`${coreFolder}korvai.js`);

// The writing end of the output's ring (the machine's Module.korvaiAudio): how much the
// output has played, and the machine's sound queued after what it holds.
class OutputRing {
  constructor({ rate, capacity, control, samples, port }) {
    this.rate = rate;
    this.mask = capacity - 1;
    this.port = port || null;
    this.control = control ? new Int32Array(control) : null;
    this.samples = samples ? new Float32Array(samples) : null;
    this.played = 0; // frames played since the start, past the counters' wrap
    this.lastRead = 0;
    this.reportedRead = 0;
    if (this.port) {
      this.port.onmessage = (event) => {
        this.reportedRead = event.data[0];
      };
    }
  }

  // The output clocks the machine for as long as it is there: suspended (paused, a hidden
  // tab) it plays nothing, and the machine waits for it rather than running on unheard.
  running() {
    return true;
  }

  playedFrames() {
    const read = this.control ? Atomics.load(this.control, kRead) : this.reportedRead;
    this.played += (read - this.lastRead) | 0;
    this.lastRead = read;
    return this.played;
  }

  // `frames` interleaved 16-bit stereo frames from `heap` (the WebAssembly memory) at `at`.
  queue(heap, at, frames) {
    if (this.port) {
      const samples = new Float32Array(2 * frames);
      for (let i = 0; i < 2 * frames; ++i) samples[i] = heap[at + i] / 32768;
      this.port.postMessage({ samples }, [samples.buffer]);
      return;
    }
    const control = this.control;
    const mask = this.mask;
    const written = Atomics.load(control, kWritten);
    const free = mask + 1 - ((written - Atomics.load(control, kRead)) | 0);
    const count = Math.min(frames, free);
    let slot = written & mask;
    for (let i = 0; i < count; ++i) {
      this.samples[2 * slot] = heap[at + 2 * i] / 32768;
      this.samples[2 * slot + 1] = heap[at + 2 * i + 1] / 32768;
      slot = (slot + 1) & mask;
    }
    Atomics.store(control, kWritten, (written + count) | 0);
    Atomics.store(control, kFeeding, 1);
  }

  // The run is over: what is left plays out, and silence after it is no underrun.
  drain() {
    if (this.port) this.port.postMessage({ drain: true });
    else Atomics.store(this.control, kFeeding, 0);
  }
}

// --- the show ---

const show = { liveFrom: 0, canvas: null, arrivalSent: false };

// Each frame on the screen: its number and the machine's clock go to the page, and the
// first frame of a linked run with its pixels, which the tests compare with native.
function frameShown(frame) {
  const message = { frame, seconds: Module._web_machine_seconds(),
                    lead: Module._web_show_lead_seconds() };
  const transfer = [];
  if (!show.arrivalSent && show.liveFrom > 0 && show.canvas) {
    show.arrivalSent = true;
    const { width, height } = show.canvas;
    const rgba = show.canvas.getContext('2d').getImageData(0, 0, width, height).data;
    message.arrival = { frame, width, height, rgba };
    transfer.push(rgba.buffer);
  }
  postMessage(message, transfer);
}

async function runShow({ card, liveFrom, canvas, files }) {
  Module.FS.mkdirTree('/show');
  for (const { name, bytes } of files) Module.FS.writeFile(`/show/${name}`, bytes);
  show.liveFrom = liveFrom;
  show.canvas = canvas;
  // The frames are drawn where the page's screen canvas would be found.
  globalThis.document = { getElementById: (id) => (id === 'screen' ? canvas : null) };
  const frame = await Module.ccall('web_show_run', 'number', ['string', 'number', 'number'],
      [card, -1, liveFrom], { async: true });
  if (Module.korvaiAudio) Module.korvaiAudio.drain();
  postMessage({ ended: frame, seconds: Module._web_machine_seconds() });
}

// --- the player ---

// workMs: the time the machine's turns took, in all, which the tests set against real time.
// viewAsked: the page wants a view (it asks once a frame of its display), to be written into
// the buffer it gave back (two go round between the two, so playing makes no garbage).
const player = { timer: null, viewBytes: 0, stopped: true, workMs: 0, viewAsked: false,
                 viewBuffer: null };

function playerLoad({ file, bytes, card, muted, loops, stereo, startAt }) {
  playerStop();
  Module.FS.mkdirTree('/modules');
  Module.FS.chdir('/modules');
  Module.FS.writeFile(file, bytes);
  const failed = Module.ccall('web_player_load', 'number',
      ['string', 'string', 'number', 'number', 'number'],
      [file, card, muted, loops, stereo ? 1 : 0]);
  Module.FS.unlink(file);
  if (failed) return { loaded: false };
  const startedAt = startAt ? Module._web_player_start_at(startAt.order, startAt.row) !== 0 : true;
  const layout = Module._web_player_view_layout() >> 2;
  player.viewBytes = Module.HEAP32[layout + 22];
  player.stopped = false;
  player.timer = setInterval(playerPump, kPumpMs);
  return { loaded: true, startedAt, format: Module._web_player_format() };
}

function playerStop() {
  if (player.timer !== null) clearInterval(player.timer);
  player.timer = null;
  if (!player.stopped) Module._web_player_stop();
  player.stopped = true;
}

// The machine run for what the output played, then its status and view to the page.
function playerPump() {
  const started = performance.now();
  Module._web_player_pump();
  player.workMs += performance.now() - started;
  const status = JSON.parse(Module.UTF8ToString(Module._web_player_status()));
  status.lead = Module._web_player_lead_seconds();
  status.finished = Module._web_player_finished() !== 0;
  status.workMs = player.workMs;
  postMessage({ status, view: playerView() }, player.viewBuffer ? [player.viewBuffer] : []);
  player.viewBuffer = null;
}

// The view the page asked for, in the buffer it gave back; undefined when it did not ask.
function playerView() {
  if (!player.viewAsked) return undefined;
  player.viewAsked = false;
  const at = Module._web_player_view(kRowsAround);
  if (!at) return null;
  if (!player.viewBuffer || player.viewBuffer.byteLength !== player.viewBytes) {
    player.viewBuffer = new ArrayBuffer(player.viewBytes);
  }
  new Uint8Array(player.viewBuffer).set(Module.HEAPU8.subarray(at, at + player.viewBytes));
  return player.viewBuffer;
}

// --- messages from the page ---

const handlers = {
  output: (feed) => {
    Module.korvaiAudio = feed ? new OutputRing(feed) : null;
  },
  show: (request) => {
    runShow(request).catch((error) => postMessage({ error: error.message }));
  },
  key: (code) => Module._web_show_key(code),
  hidden: (hidden) => {
    Module.korvaiHidden = hidden;
  },
  showPause: (paused) => Module._web_show_pause(paused ? 1 : 0),
  load: playerLoad,
  stop: playerStop,
  pause: (paused) => Module._web_player_pause(paused ? 1 : 0),
  mute: ({ channel, muted }) => Module._web_player_mute(channel, muted ? 1 : 0),
  seek: (order) => Module._web_player_seek(order) !== 0,
  // The next or previous order from the one the machine plays now, which the page's view and
  // status, sent at their own times, may not yet show.
  step: (step) => {
    const status = JSON.parse(Module.UTF8ToString(Module._web_player_status()));
    return status !== null && status.order + step >= 0 &&
           Module._web_player_seek(status.order + step) !== 0;
  },
  view: (buffer) => {
    player.viewAsked = true;
    if (buffer) player.viewBuffer = buffer;
  },
};

// Each message is { name: argument } with an optional reply number; the answer goes back
// under that number once handled, after everything the worker sent before it.
onmessage = (event) => {
  const { reply, ...message } = event.data;
  ready.then(() => {
    let answer;
    for (const [name, argument] of Object.entries(message)) answer = handlers[name](argument);
    if (reply !== undefined) postMessage({ reply, answer });
  }).catch((error) => postMessage({ error: error.message }));
};

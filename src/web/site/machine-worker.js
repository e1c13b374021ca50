// The live machine, in a worker of its own: the show or a module playing, clocked by the
// sound output and writing its sound straight into the output's ring, so nothing on the
// page's thread (layout, drawing, the views, collecting garbage, a throttled CPU) can hold
// the sound up. The page (machine.js) sends the files, the output, keys and controls;
// the worker sends back what the page shows: the show's frame numbers (its pictures go
// straight to the screen through an OffscreenCanvas), the player's status and view, and
// the program's messages. The machine runs ahead of what is heard (the lead, and the
// output's own latency), so what it shows is held until its sound is heard.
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
// The most the machine runs ahead of what is heard (output_clock.h's kMostLeadSeconds), with
// room for the output's latency: what is held is never further ahead than this.
const kMostHeldSeconds = 2;

var Module = {
  print: (text) => postMessage({ print: text }),
  printErr: (text) => postMessage({ printErr: text }),
  korvaiConsole: (text) => postMessage({ console: text }),
  korvaiFrame: (frame) => frameMade(frame),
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
    this.asked = false; // message mode: the count is asked for and not come yet
    if (this.port) {
      this.port.onmessage = (event) => {
        this.reportedRead = event.data[0];
        this.asked = false;
      };
    }
  }

  // The output clocks the machine for as long as it is there: suspended (paused, a hidden
  // tab) it plays nothing, and the machine waits for it rather than running on unheard.
  running() {
    return true;
  }

  // In message mode the output answers each message with its count: the count is asked for
  // here when nothing else went since the last answer.
  playedFrames() {
    if (this.port && !this.asked) {
      this.asked = true;
      this.port.postMessage(null);
    }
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
      this.asked = true;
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

// --- what is held until heard ---

// The output's latency in frames, as the page last said: what the ring has played is heard
// this much later.
let latencyFrames = 0;

// The output frame heard now; with no output (the wall clock runs the machine) all of it.
function heardFrames() {
  const ring = Module.korvaiAudio;
  return ring ? ring.playedFrames() - latencyFrames : Infinity;
}

// What the machine made ahead of its sound (the show's pictures, the player's views), each
// kept with the output frame its sound is at until that frame is heard. The entries are
// reused round a ring, so once the hold has grown to the lead a run makes no garbage.
class Hold {
  constructor(most) {
    this.most = most;
    this.entries = [];
    this.start = 0;
    this.count = 0;
    this.serials = 0; // each entry filled is told apart by its serial
  }

  clear() {
    this.count = 0;
  }

  // The entry to fill for what was made at sound frame `stamp`: the newest again when the
  // machine has not moved since (the later of the two is what that moment looks like), else
  // the next, the oldest let go when the hold is full.
  keep(stamp) {
    let entry = this.count > 0 ? this.entry(this.count - 1) : null;
    if (!entry || entry.stamp < stamp) {
      if (this.count === this.most) this.drop();
      const index = (this.start + this.count++) % this.most;
      entry = this.entries[index] || (this.entries[index] = {});
    }
    entry.stamp = stamp;
    entry.serial = ++this.serials;
    return entry;
  }

  // The newest entry heard by `heard` (the ones before it let go), which stays until a newer
  // one is heard; null while none is.
  heard(heard) {
    while (this.count > 1 && this.entry(1).stamp <= heard) this.drop();
    return this.count > 0 && this.entry(0).stamp <= heard ? this.entry(0) : null;
  }

  entry(at) {
    return this.entries[(this.start + at) % this.most];
  }

  drop() {
    this.start = (this.start + 1) % this.most;
    --this.count;
  }
}

// --- the show ---

// The show's frames come at the VGA's 70 a second.
const kShowFramesPerSecond = 70;
// After its end the show's last frames are drawn as their sound plays out, looked at this often.
const kPlayOutMs = 10;

const show = { liveFrom: 0, canvas: null, context: null, arrivalSent: false, drawn: null,
               drawnSerial: -1, made: null,
               hold: new Hold(Math.ceil(kMostHeldSeconds * kShowFramesPerSecond)) };

// Where the machine draws its frames (canvas.cpp's screen canvas): each is taken into the
// hold, and drawn on the screen once its sound is heard.
const heldScreen = {
  width: 0,
  height: 0,
  getContext: () => heldScreen,
  createImageData: (width, height) => new ImageData(width, height),
  putImageData: (image) => {
    show.made = image;
  },
};

// A frame made: held with the sound frame of its moment, then whatever frame is heard by now
// goes on the screen.
function frameMade(frame) {
  const made = show.made;
  if (made) {
    const entry = show.hold.keep(Module._web_show_sound_frames());
    if (!entry.image || entry.image.width !== made.width || entry.image.height !== made.height) {
      entry.image = new ImageData(made.width, made.height);
    }
    entry.image.data.set(made.data);
    entry.frame = frame;
    entry.seconds = Module._web_machine_seconds();
  }
  drawHeard();
}

// The newest frame whose sound is heard, on the screen; its number and the machine's clock
// go to the page, and the first frame of a linked run with its pixels, which the tests
// compare with native.
function drawHeard(heard = heardFrames()) {
  const entry = show.hold.heard(heard);
  if (!entry || entry.serial === show.drawnSerial) return;
  show.drawnSerial = entry.serial;
  const { image } = entry;
  if (show.canvas.width !== image.width || show.canvas.height !== image.height) {
    show.canvas.width = image.width;
    show.canvas.height = image.height;
  }
  show.context.putImageData(image, 0, 0);
  const message = { frame: entry.frame, seconds: entry.seconds, sound: entry.stamp,
                    lead: Module._web_show_lead_seconds(), late: late(entry, heard) };
  const transfer = [];
  if (!show.arrivalSent && show.liveFrom > 0) {
    show.arrivalSent = true;
    const rgba = image.data.slice();
    message.arrival = { frame: entry.frame, width: image.width, height: image.height, rgba };
    transfer.push(rgba.buffer);
  }
  postMessage(message, transfer);
}

// Seconds the sound heard is past the moment of the frame drawn: a frame comes a little late,
// never early. With no output, 0.
function late(entry, heard) {
  const ring = Module.korvaiAudio;
  return ring && Number.isFinite(heard) ? (heard - entry.stamp) / ring.rate : 0;
}

// The frames still held when the show ends, each drawn as its sound is heard; not longer than
// the most the machine runs ahead.
async function playOut() {
  const until = performance.now() + kMostHeldSeconds * 1000;
  while (performance.now() < until) {
    drawHeard();
    if (show.hold.count === 0 || show.hold.entry(show.hold.count - 1).serial === show.drawnSerial) {
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, kPlayOutMs));
  }
  drawHeard(Infinity);
}

async function runShow({ card, liveFrom, canvas, files }) {
  Module.FS.mkdirTree('/show');
  for (const { name, bytes } of files) Module.FS.writeFile(`/show/${name}`, bytes);
  show.liveFrom = liveFrom;
  show.hold.clear();
  show.canvas = canvas;
  show.context = canvas.getContext('2d');
  // The frames are drawn where the page's screen canvas would be found: into the hold.
  globalThis.document = { getElementById: (id) => (id === 'screen' ? heldScreen : null) };
  const frame = await Module.ccall('web_show_run', 'number', ['string', 'number', 'number'],
      [card, -1, liveFrom], { async: true });
  if (Module.korvaiAudio) Module.korvaiAudio.drain();
  await playOut();
  postMessage({ ended: frame, seconds: Module._web_machine_seconds() });
}

// --- the player ---

// workMs: the time the machine's turns took, in all, which the tests set against real time.
// viewAsked: the page wants a view (it asks once a frame of its display), to be written into
// the buffer it gave back (two go round between the two, so playing makes no garbage).
// hold: the status and view of each turn, until the turn's sound is heard.
const player = { timer: null, viewBytes: 0, stopped: true, paused: false, workMs: 0,
                 viewAsked: false, viewBuffer: null,
                 hold: new Hold(Math.ceil((kMostHeldSeconds * 1000) / kPumpMs)) };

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
  player.paused = false;
  player.hold.clear();
  player.timer = setInterval(playerPump, kPumpMs);
  return { loaded: true, startedAt, format: Module._web_player_format() };
}

function playerStop() {
  if (player.timer !== null) clearInterval(player.timer);
  player.timer = null;
  if (!player.stopped) Module._web_player_stop();
  player.stopped = true;
}

// The machine run for what the output played and its moment held; the status and view of
// the moment heard now to the page.
function playerPump() {
  const started = performance.now();
  Module._web_player_pump();
  holdPlayerMoment();
  player.workMs += performance.now() - started;
  const heard = player.hold.heard(heardFrames());
  if (!heard) return;
  const status = JSON.parse(heard.status);
  status.paused = player.paused;
  status.lead = Module._web_player_lead_seconds();
  status.finished = heard.finished;
  status.sound = heard.stamp;
  status.workMs = player.workMs;
  postMessage({ status, view: playerView(heard) }, player.viewBuffer ? [player.viewBuffer] : []);
  player.viewBuffer = null;
}

// The machine's status and view now, held with the sound frame they are at.
function holdPlayerMoment() {
  const entry = player.hold.keep(Module._web_player_sound_frames());
  entry.status = Module.UTF8ToString(Module._web_player_status());
  entry.finished = Module._web_player_finished() !== 0;
  const at = Module._web_player_view(kRowsAround);
  entry.viewed = at !== 0;
  if (!entry.viewed) return;
  if (!entry.view || entry.view.length !== player.viewBytes) {
    entry.view = new Uint8Array(player.viewBytes);
  }
  entry.view.set(Module.HEAPU8.subarray(at, at + player.viewBytes));
}

// The view of the moment heard, in the buffer the page gave back; undefined when it did not
// ask.
function playerView(heard) {
  if (!player.viewAsked) return undefined;
  player.viewAsked = false;
  if (!heard.viewed) return null;
  if (!player.viewBuffer || player.viewBuffer.byteLength !== player.viewBytes) {
    player.viewBuffer = new ArrayBuffer(player.viewBytes);
  }
  new Uint8Array(player.viewBuffer).set(heard.view);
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
  pause: (paused) => {
    player.paused = paused;
    Module._web_player_pause(paused ? 1 : 0);
  },
  mute: ({ channel, muted }) => Module._web_player_mute(channel, muted ? 1 : 0),
  seek: (order) => Module._web_player_seek(order) !== 0,
  // The next or previous order from the one heard now, which the page's view and status, sent
  // at their own times, may not yet show.
  step: (step) => {
    const heard = player.hold.heard(heardFrames());
    const status = JSON.parse(heard ? heard.status : Module.UTF8ToString(Module._web_player_status()));
    return status !== null && status.order + step >= 0 &&
           Module._web_player_seek(status.order + step) !== 0;
  },
  latency: (frames) => {
    latencyFrames = frames;
  },
  // The worker kept busy this long, as a loaded computer can keep it (for the tests).
  stall: (ms) => {
    const until = performance.now() + ms;
    while (performance.now() < until) { /* busy */ }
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

// The page's end of the machine's worker (machine-worker.js): the live machine runs there,
// off the page's thread. Messages go as { name: argument }; ask() waits for the worker's
// answer, which comes after everything it sent before it. What the worker sends besides
// answers goes to `onMessage`.

export class Machine {
  constructor(coreFolder, onMessage, onError) {
    this.worker = new Worker(`machine-worker.js?core=${coreFolder}`);
    this.replies = new Map();
    this.nextReply = 1;
    this.worker.onmessage = (event) => {
      const { reply, answer } = event.data;
      if (reply === undefined) {
        onMessage(event.data);
        return;
      }
      this.replies.get(reply)(answer);
      this.replies.delete(reply);
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      onError(new Error(`the machine's worker failed (${event.message || 'it did not start'})`));
    };
  }

  send(message, transfer = []) {
    this.worker.postMessage(message, transfer);
  }

  ask(message, transfer = []) {
    const reply = this.nextReply++;
    return new Promise((resolve) => {
      this.replies.set(reply, resolve);
      this.worker.postMessage({ ...message, reply }, transfer);
    });
  }

  // The output the machine writes to; `audio` null: no output, the wall clock alone.
  attachOutput(audio) {
    this.audio = audio;
    this.latencyFrames = 0;
    if (!audio) {
      this.send({ output: null });
      return;
    }
    const [feed, transfer] = audio.feed();
    this.send({ output: feed }, transfer);
    this.followLatency();
  }

  // The output's latency as the browser tells it now, to the worker when it changed: what is
  // held until heard waits for it. The pages call this with their status line.
  followLatency() {
    if (!this.audio) return;
    const frames = Math.round(this.audio.outputLatency() * this.audio.rate);
    if (frames === this.latencyFrames) return;
    this.latencyFrames = frames;
    this.send({ latency: frames });
  }
}

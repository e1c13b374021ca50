// The page's sound output, on the audio thread: plays the machine's sound from a ring of
// interleaved stereo frames and counts how many it has played, which is the machine's clock.
// Nothing here allocates while playing: the ring and its counters are made once, and with
// cross-origin isolation they are shared with the machine's worker, which writes the frames
// straight in. Without it the frames come as messages on a port from that worker, and each
// message is answered with the counts, to it and to the page: the answers are made as the
// messages are taken, never in the audio callback, and the worker asks when it has nothing to
// send.
// A quantum that finds the ring empty while the machine should be playing is an underrun.

// The ring's counters (Int32, wrapping): frames written, frames read, underruns, and 1 from
// the first frames written until the page says the run is over.
const kWritten = 0;
const kRead = 1;
const kUnderruns = 2;
const kFeeding = 3;

class KorvaiOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { capacity, control, samples } = options.processorOptions;
    this.mask = capacity - 1;
    this.shared = Boolean(control);
    this.control = new Int32Array(control || new ArrayBuffer(16));
    this.samples = new Float32Array(samples || new ArrayBuffer(capacity * 8));
    this.feed = null; // message mode: the port the machine's worker feeds through
    if (!this.shared) {
      this.port.onmessage = (event) => this.receive(event.data);
    }
  }

  // Message mode: the feeding port, frames to append, the end of the run, or (null) a
  // question; each is answered with the counts.
  receive(message) {
    if (message && message.feed) {
      this.feed = message.feed;
      this.feed.onmessage = (event) => this.receive(event.data);
    } else if (message && message.drain) {
      this.control[kFeeding] = 0;
    } else if (message && message.samples) {
      this.append(message.samples);
    }
    const counts = [this.control[kRead], this.control[kUnderruns]];
    this.port.postMessage(counts);
    if (this.feed) this.feed.postMessage(counts);
  }

  append(frames) {
    const control = this.control;
    const free = this.mask + 1 - ((control[kWritten] - control[kRead]) | 0);
    const count = Math.min(frames.length >> 1, free);
    let at = control[kWritten] & this.mask;
    for (let i = 0; i < count; ++i) {
      this.samples[2 * at] = frames[2 * i];
      this.samples[2 * at + 1] = frames[2 * i + 1];
      at = (at + 1) & this.mask;
    }
    control[kWritten] = (control[kWritten] + count) | 0;
    control[kFeeding] = 1;
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const frames = left.length;
    const control = this.control;
    const read = Atomics.load(control, kRead);
    const available = (Atomics.load(control, kWritten) - read) | 0;
    const count = Math.min(frames, available);
    const samples = this.samples;
    let at = read & this.mask;
    for (let i = 0; i < count; ++i) {
      left[i] = samples[2 * at];
      right[i] = samples[2 * at + 1];
      at = (at + 1) & this.mask;
    }
    for (let i = count; i < frames; ++i) {
      left[i] = 0;
      right[i] = 0;
    }
    if (count < frames && Atomics.load(control, kFeeding) === 1) {
      Atomics.add(control, kUnderruns, 1);
    }
    Atomics.store(control, kRead, (read + count) | 0);
    return true;
  }
}

registerProcessor('korvai-output', KorvaiOutput);

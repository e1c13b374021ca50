// The pages' sound output: a Web Audio worklet fed with the machine's sound through a ring of
// frames (audio-worklet.js). The WebAssembly side asks playedFrames() to run the machine for
// as long as the output has played (the machine's heartbeat) and hands the sound over
// through queue(). When the page is cross-origin isolated the ring is shared memory that
// both sides use without messages; otherwise frames and counts travel as messages.

const kWritten = 0;
const kRead = 1;
const kUnderruns = 2;
const kFeeding = 3;
// Frames the ring holds: far more than the machine runs ahead of what is heard.
const kCapacity = 1 << 16;

export class KorvaiAudio {
  // Must be called from a user gesture: browsers start sound only after one. `onError` is
  // told when the output fails later, on the audio thread.
  static async start(onError) {
    const context = new AudioContext({ latencyHint: 'interactive' });
    try {
      await context.audioWorklet.addModule('audio-worklet.js');
      const shared = globalThis.crossOriginIsolated === true;
      const Buffer = shared ? SharedArrayBuffer : ArrayBuffer;
      const control = new Buffer(4 * Int32Array.BYTES_PER_ELEMENT);
      const samples = new Buffer(2 * kCapacity * Float32Array.BYTES_PER_ELEMENT);
      const node = new AudioWorkletNode(context, 'korvai-output', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: shared ? { capacity: kCapacity, control, samples } :
                                   { capacity: kCapacity },
      });
      node.onprocessorerror = () => onError('the sound output stopped with an error');
      node.connect(context.destination);
      if (context.state !== 'running') await context.resume();
      return new KorvaiAudio(context, node, shared, control, samples);
    } catch (error) {
      context.close().catch(() => {});
      throw error;
    }
  }

  constructor(context, node, shared, control, samples) {
    this.context = context;
    this.node = node;
    this.rate = context.sampleRate;
    this.shared = shared;
    this.control = new Int32Array(control);
    this.samples = new Float32Array(samples);
    this.played = 0; // frames played since the start, past the counters' wrap
    this.lastRead = 0;
    this.reported = [0, 0]; // message mode: frames read and underruns, as last told
    if (!shared) {
      node.port.onmessage = (event) => {
        this.reported = event.data;
      };
    }
  }

  running() {
    return this.context.state === 'running';
  }

  playedFrames() {
    const read = this.shared ? Atomics.load(this.control, kRead) : this.reported[0];
    this.played += (read - this.lastRead) | 0;
    this.lastRead = read;
    return this.played;
  }

  get underruns() {
    return this.shared ? Atomics.load(this.control, kUnderruns) : this.reported[1];
  }

  // Seconds between a frame queued to be played now and its sound: the output's own
  // latency, as the browser tells it.
  outputLatency() {
    return (this.context.baseLatency || 0) + (this.context.outputLatency || 0);
  }

  // `frames` interleaved 16-bit stereo frames from `heap` (the WebAssembly memory) at `at`.
  queue(heap, at, frames) {
    if (!this.shared) {
      const samples = new Float32Array(2 * frames);
      for (let i = 0; i < 2 * frames; ++i) samples[i] = heap[at + i] / 32768;
      this.node.port.postMessage({ samples }, [samples.buffer]);
      return;
    }
    const control = this.control;
    const mask = kCapacity - 1;
    const written = Atomics.load(control, kWritten);
    const free = kCapacity - ((written - Atomics.load(control, kRead)) | 0);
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
    if (this.shared) Atomics.store(this.control, kFeeding, 0);
    else this.node.port.postMessage({ drain: true });
  }

  pause() {
    return this.context.suspend();
  }

  resume() {
    return this.context.resume();
  }

  close() {
    return this.context.close();
  }
}

// The pages' sound output: a Web Audio worklet (audio-worklet.js) that plays the machine's
// sound from a ring of frames. The machine runs in its own worker (machine-worker.js), which
// writes the ring and reads how much has been played, the machine's heartbeat; feed() gives
// it what it needs. When the page is cross-origin isolated the ring is shared memory that the
// worker and the worklet use without messages; otherwise a message port joins the two
// directly, frames going one way and counts the other. Either way the page's own thread
// (layout, drawing, collecting garbage) is not on the sound's path.

const kRead = 1;
const kUnderruns = 2;
// Frames the ring holds: more than the machine ever runs ahead of what is heard (1.5 s at
// most, output_clock.h) at rates up to 96 kHz.
const kCapacity = 1 << 18;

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
      let feedPort = null;
      if (!shared) {
        const channel = new MessageChannel();
        node.port.postMessage({ feed: channel.port1 }, [channel.port1]);
        feedPort = channel.port2;
      }
      if (context.state !== 'running') await context.resume();
      return new KorvaiAudio(context, node, { control, samples, feedPort });
    } catch (error) {
      context.close().catch(() => {});
      throw error;
    }
  }

  constructor(context, node, { control, samples, feedPort }) {
    this.context = context;
    this.node = node;
    this.rate = context.sampleRate;
    this.shared = feedPort === null;
    this.controlBuffer = control;
    this.samplesBuffer = samples;
    this.feedPort = feedPort;
    this.control = new Int32Array(control);
    this.played = 0; // frames played since the start, past the counters' wrap
    this.lastRead = 0;
    this.reported = [0, 0]; // message mode: frames read and underruns, as last told
    if (!this.shared) {
      node.port.onmessage = (event) => {
        this.reported = event.data;
      };
    }
  }

  // What the machine's worker writes to, and the objects to transfer with it: the shared
  // ring, or the port to the worklet (which can go to one worker only).
  feed() {
    const common = { rate: this.rate, capacity: kCapacity };
    if (this.shared) {
      return [{ ...common, control: this.controlBuffer, samples: this.samplesBuffer }, []];
    }
    const port = this.feedPort;
    this.feedPort = null;
    return [{ ...common, port }, port ? [port] : []];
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

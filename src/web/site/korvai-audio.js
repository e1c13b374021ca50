// The pages' sound output: a Web Audio worklet fed with the machine's sound. The WebAssembly
// side reads `played` to run the machine for as long as the output has played (the
// machine's heartbeat) and hands the sound over through `queue`.
'use strict';

class KorvaiAudio {
  // Must be called from a user gesture: browsers start sound only after one.
  static async start() {
    const context = new AudioContext({ latencyHint: 'interactive' });
    await context.audioWorklet.addModule('audio-worklet.js');
    const node = new AudioWorkletNode(context, 'korvai-output', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
    });
    node.connect(context.destination);
    if (context.state !== 'running') await context.resume();
    return new KorvaiAudio(context, node);
  }

  constructor(context, node) {
    this.context = context;
    this.node = node;
    this.rate = context.sampleRate;
    this.played = 0;
    this.underruns = 0;
    this.queued = 0;
    node.port.onmessage = (event) => {
      this.played = event.data.played;
      this.underruns = event.data.underruns;
    };
  }

  running() {
    return this.context.state === 'running';
  }

  // Interleaved 16-bit stereo frames, copied out of the WebAssembly memory.
  queue(pcm, frames) {
    const left = new Float32Array(frames);
    const right = new Float32Array(frames);
    for (let i = 0; i < frames; ++i) {
      left[i] = pcm[2 * i] / 32768;
      right[i] = pcm[2 * i + 1] / 32768;
    }
    this.queued += frames;
    this.node.port.postMessage({ left, right }, [left.buffer, right.buffer]);
  }

  // The run is over: what is left plays out, and silence after it is no underrun.
  drain() {
    this.node.port.postMessage({ drain: true });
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

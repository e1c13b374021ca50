// The page's sound output, on the audio thread: plays the machine's sound in the order it
// was queued and reports how many frames it has played, which is the machine's clock. A
// frame that finds the queue empty while the machine should be playing is an underrun.
class KorvaiOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;
    this.played = 0;
    this.underruns = 0;
    this.feeding = false; // from the first queued sound until the page says the show ended
    this.sinceReport = 0;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.left) {
        this.chunks.push(message);
        this.feeding = true;
      } else if (message.drain) {
        this.feeding = false;
      }
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const frames = left.length;
    let done = 0;
    while (done < frames && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const take = Math.min(frames - done, chunk.left.length - this.offset);
      left.set(chunk.left.subarray(this.offset, this.offset + take), done);
      right.set(chunk.right.subarray(this.offset, this.offset + take), done);
      done += take;
      this.offset += take;
      if (this.offset === chunk.left.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    if (done < frames) {
      left.fill(0, done);
      right.fill(0, done);
      if (this.feeding) ++this.underruns;
    }
    this.played += done;
    this.sinceReport += frames;
    if (this.sinceReport >= 512) {
      this.sinceReport = 0;
      this.port.postMessage({ played: this.played, underruns: this.underruns });
    }
    return true;
  }
}

registerProcessor('korvai-output', KorvaiOutput);

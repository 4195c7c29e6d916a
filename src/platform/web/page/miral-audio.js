// The sound of the show: an AudioWorklet that plays the program's looping PCM ring
// (16-bit stereo) straight from the shared wasm memory and counts the sample frames it
// has played, which the program reads back as the device's play position.
//
// The shared block (eight 32-bit words, see WebAudioBlock in web_platform.h):
//   0 generation  1 ring address  2 ring bytes  3 looping
//   4 acknowledged  5 frames played  6 finished  7 frames played in all
'use strict';

const GENERATION = 0, RING = 1, BYTES = 2, LOOPING = 3;
const ACKNOWLEDGED = 4, PLAYED = 5, FINISHED = 6, TOTAL = 7;

class MiralRing extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const memory = options.processorOptions.memory;
    this.words = new Uint32Array(memory);
    this.samples = new Int16Array(memory);
    this.block = options.processorOptions.block >> 2;
    this.generation = -1;
    this.frame = 0;
    this.finished = false;
  }

  // One render quantum: the ring from where it was left, or silence.
  process(inputs, outputs) {
    const words = this.words;
    const b = this.block;
    const left = outputs[0][0];
    const right = outputs[0].length > 1 ? outputs[0][1] : null;
    const generation = Atomics.load(words, b + GENERATION);
    if (generation !== this.generation) {
      // A new ring (or none): it starts from its beginning, and its count from 0.
      this.generation = generation;
      this.frame = 0;
      this.finished = false;
      Atomics.store(words, b + PLAYED, 0);
      Atomics.store(words, b + ACKNOWLEDGED, generation);
    }
    const ring = Atomics.load(words, b + RING);
    const frames = Atomics.load(words, b + BYTES) >>> 2;
    let done = 0;
    if (ring !== 0 && frames > 0 && !this.finished) {
      const looping = Atomics.load(words, b + LOOPING) === 1;
      const first = ring >>> 1;
      let frame = this.frame < frames ? this.frame : 0;
      const samples = this.samples;
      while (done < left.length) {
        const at = first + frame * 2;
        left[done] = samples[at] / 32768;
        if (right) right[done] = samples[at + 1] / 32768;
        ++done;
        if (++frame === frames) {
          frame = 0;
          if (!looping) {
            this.finished = true;
            Atomics.store(words, b + FINISHED, generation);
            break;
          }
        }
      }
      this.frame = frame;
      Atomics.add(words, b + PLAYED, done);
      Atomics.add(words, b + TOTAL, done);
    }
    for (let i = done; i < left.length; ++i) {
      left[i] = 0;
      if (right) right[i] = 0;
    }
    return true;
  }
}

registerProcessor('miral-ring', MiralRing);

// The music: libxmp renders the module inside the audio thread, 128 frames at
// a time, so what is played is what was rendered, with no queue in between.
// Messages in: init {wasm} (xmp.wasm's bytes), play {module}, stop, pause and
// resume (silence in between, then the music from where it stopped), skip
// {frames} (the next frames rendered and dropped, unheard), seek {frames} (the
// music from its start again, its first frames dropped).
// Messages out: ready, playing {code}, started {frame} (the context frame of
// the music's first sample), first {samples} (its first frames as 16-bit
// stereo, for anyone checking them), stopped.
import { XmpPlayer } from './xmp-glue.js';

const kFirstFrames = 4096;

class XmpProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.player = null;
    this.state = 'idle';
    this.first = new Int16Array(kFirstFrames * 2);
    this.firstFilled = 0;
    this.paused = false;
    this.port.onmessage = (event) => this.message(event.data);
  }

  message(m) {
    if (m.type === 'init') {
      this.player = XmpPlayer.fromModule(new WebAssembly.Module(m.wasm));
      this.port.postMessage({ type: 'ready' });
    } else if (m.type === 'play') {
      let code = this.player.load(m.module);
      if (code === 0) code = this.player.start(sampleRate);
      this.state = code === 0 ? 'starting' : 'idle';
      this.port.postMessage({ type: 'playing', code });
    } else if (m.type === 'pause' || m.type === 'resume') {
      this.paused = m.type === 'pause';
    } else if (m.type === 'skip') {
      for (let left = m.frames; left > 0 && this.state === 'playing'; left -= 4096)
        this.player.render(Math.min(left, 4096));
    } else if (m.type === 'seek') {
      if (this.state === 'starting' || this.state === 'playing') {
        this.player.end();
        this.player.start(sampleRate);
        for (let left = m.frames; left > 0; left -= 4096) this.player.render(Math.min(left, 4096));
      }
    } else if (m.type === 'stop') {
      if (this.state === 'starting' || this.state === 'playing') this.player.end();
      this.player.release();
      this.state = 'stopped';
      this.port.postMessage({ type: 'stopped' });
    }
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    if (this.state === 'starting') {
      this.state = 'playing';
      this.port.postMessage({ type: 'started', frame: currentFrame });
    }
    if (this.state !== 'playing' || this.paused) return true;
    const frames = left.length;
    const pcm = this.player.render(frames);
    for (let i = 0; i < frames; ++i) {
      left[i] = pcm[2 * i] / 32768;
      if (right) right[i] = pcm[2 * i + 1] / 32768;
    }
    if (this.firstFilled < kFirstFrames * 2) {
      const take = Math.min(pcm.length, kFirstFrames * 2 - this.firstFilled);
      this.first.set(pcm.subarray(0, take), this.firstFilled);
      this.firstFilled += take;
      if (this.firstFilled === kFirstFrames * 2)
        this.port.postMessage({ type: 'first', samples: this.first });
    }
    return true;
  }
}

registerProcessor('xmp', XmpProcessor);

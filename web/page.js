// The page around the show: the start screen, the canvas and its scaling, the
// keys, the music (an AudioWorklet running libxmp), the console text, dropped
// data, and the animation-frame loop that calls the show once per frame.
//
// Query: ?clock=virtual runs the headless clock (one tick after each frame, no
// sound) at once, without the start screen; &stop=N holds after frame N;
// ?scaling=sharp|nearest|linear chooses how the 320 x 200 picture is scaled.
// &view=NAME starts in that study view (show, raw, depth, buckets, faces, wire,
// overdraw), as --view does for --frames.
// ?timedemo plays on the headless clock as fast as the browser allows (as
// many show frames per animation frame as fit) and ends with the native
// --timedemo's stage lines on the page and in window.snowfall.timedemo.
// &start=N goes to frame N of a headless run first (the show played unseen
// from its start to it) and plays on from there; the slider under the picture
// goes to the frame it is let go at and pauses there.
// ?simd=0 plays the scalar program (snowfall-scalar.js) even where the browser
// validates WebAssembly SIMD; without it the page takes the SIMD program
// (snowfall.js) wherever the browser can run it.
// window.snowfall = {frame, stage, done, error, view, paused, simd, ...} says
// where the show is (paused: the study pause; soundPaused: the browser paused
// the sound; simd: the SIMD program plays). Under ?clock=virtual (not
// ?timedemo) frameHashes[n] is presented frame n's hash, 8 hex digits, as
// the native `snowfall --frame-hashes` writes it.
import { XmpPlayer } from './xmp-glue.js';

const params = new URLSearchParams(location.search);
const timedemo = params.has('timedemo');
const virtualClock = timedemo || params.get('clock') === 'virtual';
const TIMEDEMO_BUDGET_MS = 12; // show frames per animation frame: as many as fit in this
// A query value that is no frame number is said on the page and ignored, as
// an unknown view is. A negative stop is no frame (no stop); a negative
// start is said and ignored too, as the native --start refuses it.
const queryNotes = [];
function frameParam(name, negative) {
  if (!params.has(name)) return -1;
  const text = params.get(name);
  if (/^[0-9]{1,8}$/.test(text) || (negative && /^-[0-9]{1,8}$/.test(text)))
    return Math.max(Number(text), -1);
  queryNotes.push(`snowfall: ?${name}=${text} is no frame number; ignored\n`);
  return -1;
}
const stopFrame = frameParam('stop', true);
const startFrame = frameParam('start', false);
const hashFrames = virtualClock && !timedemo;
if (params.has('simd') && !['0', '1'].includes(params.get('simd')))
  queryNotes.push(`snowfall: ?simd=${params.get('simd')} is neither 0 nor 1; ignored\n`);
const SCALINGS = ['sharp', 'nearest', 'linear'];
const scaling = SCALINGS.includes(params.get('scaling')) ? params.get('scaling') : 'sharp';

const CLOCK_AUDIO = 0, CLOCK_SILENT = 1, CLOCK_FRAMES = 2;
const STAGES = ['picture', 'picture', 'scene', 'closed'];
const VIEWS = ['show', 'raw', 'depth', 'buckets', 'faces', 'wire', 'overdraw'];
const firstView = params.get('view') ?? 'show';
// The study keys by their place on the keyboard, numbered as the show's
// PortKey: Space, period, Esc, V, 1 to 7, S, H, ], [, Home, End, P, N, the
// arrows, G, Page Up, Page Down, Backspace, Enter, 0, 8, 9; then a click on
// the picture.
const STUDY_KEYS = ['Space', 'Period', 'Escape', 'KeyV', 'Digit1', 'Digit2', 'Digit3', 'Digit4',
  'Digit5', 'Digit6', 'Digit7', 'KeyS', 'KeyH', 'BracketRight', 'BracketLeft', 'Home', 'End',
  'KeyP', 'KeyN', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown',
  'KeyG', 'PageUp', 'PageDown', 'Backspace', 'Enter', 'Digit0', 'Digit8', 'Digit9'];
const STUDY_CLICK = STUDY_KEYS.length;
const REPEATING_KEYS = ['Period', 'BracketRight', 'BracketLeft', 'ArrowLeft', 'ArrowRight',
  'ArrowUp', 'ArrowDown', 'Backspace'];
// libxmp renders at most 49,170 samples a second; the browser resamples this
// rate to whatever the device runs at.
const MUSIC_RATE = 44100;
// The audio thread has this long to load libxmp before the show gives up.
const AUDIO_START_LIMIT_MS = 15000;
// Dropped files above this size are skipped: the show's largest is under 1 MB.
const MAX_DROPPED_BYTES = 64 * 1024 * 1024;

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const context2d = canvas.getContext('2d');
const image = context2d.createImageData(320, 200);
const consoleBox = $('console');

const status = window.snowfall = {
  frame: -1, stage: 'picture', done: false, started: false, withSound: false, scaling,
  exitStatus: -1, console: '', out: '', err: '', audio: 'none', sampleRate: 0, firstSamples: null,
  errors: [], error: '', soundPaused: false, dropNotes: [], view: firstView, paused: false,
  simd: false, frameHashes: [],
};

const xmpCode = fetch('xmp.wasm').then((r) => r.arrayBuffer());
let dropped = null; // [{name, bytes}] once data were dropped
let run = null;     // the show that plays: {music, instance, ended}

// ---- what this browser can do --------------------------------------------

const canWasm = typeof WebAssembly === 'object' && typeof WebAssembly.instantiate === 'function';
const canWorklet = window.isSecureContext && typeof AudioWorklet === 'function' &&
  typeof AudioWorkletNode === 'function';

// A module of one function that splats an i32 into a v128: valid where the
// browser has WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // header
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, // types: () -> v128
  0x03, 0x02, 0x01, 0x00, // one function of type 0
  0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b, // i32.const 0; i8x16.splat; end
]);
const canSimd = canWasm && WebAssembly.validate(SIMD_PROBE);
status.simd = canSimd && params.get('simd') !== '0';

// The scalar program's data package is the SIMD program's, byte for byte:
// the site holds it once, as snowfall.data.
const locateFile = (name, prefix) => prefix + (name === 'snowfall-scalar.data' ? 'snowfall.data' : name);

// The show's program, the SIMD one or the scalar one, loaded once: its
// script defines create_snowfall.
let programScript = null;
function loadProgram() {
  programScript ??= new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = status.simd ? 'snowfall.js' : 'snowfall-scalar.js';
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${script.src} could not be loaded`));
    document.head.append(script);
  });
  return programScript;
}

function sayUnsupported() {
  if (canWasm && canWorklet) return;
  const note = $('unsupported');
  if (!canWasm) {
    note.textContent = 'This browser cannot run WebAssembly, which the show is made of, so it ' +
      'cannot play here. A current Firefox, Chromium, Chrome, Edge or Safari plays it, and so ' +
      'does the native program.';
    $('play').disabled = $('silent').disabled = true;
  } else {
    note.textContent = 'This browser has no AudioWorklet (or the page is not served from a ' +
      'secure origin), so the music cannot play here. The show still plays without sound.';
    $('play').disabled = true;
    $('silent').autofocus = true;
    $('silent').focus();
  }
  note.hidden = false;
}

// ---- the picture ----------------------------------------------------------

// Sharp scaling: the 320 x 200 frame is enlarged by the smallest whole factor
// per axis that reaches the shown size in device pixels, without smoothing,
// into a second canvas, which the browser then scales into the 4:3 box with
// smoothing. Every source row comes out equally tall and edges stay sharp.
const sharp = $('sharp');
const sharp2d = sharp.getContext('2d');
const MAX_CANVAS_SIDE = 8192;

function drawSharp() {
  sharp2d.imageSmoothingEnabled = false;
  sharp2d.drawImage(canvas, 0, 0, sharp.width, sharp.height);
}

function fitSharp(deviceWidth, deviceHeight) {
  const factor = (shown, side) =>
    Math.max(1, Math.min(Math.ceil(shown / side), Math.floor(MAX_CANVAS_SIDE / side)));
  const width = 320 * factor(deviceWidth, 320), height = 200 * factor(deviceHeight, 200);
  if (width === sharp.width && height === sharp.height) return;
  sharp.width = width;
  sharp.height = height;
  drawSharp();
}

document.body.dataset.scaling = scaling;
if (scaling === 'sharp') {
  new ResizeObserver(([entry]) => {
    const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    if (box) fitSharp(box.inlineSize, box.blockSize);
    else fitSharp(entry.contentRect.width * devicePixelRatio, entry.contentRect.height * devicePixelRatio);
  }).observe(sharp);
}

// ---- the music ------------------------------------------------------------

class Music {
  constructor(audioContext) {
    this.context = audioContext;
    this.node = null;
    this.checker = null; // the page's own libxmp: checks modules as the native player does
    this.module = null;
    this.startFrame = -1;
    this.played = 0;
    this.startMs = 0;
    this.playing = false;
    this.closed = false;
    this.onFailure = () => {};
    if (audioContext) audioContext.addEventListener('statechange', () => this.stateChanged());
  }

  mine() { return !this.closed && run && run.music === this; }

  async open(withSound) {
    const code = await xmpCode;
    this.checker = await XmpPlayer.create(await WebAssembly.compile(code));
    if (!withSound || this.closed) return;
    let timer = 0;
    const limit = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(
        `the audio thread did not start within ${AUDIO_START_LIMIT_MS / 1000} s`)), AUDIO_START_LIMIT_MS);
    });
    try {
      await Promise.race([this.startWorklet(code), limit]);
    } finally {
      clearTimeout(timer);
    }
    status.sampleRate = this.context.sampleRate;
    status.audio = this.context.state;
  }

  async startWorklet(code) {
    await this.context.audioWorklet.addModule('xmp-worklet.js');
    if (this.closed) return;
    this.node = new AudioWorkletNode(this.context, 'xmp', { numberOfInputs: 0, outputChannelCount: [2] });
    this.node.onprocessorerror = () => this.onFailure('the music stopped: the audio thread failed');
    this.node.connect(this.context.destination);
    const ready = new Promise((resolve) => { this.onReady = resolve; });
    this.node.port.onmessage = (event) => this.message(event.data);
    this.node.port.postMessage({ type: 'init', wasm: code.slice(0) });
    await ready;
  }

  message(m) {
    if (m.type === 'ready') this.onReady();
    else if (m.type === 'playing' && m.code !== 0)
      this.onFailure(`the music did not start in the audio thread (libxmp error ${m.code})`);
    else if (m.type === 'started') this.startFrame = m.frame;
    else if (m.type === 'first') status.firstSamples = Array.from(m.samples);
    else if (m.type === 'stopped' && status.audio === 'running') status.audio = 'stopped';
  }

  // The browser may suspend or interrupt the sound (another tab took the
  // device, a phone call); the show then waits on its clock until the next
  // click or key resumes it.
  stateChanged() {
    if (!this.mine()) return;
    const state = this.context.state;
    status.audio = state;
    showPaused(this.playing && (state === 'suspended' || state === 'interrupted'));
  }

  resume() {
    if (this.mine() && this.context && this.context.state !== 'running') this.context.resume().catch(() => {});
  }

  rate() { return this.node ? this.context.sampleRate : MUSIC_RATE; }

  load(bytes) {
    const code = this.checker.load(bytes);
    if (code === 0) {
      const started = this.checker.start(this.rate());
      if (started !== 0) return started;
      this.checker.end();
      this.checker.release();
      this.module = bytes;
    }
    return code;
  }

  play() {
    this.playing = true;
    this.startMs = performance.now();
    if (this.node) this.node.port.postMessage({ type: 'play', module: this.module });
    return 0;
  }

  // Samples that have left the output since the music's first one.
  playedSamples() {
    if (!this.node || this.startFrame < 0) return 0;
    const stamp = this.context.getOutputTimestamp();
    let time = stamp.contextTime;
    if (!(time > 0))
      time = this.context.currentTime - (this.context.baseLatency || 0) - (this.context.outputLatency || 0);
    this.played = Math.max(this.played, Math.floor(time * this.context.sampleRate) - this.startFrame);
    return this.played;
  }

  elapsedMs() { return this.playing ? performance.now() - this.startMs : 0; }

  stop() {
    this.playing = false;
    if (this.node) this.node.port.postMessage({ type: 'stop' });
  }

  // Study mode: the music holds where it stands, and moves on unheard.
  pause(paused) {
    if (this.node) this.node.port.postMessage({ type: paused ? 'pause' : 'resume' });
    if (paused) this.pausedAt = performance.now();
    else if (this.pausedAt !== undefined) this.startMs += performance.now() - this.pausedAt;
  }

  skip(frames) {
    if (this.node) this.node.port.postMessage({ type: 'skip', frames });
  }

  // The music from its start again, the first `frames` frames dropped unheard.
  seek(frames) {
    if (this.node) this.node.port.postMessage({ type: 'seek', frames });
  }

  // Closes the audio context whatever start-up has reached; once is enough.
  close() {
    if (this.closed) return;
    const current = this.mine();
    this.closed = true;
    this.playing = false;
    if (this.node) {
      this.node.port.onmessage = null;
      this.node.onprocessorerror = null;
      this.node.disconnect();
      this.node = null;
    }
    if (!this.context) return;
    if (current) showPaused(false);
    this.context.close().then(() => { if (current) status.audio = 'closed'; }, () => {});
  }
}

function showPaused(paused) {
  status.soundPaused = paused;
  $('paused').hidden = !paused;
}

// ---- the keys -------------------------------------------------------------

let escapeHeld = false, escapeWentDown = false;
let allKeys = false; // the go-to prompt is open: Esc is not the show's
const studyKeys = []; // PortKey numbers, plus 256 with Shift (and a click's pixel)
window.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape' && run && run.music) run.music.resume();
  const study = STUDY_KEYS.indexOf(event.code);
  if (study >= 0 && run && !event.altKey && !event.ctrlKey && !event.metaKey &&
      !(event.target instanceof HTMLInputElement)) {
    // Space, Home, End, Page Up, Page Down and the arrows would scroll the page
    if (event.code !== 'Escape') event.preventDefault();
    const repeats = REPEATING_KEYS.includes(event.code);
    if (!event.repeat || repeats) studyKeys.push(study + (event.shiftKey ? 256 : 0));
  }
  if (event.key === 'Escape' && allKeys) {
    // the prompt's Esc, for the study keys alone
  } else if (event.key === 'Escape') {
    escapeHeld = true;
    escapeWentDown = true;
  } else if (event.key === 'Enter' && !run && !$('start').hidden && !$('play').disabled &&
             !(document.activeElement instanceof HTMLButtonElement)) {
    // A focused button takes its own Enter; otherwise Enter plays with sound.
    event.preventDefault();
    begin(true);
  }
});
window.addEventListener('keyup', (event) => {
  if (event.key === 'Escape') escapeHeld = false;
});
window.addEventListener('pointerdown', () => { if (run && run.music) run.music.resume(); });
// A click on the picture: the pixel under the pointer, 0 to 319 and 0 to 199
// across the 4:3 box the picture fills, packed after the key number and Shift
// (x from bit 9, y from bit 18).
canvas.parentElement.addEventListener('pointerdown', (event) => {
  if (!run || event.button !== 0) return;
  const box = canvas.parentElement.getBoundingClientRect();
  const x = Math.floor((event.clientX - box.left) * 320 / box.width);
  const y = Math.floor((event.clientY - box.top) * 200 / box.height);
  if (x < 0 || y < 0 || x >= 320 || y >= 200) return;
  studyKeys.push(STUDY_CLICK + (event.shiftKey ? 256 : 0) + (x << 9) + (y << 18));
});

// ---- the show's page side -----------------------------------------------

function writeConsole(stream, text) {
  const span = document.createElement('span');
  if (stream === 2) span.className = 'err';
  span.textContent = text.replace(/\r/g, '');
  consoleBox.append(span);
  status.console += text;
  status[stream === 2 ? 'err' : 'out'] += text;
}

function pageHooks(music) {
  return {
    present(rgba) {
      image.data.set(rgba);
      context2d.putImageData(image, 0, 0);
      if (scaling === 'sharp') drawSharp();
    },
    pollEscape() {
      const down = escapeWentDown || escapeHeld;
      escapeWentDown = false;
      return down;
    },
    escapePending: () => escapeWentDown || escapeHeld,
    closeDisplay() {
      context2d.fillStyle = '#000';
      context2d.fillRect(0, 0, 320, 200);
      if (scaling === 'sharp') drawSharp();
      $('screen-box').hidden = true;
    },
    writeConsole,
    loadModule: (bytes) => music.load(bytes),
    playModule: () => music.play(),
    stopModule: () => music.stop(),
    soundClose: () => music.close(),
    playedSamples: () => music.playedSamples(),
    sampleRate: () => music.rate(),
    elapsedMs: () => music.elapsedMs(),
    nextKey: () => (studyKeys.length > 0 ? studyKeys.shift() : -1),
    pauseMusic: (paused) => music.pause(paused !== 0),
    skipMusic: (frames) => music.skip(frames),
    seekMusic: (frames) => music.seek(frames),
    takeAllKeys: (all) => { allKeys = all !== 0; },
    frameHash: (frame, hash) => { status.frameHashes[frame] = hash.toString(16).padStart(8, '0'); },
  };
}

function update(instance) {
  status.frame = instance._web_frame();
  const exit = instance._web_status();
  status.exitStatus = exit;
  status.done = exit >= 0;
  status.stage = status.done ? 'closed' : STAGES[instance._web_stage()];
  status.view = VIEWS[instance._web_view()];
  status.paused = instance._web_paused() !== 0;
  showFrame(instance);
}

// ---- going to a frame -----------------------------------------------------

const slider = $('frame-slider');
let sliding = false; // the slider is held: it shows where it will go

// The slider and its label: the frame on the canvas and its time on the
// headless clock (70 frames a second).
function showFrame(instance) {
  const last = instance._web_last_frame();
  if (Number(slider.max) !== last) slider.max = String(last);
  if (!sliding) slider.value = String(Math.max(status.frame, 0));
  const n = Number(slider.value);
  $('frame-label').textContent = `frame ${n}, ${(n / 70).toFixed(2)} s`;
}

// Goes to frame `n` and pauses there (or plays on).
function goTo(n, pause) {
  const current = run;
  if (!current || !current.instance || current.ended) return;
  try {
    const more = current.instance._web_go_to(n, pause ? 1 : 0);
    update(current.instance);
    if (more && !current.looping) requestAnimationFrame(() => loop(current));
  } catch (error) {
    failShow(current, `the show stopped: ${error}`);
  }
}

slider.addEventListener('input', () => {
  sliding = true;
  if (run && run.instance) showFrame(run.instance);
});
slider.addEventListener('change', () => {
  sliding = false;
  goTo(Number(slider.value), true);
  slider.blur(); // the study keys go to the show again
});

// Ends the show that plays with `text` on the page, as the console would
// print it: the canvas goes, the music closes, window.snowfall says why.
function failShow(current, text) {
  if (run !== current || current.ended) return;
  current.ended = true;
  current.music.close();
  $('screen-box').hidden = true;
  writeConsole(2, `snowfall: ${text}\n`);
  status.errors.push(text);
  status.error = text;
  Object.assign(status, { done: true, stage: 'closed', exitStatus: 255 });
}

// The timedemo's result, read from its stage lines on the console:
// {picture: {frames, seconds, fps}, scene: {...}, lines}.
function timedemoResult() {
  const result = { lines: '' };
  for (const m of status.err.matchAll(/^(picture|scene) stage: (\d+) frames, ([\d.]+) s, ([\d.]+) fps$/gm)) {
    result[m[1]] = { frames: Number(m[2]), seconds: Number(m[3]), fps: Number(m[4]) };
    result.lines += `${m[0]}\n`;
  }
  return result;
}

function loop(current) {
  current.looping = false;
  if (run !== current || current.ended) return; // a drop replaced this show, or it failed
  try {
    const more = timedemo ? current.instance._web_timedemo_step(TIMEDEMO_BUDGET_MS)
      : current.instance._web_step(stopFrame);
    update(current.instance);
    if (timedemo && status.done) status.timedemo = timedemoResult();
    if (more) {
      current.looping = true;
      requestAnimationFrame(() => loop(current));
    } else if (status.done) current.ended = true;
  } catch (error) {
    failShow(current, `the show stopped: ${error}`);
  }
}

async function begin(withSound) {
  if (run) return;
  const clock = virtualClock ? CLOCK_FRAMES : withSound ? CLOCK_AUDIO : CLOCK_SILENT;
  // The audio context is made inside the click (or key) that asked for sound.
  const music = new Music(clock === CLOCK_AUDIO ? new AudioContext({ sampleRate: MUSIC_RATE }) : null);
  const current = run = { music, instance: null, ended: false };
  music.onFailure = (text) => failShow(current, text);
  // A key pressed before this show began is not meant for it.
  escapeHeld = escapeWentDown = false;
  studyKeys.length = 0;
  $('start').hidden = true;
  $('screen-box').hidden = false;
  consoleBox.textContent = '';
  Object.assign(status, {
    console: '', out: '', err: '', error: '', started: true, withSound: clock === CLOCK_AUDIO,
    audio: 'none', sampleRate: 0, firstSamples: null, soundPaused: false, paused: false,
    frameHashes: [],
  });
  try {
    await music.open(clock === CLOCK_AUDIO);
    if (run !== current) return; // replaced: whoever replaced it closed the music
    await loadProgram();
    if (run !== current) return;
    const instance = await create_snowfall({ page: pageHooks(music), locateFile });
    if (run !== current) return;
    current.instance = instance;
    let dataDir = '/data';
    if (dropped) {
      dataDir = '/dropped';
      instance.FS.mkdir(dataDir);
      for (const file of dropped) instance.FS.writeFile(`${dataDir}/${file.name}`, file.bytes);
    }
    const size = instance.lengthBytesUTF8 ? instance.lengthBytesUTF8(dataDir) + 1 : 256;
    const path = instance._malloc(size);
    instance.stringToUTF8(dataDir, path, size);
    const viewSize = instance.lengthBytesUTF8 ? instance.lengthBytesUTF8(firstView) + 1 : 64;
    const view = instance._malloc(viewSize);
    instance.stringToUTF8(firstView, view, viewSize);
    const known = instance._web_set_view(view);
    instance._free(view);
    for (const note of queryNotes) writeConsole(2, note);
    if (!known) {
      const which = firstView === '' ? '?view= names no view' : `no view ${firstView}`;
      writeConsole(2, `snowfall: ${which}; the views are ${VIEWS.join(', ')}\n`);
    }
    instance._web_start(clock, path, hashFrames ? 1 : 0);
    instance._free(path);
    if (startFrame >= 0 && !timedemo && instance._web_status() < 0) instance._web_go_to(startFrame, 0);
    update(instance);
    if (status.done) current.ended = true;
    else {
      current.looping = true;
      requestAnimationFrame(() => loop(current));
    }
  } catch (error) {
    failShow(current, `the page could not start the show: ${error}`);
  }
}

// The show that plays (or starts) gives way: its music closes now.
function replaceShow() {
  if (!run) return;
  run.music.stop();
  run.music.close();
  run = null;
}

// ---- other people's data ------------------------------------------------

// What a drop holds, taken while the drop event lasts (browsers empty the
// transfer afterwards): the entry of each item where there is one (a folder),
// else its file.
function takeDrop(transfer) {
  const taken = [];
  for (const item of transfer.items) {
    if (item.kind !== 'file') continue;
    const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    taken.push({ entry, file: entry ? null : item.getAsFile() });
  }
  if (taken.length === 0) for (const file of transfer.files) taken.push({ entry: null, file });
  return taken;
}

// The files of a dropped folder (its top level: the show reads one folder) or
// the dropped files themselves; what could not be listed goes to `problems`.
async function listDropped(taken, problems) {
  const readAll = (reader) => new Promise((resolve, reject) => {
    const all = [];
    const next = () => reader.readEntries((batch) => {
      if (batch.length === 0) resolve(all);
      else { all.push(...batch); next(); }
    }, reject);
    next();
  });
  const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
  const files = [];
  for (const { entry, file } of taken) {
    try {
      if (file) files.push(file);
      else if (entry.isDirectory) {
        for (const child of await readAll(entry.createReader()))
          if (child.isFile) files.push(await fileOf(child));
      } else if (entry.isFile) files.push(await fileOf(entry));
    } catch (error) {
      problems.push(`${entry ? entry.name : '?'} could not be read (${error.name || error})`);
    }
  }
  return files;
}

// Reads the files the show could use; names what was skipped or unreadable.
async function readDropped(files, problems) {
  const read = [];
  for (const file of files) {
    if (file.size > MAX_DROPPED_BYTES) {
      problems.push(`${file.name} was skipped: ${file.size} bytes, more than the ` +
        `${MAX_DROPPED_BYTES / (1024 * 1024)} MB a show's file can be`);
      continue;
    }
    try {
      read.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
    } catch (error) {
      problems.push(`${file.name} could not be read (${error.name || error})`);
    }
  }
  return read;
}

let dropCount = 0;
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => {
  event.preventDefault();
  const taken = takeDrop(event.dataTransfer);
  if (taken.length === 0) return;
  replaceShow(); // the show that plays gives way to the dropped one
  Object.assign(status, { frame: -1, stage: 'picture', done: false, started: false, exitStatus: -1 });
  receiveDrop(taken, ++dropCount);
});

async function receiveDrop(taken, number) {
  const problems = [];
  const files = await readDropped(await listDropped(taken, problems), problems);
  if (number !== dropCount) return; // a later drop came in meanwhile
  replaceShow();
  dropped = files;
  status.dropNotes = problems;
  $('data-note').textContent =
    `It plays the ${files.length} dropped file${files.length === 1 ? '' : 's'}` +
    (files.length ? ': ' + files.map((f) => f.name).join(', ') : '') + '.';
  const notes = $('drop-notes');
  notes.textContent = problems.map((p) => `${p}.`).join('\n');
  notes.hidden = problems.length === 0;
  $('screen-box').hidden = true;
  $('start').hidden = false;
  if (virtualClock) begin(false);
}

$('play').addEventListener('click', () => begin(true));
$('silent').addEventListener('click', () => begin(false));
$('fullscreen').addEventListener('click', () => $('screen-box').requestFullscreen());
sayUnsupported();
// The program loads with the page; a failure to load it is said when a show begins.
if (canWasm) loadProgram().catch(() => {});
if (virtualClock && canWasm) begin(false);

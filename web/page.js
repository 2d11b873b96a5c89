// The page around the show: the start screen, the canvas, the keys, the music
// (an AudioWorklet running libxmp), the console text, dropped data, and the
// animation-frame loop that calls the show once per frame.
//
// Query: ?clock=virtual runs the headless clock (one tick after each frame, no
// sound) at once, without the start screen; &stop=N holds after frame N.
// ?timedemo plays on the headless clock as fast as the browser allows (as
// many show frames per animation frame as fit) and ends with the native
// --timedemo's stage lines on the page and in window.snowfall.timedemo.
// window.snowfall = {frame, stage, done, ...} says where the show is.
import { XmpPlayer } from './xmp-glue.js';

const params = new URLSearchParams(location.search);
const timedemo = params.has('timedemo');
const virtualClock = timedemo || params.get('clock') === 'virtual';
const TIMEDEMO_BUDGET_MS = 12; // show frames per animation frame: as many as fit in this
const stopFrame = params.has('stop') ? Number.parseInt(params.get('stop'), 10) : -1;

const CLOCK_AUDIO = 0, CLOCK_SILENT = 1, CLOCK_FRAMES = 2;
const STAGES = ['picture', 'picture', 'scene', 'closed'];

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const context2d = canvas.getContext('2d');
const image = context2d.createImageData(320, 200);
const consoleBox = $('console');

const status = window.snowfall = {
  frame: -1, stage: 'picture', done: false, started: false,
  exitStatus: -1, console: '', out: '', err: '', audio: 'none', sampleRate: 0, firstSamples: null, errors: [],
};

const xmpCode = fetch('xmp.wasm').then((r) => r.arrayBuffer());
let dropped = null; // [{name, bytes}] once data were dropped
let run = null;     // the show that plays: {instance, audio, ...}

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
  }

  async open(withSound) {
    const code = await xmpCode;
    this.checker = await XmpPlayer.create(await WebAssembly.compile(code));
    if (!withSound) return;
    await this.context.audioWorklet.addModule('xmp-worklet.js');
    this.node = new AudioWorkletNode(this.context, 'xmp', { numberOfInputs: 0, outputChannelCount: [2] });
    this.node.connect(this.context.destination);
    const ready = new Promise((resolve) => { this.onReady = resolve; });
    this.node.port.onmessage = (event) => this.message(event.data);
    this.node.port.postMessage({ type: 'init', wasm: code.slice(0) });
    await ready;
    status.sampleRate = this.context.sampleRate;
    status.audio = this.context.state;
  }

  message(m) {
    if (m.type === 'ready') this.onReady();
    else if (m.type === 'started') this.startFrame = m.frame;
    else if (m.type === 'first') status.firstSamples = Array.from(m.samples);
    else if (m.type === 'stopped' && status.audio === 'running') status.audio = 'stopped';
  }

  rate() { return this.node ? this.context.sampleRate : 44100; }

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

  close() {
    if (!this.node) return;
    this.node.disconnect();
    this.context.close().then(() => { status.audio = 'closed'; });
    this.node = null;
  }
}

// ---- the show's page side -----------------------------------------------

let escapeHeld = false, escapeWentDown = false;
window.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') {
    escapeHeld = true;
    escapeWentDown = true;
  } else if (event.key === 'Enter' && !run && !$('start').hidden) {
    event.preventDefault();
    begin(true);
  }
});
window.addEventListener('keyup', (event) => {
  if (event.key === 'Escape') escapeHeld = false;
});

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
    },
    pollEscape() {
      const down = escapeWentDown || escapeHeld;
      escapeWentDown = false;
      return down;
    },
    closeDisplay() {
      context2d.fillStyle = '#000';
      context2d.fillRect(0, 0, 320, 200);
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
  };
}

function update(instance) {
  status.frame = instance._web_frame();
  const exit = instance._web_status();
  status.exitStatus = exit;
  status.done = exit >= 0;
  status.stage = status.done ? 'closed' : STAGES[instance._web_stage()];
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
  if (run !== current) return; // a drop replaced this show
  const more = timedemo ? current.instance._web_timedemo_step(TIMEDEMO_BUDGET_MS)
    : current.instance._web_step(stopFrame);
  update(current.instance);
  if (timedemo && status.done) status.timedemo = timedemoResult();
  if (more) requestAnimationFrame(() => loop(current));
}

async function begin(withSound) {
  if (run) return;
  const clock = virtualClock ? CLOCK_FRAMES : withSound ? CLOCK_AUDIO : CLOCK_SILENT;
  // The audio context is made inside the click (or key) that asked for sound.
  const music = new Music(clock === CLOCK_AUDIO ? new AudioContext() : null);
  const current = run = { music, instance: null };
  $('start').hidden = true;
  $('screen-box').hidden = false;
  consoleBox.textContent = '';
  status.console = status.out = status.err = '';
  status.started = true;
  try {
    await music.open(clock === CLOCK_AUDIO);
    const instance = await create_snowfall({ page: pageHooks(music) });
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
    instance._web_start(clock, path);
    instance._free(path);
    update(instance);
    if (!status.done) requestAnimationFrame(() => loop(current));
  } catch (error) {
    status.errors.push(String(error));
    writeConsole(2, `snowfall: the page could not start the show: ${error}\n`);
    status.done = true;
    status.stage = 'closed';
  }
}

// ---- other people's data ------------------------------------------------

// The files of a dropped folder (its top level: the show reads one folder) or
// the dropped files themselves.
async function droppedFiles(dataTransfer) {
  const files = [];
  const entries = [...dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
  const readAll = (reader) => new Promise((resolve, reject) => {
    const all = [];
    const next = () => reader.readEntries((batch) => {
      if (batch.length === 0) resolve(all);
      else { all.push(...batch); next(); }
    }, reject);
    next();
  });
  const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
  for (const [i, entry] of entries.entries()) {
    if (entry && entry.isDirectory) {
      for (const child of await readAll(entry.createReader()))
        if (child.isFile) files.push(await fileOf(child));
    } else {
      const file = entry && entry.isFile ? await fileOf(entry) : dataTransfer.items[i].getAsFile();
      if (file) files.push(file);
    }
  }
  if (files.length === 0) files.push(...dataTransfer.files);
  return Promise.all(files.map(async (f) => ({ name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) })));
}

window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', async (event) => {
  event.preventDefault();
  const files = await droppedFiles(event.dataTransfer);
  if (files.length === 0) return;
  dropped = files;
  if (run) { // the show that plays gives way to the dropped one
    if (run.music) { run.music.stop(); run.music.close(); }
    run = null;
  }
  Object.assign(status, { frame: -1, stage: 'picture', done: false, started: false, exitStatus: -1 });
  $('data-note').textContent =
    `It plays the ${files.length} dropped file${files.length === 1 ? '' : 's'}: ` +
    files.map((f) => f.name).join(', ') + '.';
  $('screen-box').hidden = true;
  $('start').hidden = false;
  if (virtualClock) begin(false);
});

$('play').addEventListener('click', () => begin(true));
$('silent').addEventListener('click', () => begin(false));
$('fullscreen').addEventListener('click', () => $('screen-box').requestFullscreen());
if (virtualClock) begin(false);

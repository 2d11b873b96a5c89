// libxmp as its own standalone xmp.wasm (LGPL-2.1+, built from Debian's
// libxmp source package by scripts/build-web.sh): the little it needs from a
// system, and one player over its C functions. Shared by the page (which
// checks a module the way the native player loads it) and the AudioWorklet
// (which renders the music).

// xmp.wasm never touches files here; every system call it could make fails.
function xmpImports(memory) {
  const ENOSYS = 52;
  const fail = () => ENOSYS;
  return {
    env: {
      emscripten_notify_memory_growth() {},
      __syscall_stat64: () => -ENOSYS,
      __syscall_getdents64: () => -ENOSYS,
    },
    wasi_snapshot_preview1: {
      fd_close: fail, fd_write: fail, fd_seek: fail, fd_read: fail,
      environ_sizes_get(countPtr, sizePtr) {
        const view = new DataView(memory().buffer);
        view.setUint32(countPtr, 0, true);
        view.setUint32(sizePtr, 0, true);
        return 0;
      },
      environ_get: () => 0,
    },
  };
}

export class XmpPlayer {
  // From a compiled WebAssembly.Module, synchronously (off the main thread)
  // or through XmpPlayer.create.
  constructor(instance) {
    this.x = instance.exports;
    this.x._initialize();
    this.context = this.x.xmp_create_context();
    this.module = 0;
    this.buffer = 0;
    this.bufferBytes = 0;
  }

  static imports(holder) { return xmpImports(() => holder.x.memory); }

  static fromModule(module) {
    const holder = {};
    const instance = new WebAssembly.Instance(module, XmpPlayer.imports(holder));
    holder.x = instance.exports;
    return new XmpPlayer(instance);
  }

  static async create(module) {
    const holder = {};
    const instance = await WebAssembly.instantiate(module, XmpPlayer.imports(holder));
    holder.x = instance.exports;
    return new XmpPlayer(instance);
  }

  // 0, or libxmp's (negative) error code.
  load(bytes) {
    this.release();
    this.module = this.x.malloc(bytes.length);
    if (!this.module) return -2; // XMP_ERROR_INTERNAL
    new Uint8Array(this.x.memory.buffer, this.module, bytes.length).set(bytes);
    const result = this.x.xmp_load_module_from_memory(this.context, this.module, bytes.length);
    if (result !== 0) this.freeBytes();
    return result;
  }

  start(rate) { return this.x.xmp_start_player(this.context, rate, 0); }

  // The next `frames` stereo frames as 16-bit samples (left, right); a view
  // into xmp.wasm's memory, valid until the next call.
  render(frames) {
    const bytes = frames * 4;
    if (bytes > this.bufferBytes) {
      if (this.buffer) this.x.free(this.buffer);
      this.buffer = this.x.malloc(bytes);
      this.bufferBytes = bytes;
    }
    // A loop count of 0 plays on for ever, from the module's restart position.
    const pcm = new Int16Array(this.x.memory.buffer, this.buffer, frames * 2);
    if (this.x.xmp_play_buffer(this.context, this.buffer, bytes, 0) !== 0) pcm.fill(0);
    return new Int16Array(this.x.memory.buffer, this.buffer, frames * 2);
  }

  end() { this.x.xmp_end_player(this.context); }

  release() {
    if (!this.module) return;
    this.x.xmp_release_module(this.context);
    this.freeBytes();
  }

  freeBytes() {
    this.x.free(this.module);
    this.module = 0;
  }
}

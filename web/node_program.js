// Put in front of every program of the Node build (make web, --pre-js). Emscripten's C library
// delivers no signals, and a program that renders for minutes never gives Node's event loop a
// turn, so a stop signal killed it at once and left its hidden temporary file behind. Here the
// program runs on a worker thread instead, with the environment the process has, while the main
// thread only waits for it and takes the stop signals (SIGINT, SIGQUIT, SIGTERM, SIGHUP) as the
// native programs' handler does: it removes the temporary files the program has noted, then ends
// the process by the same signal. A signal that the parent ignored cannot be honoured: Node resets
// every signal to its default before any script runs.
//
// The memory both threads share, 32-bit cells then the paths:
//   [0] a stop is under way (set by the main thread, never cleared)
//   [1] the program is between creating a temporary file and noting it (the signal mask of
//       the native programs): the main thread waits for the note before it removes anything
//   [2 + slot] slot names a temporary file, whose UTF-8 path (NUL-terminated) is at
//       kHeaderBytes + slot * kPathBytes
(function () {
  if (typeof process !== 'object' || typeof require !== 'function') return;
  const threads = require('worker_threads');
  const kStopping = 0;
  const kCreating = 1;
  const kSlotCells = 2;
  const kSlots = 8;        // as many as io/file_posix.cpp keeps
  const kPathBytes = 4096; // PATH_MAX
  const kHeaderBytes = 4 * (kSlotCells + kSlots);

  if (threads.isMainThread) {
    const shared = new SharedArrayBuffer(kHeaderBytes + kSlots * kPathBytes);
    const cells = new Int32Array(shared, 0, kSlotCells + kSlots);
    const paths = new Uint8Array(shared, kHeaderBytes);
    // The program writes its streams itself (fs.writeSync on 1 and 2). What goes through the
    // worker's console is passed on the same way: process.stdout would make the descriptors it
    // shares with the program non-blocking, and the program's writes would fail with EAGAIN.
    const worker = new threads.Worker(__filename, {
      argv: process.argv.slice(2), workerData: { stop: shared }, stdout: true, stderr: true,
    });
    const fs = require('fs');
    worker.stdout.on('data', (bytes) => fs.writeSync(1, bytes));
    worker.stderr.on('data', (bytes) => fs.writeSync(2, bytes));
    const signals = ['SIGINT', 'SIGQUIT', 'SIGTERM', 'SIGHUP'];
    const stop = (signal) => {
      Atomics.store(cells, kStopping, 1);
      while (Atomics.load(cells, kCreating) !== 0) Atomics.wait(cells, kCreating, 1, 50);
      for (let slot = 0; slot < kSlots; ++slot) {
        if (Atomics.load(cells, kSlotCells + slot) === 0) continue;
        const at = slot * kPathBytes;
        const path = Buffer.from(paths.subarray(at, paths.indexOf(0, at))).toString('utf8');
        try {
          fs.unlinkSync(path);
        } catch {
          // already gone: renamed into place or removed by the program
        }
      }
      // With no listener left the signal has its default action again: it ends the process.
      for (const name of signals) process.removeAllListeners(name);
      process.kill(process.pid, signal);
    };
    for (const name of signals) process.on(name, stop);
    worker.on('error', (error) => {
      fs.writeSync(2, `${error && error.stack ? error.stack : error}\n`);
      process.exit(1);
    });
    worker.on('exit', (status) => process.exit(status));
    // This thread never starts the program itself: its WebAssembly is never instantiated.
    Module.instantiateWasm = () => ({});
    Module.noInitialRun = true;
    return;
  }

  const shared = threads.workerData && threads.workerData.stop;
  if (!shared) return;
  const cells = new Int32Array(shared, 0, kSlotCells + kSlots);
  const paths = new Uint8Array(shared, kHeaderBytes);
  Module.tickplayStop = {
    hold() {
      Atomics.store(cells, kCreating, 1);
      if (Atomics.load(cells, kStopping) === 0) return;
      // A stop is under way: create nothing and wait for the main thread to end the process.
      this.release();
      for (;;) Atomics.wait(cells, kStopping, 1);
    },
    release() {
      Atomics.store(cells, kCreating, 0);
      Atomics.notify(cells, kCreating);
    },
    note(slot, path) {
      if (slot < 0 || slot >= kSlots || path.length >= kPathBytes) return;
      paths.set(path, slot * kPathBytes);
      paths[slot * kPathBytes + path.length] = 0;
      Atomics.store(cells, kSlotCells + slot, 1);
    },
    forget(slot) {
      if (slot >= 0 && slot < kSlots) Atomics.store(cells, kSlotCells + slot, 0);
    },
  };
  // The C library's environment is Emscripten's own (USER=web_user, ...); the program reads the
  // process's, as the native one does (TICKPLAY_MIX among them).
  Module.preRun = [].concat(Module.preRun || [], () => {
    if (typeof ENV === 'undefined') return;
    for (const name of ['USER', 'LOGNAME', 'PATH', 'PWD', 'HOME', 'LANG', '_']) ENV[name] = undefined;
    Object.assign(ENV, process.env);
  });
})();

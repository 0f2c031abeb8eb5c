// Runs inside the page's module before the game starts (emscripten's --pre-js).
//
// The data directory lives in the browser's IndexedDB. It is loaded before main() runs, and every
// file the game commits is written through: the engine replaces files by writing a temporary one
// and renaming it over the old, so each rename (and each removal) in the data directory starts a
// write of the directory to IndexedDB. One write runs at a time, in one IndexedDB transaction: a
// tab closed in the middle leaves the stored directory as it was before that write or after it,
// never half of it.
var usagiDataDir = '/usagi-data';

Module.usagiStorage = {writes: 0, pending: false, running: false, lastError: null, loaded: false};

function usagiPersist() {
  var s = Module.usagiStorage;
  if (s.running) {
    s.pending = true;
    return;
  }
  s.running = true;
  s.pending = false;
  FS.syncfs(false, function (err) {
    s.running = false;
    if (err) {
      s.lastError = String(err);
      console.log('storage: the data directory could not be written to IndexedDB: ' + err);
    } else {
      s.writes++;
    }
    if (s.pending) usagiPersist();
  });
}

function usagiInDataDir(path) {
  return typeof path === 'string' && (path === usagiDataDir || path.indexOf(usagiDataDir + '/') === 0);
}

Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir(usagiDataDir);
  FS.mount(IDBFS, {}, usagiDataDir);
  addRunDependency('usagi-data');
  FS.syncfs(true, function (err) {
    if (err) {
      // The game starts all the same, with what it finds (a fresh start); the log says why.
      Module.usagiStorage.lastError = String(err);
      console.log('storage: IndexedDB could not be read, progress will not be kept: ' + err);
    }
    Module.usagiStorage.loaded = true;
    var rename = FS.rename, unlink = FS.unlink;
    FS.rename = function (from, to) {
      var result = rename.apply(FS, arguments);
      if (usagiInDataDir(to)) usagiPersist();
      return result;
    };
    FS.unlink = function (path) {
      var result = unlink.apply(FS, arguments);
      if (usagiInDataDir(path)) usagiPersist();
      return result;
    };
    removeRunDependency('usagi-data');
  });
});

// The same JSON state as the headless `dump`, for tests and for a curious player's console.
Module.usagiDump = function () {
  return JSON.parse(UTF8ToString(_usagi_web_dump()));
};
Module.usagiFrames = function () {
  return _usagi_web_frames();
};
Module.usagiStepMs = function () {
  return _usagi_web_step_ms();
};

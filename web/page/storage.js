// Runs inside the page's module before the game starts (emscripten's --pre-js).
//
// The data directory lives in memory while the game runs and in the browser's IndexedDB between
// visits, one record per file (the database, store and record form that earlier versions of the page
// wrote, so their progress is read). Before main() runs the page makes sure it is the one game of
// this browser profile (see usagiOwner below) and reads the stored files. Then every file the game
// commits is written through: the engine replaces a file by writing a temporary one and renaming
// it over the old, so each rename (and each removal) in the data directory marks that path, and a
// write puts the marked paths' records. Each record is replaced whole in a transaction: a tab closed
// in the middle leaves every file as it was before that write or after it, never half of it.
//
// A write that fails, is aborted (a full quota) or does not finish in time is logged, tried again
// with growing pauses and never holds later saves back; the player is told once, until a write
// succeeds again. The cached promotion pictures stay in memory and are never written: they are only
// of use with the info document that each start fetches anew, and a write that passes the quota
// still takes room in Chromium, so that one aborted write of pictures would keep the save itself
// from being written. Storage that is missing or does not answer never stops the game from starting:
// it starts without, says so, and never writes over what may be stored.
var usagiDataDir = '/usagi-data';

Module.usagiStorage = {
  // What the tests and a curious player's console read.
  writes: 0,          // writes of the game's own files that succeeded
  pending: false,     // changes not written yet (a write to come, or a retry waiting)
  running: false,     // a write is under way
  lastError: null,    // the last failure, until a write succeeds
  failures: 0,        // failed writes so far
  retryMs: null,      // the pause before the next try after a failed write, while one waits
  reopened: 0,        // times the database was opened again after the browser closed it
  loaded: false,      // the stored files have been read (or given up on) and the game may start
  available: false,   // the stored files were read and changes are written through
  owner: false,       // this page owns the save (no other tab of this browser plays)
  changes: 0,         // changes of the game's own files (not the cached pictures) so far
  saved: 0,           // the game's own files are stored as they were after this many changes
  persisted: null, usage: null, quota: null
};

var usagiStore = (function () {
  'use strict';
  var s = Module.usagiStorage;
  var DB_NAME = usagiDataDir, DB_VERSION = 21, STORE = 'FILE_DATA';
  var OPEN_TIMEOUT_MS = 5000, READ_TIMEOUT_MS = 10000, WRITE_TIMEOUT_MS = 8000;
  var RETRY_FIRST_MS = 1000, RETRY_MAX_MS = 60000;
  var db = null;
  var dirty = {};            // path -> true: changed in memory since it was last written
  var stored = {};           // path -> true: a record of it is in the database
  var retryTimer = null, retryDelay = 0, queued = false;
  var told = false;          // the player has been told that progress is not being kept
  var rewriting = false;     // the database was opened again: the whole state is being written back
  var lostWhileWriting = false;
  var quietReopens = 0;      // tries to open again that may fail unseen (a deletion still going on)
  var waiters = [];          // flush() callbacks

  function log(text) { console.log('storage: ' + text); }

  function describe(e) {
    try {
      if (!e) return 'unknown error';
      if (e.name || e.message) return (e.name || 'Error') + (e.message ? ': ' + e.message : '');
      return String(e);
    } catch (x) {
      return 'unknown error';
    }
  }

  // A plain path inside the data directory: every part after it a name, none of them empty, '.' or
  // '..'. A stored key is a path the file system resolves as it is, so anything else could name a
  // file outside (the game's own resources, or a new file anywhere).
  function inDataDir(path) {
    if (typeof path !== 'string' || path.indexOf(usagiDataDir + '/') !== 0) return false;
    return path.slice(usagiDataDir.length + 1).split('/').every(function (part) {
      return part !== '' && part !== '.' && part !== '..';
    });
  }

  // Cached promotion pictures (the only pictures in the data directory), of every type the game
  // caches.
  function isPicture(path) {
    return /\.(png|jpe?g)$/i.test(path);
  }

  // What the player is told when a write fails: why, where it is known.
  function failureText(kind) {
    var why = {quota: 'ブラウザの保存領域が\n足りないようです。\n',
               lost: 'ブラウザの保存データが\n消されたようです。\n'}[kind] || '';
    return '進み具合を\n保存できませんでした。\n' + why + '保存できるまで、\nこのあとの進み具合は\n残りません。';
  }

  function tell(name, text) {
    if (window.usagiPanel) {
      usagiPanel.show(name, {text: text, place: 'top',
                             buttons: [{label: 'OK', onClick: function () { usagiPanel.hide(name); }}]});
    }
  }

  // --- opening and reading -------------------------------------------------------------------------

  function open(done) {
    var idb = null;
    try { idb = window.indexedDB; } catch (e) { idb = null; }
    if (!idb || typeof idb.open !== 'function') return done(null, 'this browser offers no IndexedDB');
    var finished = false;
    var timer = setTimeout(function () {
      finish(null, 'IndexedDB did not answer in ' + OPEN_TIMEOUT_MS / 1000 + ' s');
    }, OPEN_TIMEOUT_MS);
    function finish(result, why) {
      if (finished) {
        // An answer after the time-out: this page already started without storage.
        if (result) result.close();
        return;
      }
      finished = true;
      clearTimeout(timer);
      done(result, why);
    }
    var request;
    try {
      request = idb.open(DB_NAME, DB_VERSION);
    } catch (e) {
      return finish(null, 'IndexedDB refused to open: ' + describe(e));
    }
    if (!request) return finish(null, 'IndexedDB refused to open');
    request.onupgradeneeded = function () {
      try {
        var d = request.result;
        var store = d.objectStoreNames.contains(STORE) ? request.transaction.objectStore(STORE)
                                                        : d.createObjectStore(STORE);
        if (!store.indexNames.contains('timestamp')) store.createIndex('timestamp', 'timestamp', {unique: false});
      } catch (e) {
        log('cannot prepare the database: ' + describe(e));
      }
    };
    request.onsuccess = function () {
      var d = null;
      try { d = request.result; } catch (e) { return finish(null, 'IndexedDB gave no database: ' + describe(e)); }
      finish(d, d ? null : 'IndexedDB gave no database');
    };
    request.onerror = function (event) {
      if (event && event.preventDefault) event.preventDefault();
      var error = null;
      try { error = request.error; } catch (e) { error = e; }
      finish(null, 'IndexedDB could not be opened: ' + describe(error));
    };
  }

  // Every record of the store, as [key, value] pairs, or an error.
  function readAll(done) {
    var finished = false, entries = [];
    var timer = setTimeout(function () { finish('IndexedDB did not finish reading in ' + READ_TIMEOUT_MS / 1000 + ' s'); },
                           READ_TIMEOUT_MS);
    function finish(why) {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      done(why, entries);
    }
    try {
      var tx = db.transaction([STORE], 'readonly');
      var cursor = tx.objectStore(STORE).openCursor();
      cursor.onsuccess = function () {
        var c = cursor.result;
        if (!c) return;
        entries.push([c.key, c.value]);
        c.continue();
      };
      tx.oncomplete = function () { finish(null); };
      tx.onerror = function (event) { if (event && event.preventDefault) event.preventDefault(); };
      tx.onabort = function () { finish('reading IndexedDB failed: ' + describe(tx.error)); };
    } catch (e) {
      finish('reading IndexedDB failed: ' + describe(e));
    }
  }

  // The stored files into the in-memory data directory. A record that is not a file or directory
  // of the data directory is left alone in the store and named in the log; the others are read.
  function populate(entries) {
    var files = 0, ignored = 0;
    entries.sort(function (a, b) { return String(a[0]) < String(b[0]) ? -1 : 1; });
    entries.forEach(function (entry) {
      var key = entry[0], value = entry[1];
      try {
        if (!inDataDir(key)) throw new Error('not a plain path inside ' + usagiDataDir);
        if (!value || typeof value.mode !== 'number') throw new Error('not a file of the data directory');
        if (FS.isFile(value.mode) && isPicture(key)) {
          // An earlier version stored pictures: the record goes at the first write.
          stored[key] = true;
          dirty[key] = true;
          return;
        }
        if (FS.isDir(value.mode)) {
          FS.mkdirTree(key);
        } else if (FS.isFile(value.mode) && (value.contents instanceof Uint8Array ||
                                              value.contents instanceof ArrayBuffer)) {
          FS.writeFile(key, new Uint8Array(value.contents));
          var when = value.timestamp instanceof Date ? value.timestamp.getTime() : Date.now();
          FS.utime(key, when, when);
          files++;
        } else {
          throw new Error('not a file with contents');
        }
        stored[key] = true;
      } catch (e) {
        ignored++;
        log('ignored the stored record ' + JSON.stringify(String(key)) + ' (' + describe(e) +
            '); the other records were read');
      }
    });
    log('read ' + files + ' stored files' + (ignored ? ', ignored ' + ignored + ' records' : ''));
  }

  // Reads what is stored; `done` runs once, whether storage answered or not.
  function load(done) {
    open(function (result, why) {
      if (!result) return without(why, done);
      db = result;
      watch(db);
      readAll(function (error, entries) {
        if (error) {
          db.close();
          db = null;
          return without(error, done);
        }
        populate(entries);
        s.available = true;
        s.loaded = true;
        estimate();
        done();
      });
    });
  }

  // The browser closes the connection when the site's storage is cleared (or another page deletes
  // the database): every later write would fail with "the database connection is closing". It is
  // opened again and what this page holds is written back whole, before a reload could start afresh.
  function watch(d) {
    d.onclose = function () { lost(d, 'the browser closed the database (its storage was cleared?)'); };
    d.onversionchange = function () { lost(d, 'another page changed or deleted the database'); };
  }

  function lost(d, why) {
    try { d.close(); } catch (e) { /* closed already */ }
    if (d !== db || !s.available) return;
    db = null;
    s.lastError = why;
    quietReopens = 3;
    log(why + '; opening it again to write the whole current state back');
    if (s.running) lostWhileWriting = true;
    else start();
  }

  // A new connection after a lost one: what the store holds now is read (nothing, when it was
  // cleared), and every file of the data directory, and every record, is marked to be written.
  function reopen() {
    s.running = true;
    s.pending = false;
    if (retryTimer !== null) { clearTimeout(retryTimer); retryTimer = null; }
    s.retryMs = null;
    open(function (result, why) {
      if (!s.available) {
        if (result) result.close();
        s.running = false;
        return settle();
      }
      if (!result && quietReopens > 0) {
        // The browser refuses while it is still deleting what was stored: a moment later it opens.
        quietReopens--;
        s.running = false;
        s.pending = true;
        retryTimer = setTimeout(function () { retryTimer = null; start(); }, 250);
        return undefined;
      }
      if (!result) return finished({text: why});
      quietReopens = 0;
      db = result;
      watch(db);
      readAll(function (error, entries) {
        if (error || db !== result) {
          if (db === result) { db = null; result.close(); }
          return finished({text: error || 'the database was closed again while it was read'});
        }
        stored = {};
        entries.forEach(function (entry) { if (inDataDir(entry[0])) stored[entry[0]] = true; });
        Object.keys(stored).forEach(function (path) { dirty[path] = true; });
        FS.readdir(usagiDataDir).forEach(function (name) {
          if (name !== '.' && name !== '..') dirty[usagiDataDir + '/' + name] = true;
        });
        s.reopened++;
        rewriting = true;
        s.running = false;
        start();
      });
    });
  }

  function without(why, done) {
    s.lastError = why;
    s.loaded = true;
    log(why + '; the game starts without stored progress, and its progress will not be kept');
    tell('storage', '保存ができないため、\n今回の進み具合は\n残りません。');
    done();
  }

  // --- writing -------------------------------------------------------------------------------------

  // `counts`: a file of the game's own was committed (not the temporary name it leaves, nor a picture).
  function changed(path, counts) {
    if (!inDataDir(path)) return;
    dirty[path] = true;
    if (counts && !isPicture(path)) s.changes++;
    if (!s.available) return;
    s.pending = true;
    if (!s.running && !queued) {
      // The renames of one save (and of one frame) go in one write.
      queued = true;
      setTimeout(function () { queued = false; start(); }, 0);
    }
  }

  function collect(path, puts, dels, seen) {
    if (seen[path]) return;
    seen[path] = true;
    var stat = null;
    try { stat = FS.stat(path); } catch (e) { stat = null; }
    if (stat && FS.isFile(stat.mode) && isPicture(path)) {
      // Kept in memory only; a record of an earlier version's goes.
      if (stored[path]) dels.push(path);
    } else if (stat && FS.isFile(stat.mode)) {
      puts.push([path, {timestamp: new Date(stat.mtime), mode: stat.mode, contents: FS.readFile(path)}]);
    } else if (stat && FS.isDir(stat.mode)) {
      puts.push([path, {timestamp: new Date(stat.mtime), mode: stat.mode}]);
      FS.readdir(path).forEach(function (name) {
        if (name !== '.' && name !== '..') collect(path + '/' + name, puts, dels, seen);
      });
    } else if (stored[path]) {
      dels.push(path);
    }
    // What was stored beneath a path that is now something else (a directory moved aside).
    Object.keys(stored).forEach(function (key) {
      if (key.indexOf(path + '/') === 0) collect(key, puts, dels, seen);
    });
  }

  function start() {
    if (s.running || !s.available) return;
    if (!db) return reopen();
    var paths = Object.keys(dirty);
    if (!paths.length) {
      s.pending = retryTimer !== null;
      settle();
      return;
    }
    if (retryTimer !== null) {
      clearTimeout(retryTimer);
      retryTimer = null;
    }
    s.retryMs = null;
    dirty = {};
    s.running = true;
    s.pending = false;
    var upTo = s.changes;
    var puts = [], dels = [], seen = {};
    paths.forEach(function (p) { collect(p, puts, dels, seen); });
    var batch = {puts: puts, dels: dels};
    write(batch, function (error) {
      if (error) {
        // Written again as they are then, which is newer still.
        paths.forEach(function (p) { dirty[p] = true; });
      } else {
        s.saved = Math.max(s.saved, upTo);
        if (puts.length || dels.length || rewriting) succeeded();
      }
      finished(error);
    });
  }

  // `error`: {text, name (of the browser's error, where it gave one)}, or null.
  function finished(error) {
    s.running = false;
    if (lostWhileWriting) {
      // That write went to the connection that was lost: everything goes again to a new one.
      lostWhileWriting = false;
      return start();
    }
    if (error) {
      s.failures++;
      s.lastError = error.text;
      log(error.text + '; trying again');
      if (error.name === 'InvalidStateError' && db) {
        // The connection is closing, and no close event said so: opened again at the next try.
        try { db.close(); } catch (e) { /* closed already */ }
        db = null;
      }
      if (!told) {
        told = true;
        tell('storage', failureText(error.name === 'QuotaExceededError' ? 'quota' : db ? '' : 'lost'));
      }
      retryDelay = retryDelay ? Math.min(RETRY_MAX_MS, retryDelay * 2) : RETRY_FIRST_MS;
      s.pending = true;
      s.retryMs = retryDelay;
      retryTimer = setTimeout(function () { retryTimer = null; s.retryMs = null; start(); }, retryDelay);
      settle();
      return;
    }
    retryDelay = 0;
    if (Object.keys(dirty).length) return start();
    s.pending = retryTimer !== null;
    settle();
  }

  function succeeded() {
    s.writes++;
    retryDelay = 0;
    if (s.lastError !== null) log('written again after ' + s.failures + ' failed writes');
    s.lastError = null;
    if (told) {
      told = false;
      if (window.usagiPanel) usagiPanel.hide('storage');
    }
    if (rewriting) {
      rewriting = false;
      log('the whole current state was written again');
      tell('storage', 'ブラウザの保存データが\n消されていたため、\nいまの進み具合を\n保存し直しました。');
    }
    if (s.writes === 1) askPersistence();
    estimate();
  }

  // One transaction: all of the batch or none of it. A full quota aborts it; one that hangs is
  // aborted after a while, so that the browser never queues later writes behind it.
  function write(batch, done) {
    if (!batch.puts.length && !batch.dels.length) return done(null);
    var finished = false, tx = null;
    var timer = setTimeout(function () {
      try { if (tx) tx.abort(); } catch (e) { /* already over */ }
      finish({text: 'writing the saved progress to IndexedDB did not finish in ' + WRITE_TIMEOUT_MS / 1000 + ' s'});
    }, WRITE_TIMEOUT_MS);
    function finish(error) {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      if (!error) {
        batch.puts.forEach(function (p) { stored[p[0]] = true; });
        batch.dels.forEach(function (p) { delete stored[p]; });
      }
      done(error);
    }
    try {
      tx = db.transaction([STORE], 'readwrite');
      var store = tx.objectStore(STORE);
      batch.puts.forEach(function (p) { store.put(p[1], p[0]); });
      batch.dels.forEach(function (p) { store.delete(p); });
      tx.oncomplete = function () { finish(null); };
      tx.onerror = function (event) { if (event && event.preventDefault) event.preventDefault(); };
      tx.onabort = function () {
        var e = tx.error || {name: 'AbortError'};
        finish({text: 'writing the saved progress to IndexedDB failed: ' + describe(e), name: e.name});
      };
    } catch (e) {
      finish({text: 'writing the saved progress to IndexedDB failed: ' + describe(e), name: e && e.name});
    }
  }

  function settle() {
    if (s.running || s.pending) return;
    var w = waiters;
    waiters = [];
    w.forEach(function (f) { f(); });
  }

  // Runs `done` once everything changed so far is written, or after `timeoutMs` whatever the state.
  function flush(done, timeoutMs) {
    var called = false;
    function once() { if (!called) { called = true; done(); } }
    if (!s.available) return once();
    if (Object.keys(dirty).length) {
      s.pending = true;
      if (retryTimer !== null) { clearTimeout(retryTimer); retryTimer = null; }
      start();
    }
    if (!s.running && !s.pending) return once();
    waiters.push(once);
    setTimeout(once, timeoutMs || WRITE_TIMEOUT_MS + 2000);
  }

  // --- keeping the storage ---------------------------------------------------------------------------

  var estimated = 0;
  function estimate() {
    var st = navigator.storage;
    // A dump may be asked for every frame; the browser is asked at most once a second.
    if (!st || Date.now() - estimated < 1000) return;
    estimated = Date.now();
    if (st.estimate) {
      st.estimate().then(function (e) { s.usage = e.usage; s.quota = e.quota; }, function () {});
    }
    if (st.persisted) st.persisted().then(function (p) { s.persisted = p; }, function () {});
  }

  // A browser may clear a site's storage under pressure unless it is persistent. Asked where the
  // browser decides without asking the player (or the game is installed): never a prompt at start.
  function askPersistence() {
    var st = navigator.storage;
    if (!st || !st.persist || !st.persisted) return;
    st.persisted().then(function (already) {
      s.persisted = already;
      if (already) return;
      var ask = function () {
        return st.persist().then(function (granted) {
          s.persisted = granted;
          log(granted ? 'the browser keeps this game\'s storage' : 'the browser may clear this game\'s storage under pressure');
        });
      };
      var installed = (window.matchMedia && matchMedia('(display-mode: standalone)').matches) || navigator.standalone === true;
      if (installed || !navigator.permissions || !navigator.permissions.query) return ask();
      return navigator.permissions.query({name: 'persistent-storage'}).then(function (status) {
        // 'prompt' means asking would put a question to the player now: wait until installed.
        if (status.state === 'granted') return ask();
      }, ask);
    }).catch(function (e) { log('cannot ask to keep the storage: ' + describe(e)); });
  }
  window.addEventListener('appinstalled', function () { if (s.writes > 0) askPersistence(); });

  // This page gave the game away: nothing it does from now on is written.
  function close() {
    s.available = false;
    if (retryTimer !== null) clearTimeout(retryTimer);
    retryTimer = null;
    s.retryMs = null;
    s.pending = false;
  }

  return {load: load, changed: changed, flush: flush, estimate: estimate, close: close};
})();

Module.usagiStorage.flush = function (done, timeoutMs) { usagiStore.flush(done, timeoutMs); };

// --- one game per browser profile --------------------------------------------------------------------
//
// Two tabs playing at once would each write their own progress over the other's. The page that
// holds the lock "usagi-game" (the Web Locks API; where a browser has none, a heartbeat in
// localStorage) owns the save; another one says that the game is open elsewhere and offers to play
// here: the owner then stops, writes what it has and lets go, and this one reads the stored files
// and starts. A page that gave the game away offers to take it back the same way.
var usagiOwner = (function () {
  'use strict';
  var NAME = 'usagi-game';
  var HEARTBEAT_MS = 1000, STALE_MS = 4000;
  var me = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var s = Module.usagiStorage;
  var release = null, heartbeat = null, handingOver = false, started = false, takeWaiting = false;
  var handOverWhenStarted = false;
  var channel = null;
  try { channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(NAME) : null; } catch (e) { channel = null; }
  var hasLocks = !!(navigator.locks && typeof navigator.locks.request === 'function');

  function log(text) { console.log('owner: ' + text); }

  function send(message) {
    message.from = me;
    if (channel) channel.postMessage(message);
    try { localStorage.setItem(NAME + '-message', JSON.stringify(message) + '#' + Math.random()); } catch (e) { /* none */ }
  }

  function heard(message) {
    if (!message || message.from === me) return;
    if (message.type === 'take' && s.owner) handOver();
  }
  if (channel) channel.onmessage = function (e) { heard(e.data); };
  window.addEventListener('storage', function (e) {
    if (e.key !== NAME + '-message' || !e.newValue) return;
    try { heard(JSON.parse(e.newValue.slice(0, e.newValue.lastIndexOf('#')))); } catch (x) { /* not ours */ }
  });

  function panel(text, buttons) {
    if (window.usagiPanel) usagiPanel.show('owner', {text: text, modal: true, buttons: buttons || []});
  }

  function become(granted) {
    s.owner = true;
    if (window.usagiPanel) usagiPanel.hide('owner');
    log('this page owns the save');
    granted();
  }

  // --- the lock, or the heartbeat where there is none

  function acquire(granted) {
    if (hasLocks) {
      navigator.locks.request(NAME, {ifAvailable: true}, function (lock) {
        if (!lock) {
          elsewhere();
          navigator.locks.request(NAME, function () { return hold(granted); });
          return undefined;
        }
        return hold(granted);
      }).catch(function (e) {
        log('the lock is not available (' + e + '); this page plays alone');
        become(granted);
      });
      return;
    }
    claim(granted, true);
  }

  function hold(granted) {
    become(granted);
    return new Promise(function (resolve) { release = resolve; });
  }

  function readOwner() {
    try { return JSON.parse(localStorage.getItem(NAME + '-owner') || 'null'); } catch (e) { return null; }
  }

  function claim(granted, first) {
    var now = Date.now(), owner;
    try {
      owner = readOwner();
      if (owner && owner.id !== me && now - owner.t < STALE_MS) {
        if (first) elsewhere();
        return setTimeout(function () { claim(granted, false); }, HEARTBEAT_MS);
      }
      // A late heartbeat may be an owner in the background whose timers the browser slowed
      // down: it is asked to stop before this page takes the game.
      if (owner && owner.id !== me) send({type: 'take'});
      localStorage.setItem(NAME + '-owner', JSON.stringify({id: me, t: now}));
    } catch (e) {
      log('no localStorage to agree on an owner (' + e + '); this page plays alone');
      return become(granted);
    }
    // Two pages may claim at once: the one whose claim stands a moment later owns.
    setTimeout(function () {
      var owner2 = readOwner();
      if (!owner2 || owner2.id !== me) {
        if (first) elsewhere();
        return setTimeout(function () { claim(granted, false); }, HEARTBEAT_MS);
      }
      heartbeat = setInterval(function () {
        var now2 = readOwner();
        if (now2 && now2.id !== me) {
          // Another page took the game while this one's timers were held back.
          clearInterval(heartbeat);
          return handOver();
        }
        try { localStorage.setItem(NAME + '-owner', JSON.stringify({id: me, t: Date.now()})); } catch (e) { /* none */ }
      }, HEARTBEAT_MS);
      release = function () {
        clearInterval(heartbeat);
        var owner3 = readOwner();
        try { if (owner3 && owner3.id === me) localStorage.removeItem(NAME + '-owner'); } catch (e) { /* none */ }
      };
      become(granted);
    }, 200);
  }
  window.addEventListener('pagehide', function () {
    if (!hasLocks && release && s.owner) release();
  });

  // --- what the player sees

  function elsewhere() {
    log('the game is open in another tab or window');
    panel('このゲームは\nほかのタブかウィンドウで\n開かれています。', [{label: 'ここで遊ぶ', onClick: takeOver}]);
    if (takeWaiting) takeOver();
  }

  function takeOver() {
    takeWaiting = false;
    panel('ほかのタブのゲームを\n止めています…');
    send({type: 'take'});
  }

  function handOver() {
    if (handingOver) return;
    if (!started) {
      // Still reading the stored files: the game starts first, then stops at once.
      handOverWhenStarted = true;
      return;
    }
    handingOver = true;
    log('another page asks for the game: stopping and writing what this one has');
    if (Module._usagi_web_hand_over) Module._usagi_web_hand_over();
    usagiStore.flush(function () {
      usagiStore.close();
      s.owner = false;
      if (release) release();
      release = null;
      log('handed over');
      panel('ほかのタブで\nゲームを続けています。', [{label: 'ここで遊ぶ', onClick: function () {
                                  // This page's game is stopped and older than the stored files:
                                  // it starts again from them, asking for the game at once.
                                  try { sessionStorage.setItem(NAME + '-take', '1'); } catch (e) { /* none */ }
                                  location.reload();
                                }}]);
    });
  }

  try {
    if (sessionStorage.getItem(NAME + '-take')) {
      sessionStorage.removeItem(NAME + '-take');
      takeWaiting = true;
    }
  } catch (e) { /* none */ }

  return {
    acquire: acquire,
    started: function () {
      started = true;
      if (handOverWhenStarted) setTimeout(handOver, 0);
    },
    locks: hasLocks
  };
})();

function usagiWatchDataDir() {
  var rename = FS.rename;
  FS.rename = function (from, to) {
    var result = rename.apply(FS, arguments);
    usagiStore.changed(from, false);
    usagiStore.changed(to, true);
    return result;
  };
  ['unlink', 'rmdir', 'mkdir'].forEach(function (name) {
    var original = FS[name];
    FS[name] = function (path) {
      var result = original.apply(FS, arguments);
      usagiStore.changed(path, true);
      return result;
    };
  });
}

Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir(usagiDataDir);
  addRunDependency('usagi-data');
  usagiOwner.acquire(function () {
    usagiStore.load(function () {
      usagiWatchDataDir();
      removeRunDependency('usagi-data');
      usagiOwner.started();
    });
  });
});

// The same JSON state as the headless `dump`, for tests and for a curious player's console; in a
// page it also tells how the browser keeps the progress.
Module.usagiDump = function () {
  var d = JSON.parse(UTF8ToString(_usagi_web_dump()));
  var s = Module.usagiStorage;
  usagiStore.estimate();
  d.storage = {persisted: s.persisted === true, usage: s.usage === null ? 0 : s.usage,
               quota: s.quota === null ? 0 : s.quota, owner: s.owner, last_error: s.lastError};
  return d;
};
Module.usagiFrames = function () {
  return _usagi_web_frames();
};
Module.usagiStepMs = function () {
  return _usagi_web_step_ms();
};

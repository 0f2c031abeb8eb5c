  'use strict';
  // How the page arrives and stays (make web writes this into index.html, after usagiBuild, the
  // names, sizes and SHA-256 of this build's files):
  // - the game's files carry their content's hash in their names (Module.locateFile maps them);
  // - the page shows the splash picture itself at once, with the progress of the download under
  //   it, until the game draws the same picture in its first frame;
  // - before anything runs, the program, the first data and the splash picture are fetched and
  //   each checked against its SHA-256, and the game's script is loaded with its integrity: a
  //   server that sends other bytes gets the load-failure message, never a game on a mixed build.
  //   The program and its script are asked for once the picture the page shows has arrived (which
  //   the loader then takes from the browser's cache): on a slow link it has the link to itself;
  // - the resources the splash does not need come after the first frame, in one archive per group
  //   of files (the meadow's, its music, the opening's, the book's, the endings'), each checked
  //   as well. The game asks for a group where it needs it (Module.usagiGroupPending) and waits
  //   while it is on its way; a group asked for goes to the front. arrived() below is the one
  //   place where the game learns that a group's files are in its file system;
  // - a service worker keeps every file of the build for offline play. A newer build it fetched
  //   in the background takes over only here, at a start, before the game runs, and only when no
  //   other window of the page is open: a running game is never changed under the player.
  (function () {
    var build = usagiBuild;
    var worker = 'serviceWorker' in navigator && window.isSecureContext;
    // The later files' retry waits: 1 s, then twice as long each time, up to this.
    var RETRY_CAP_MS = 30000;
    // The game's files are asked for once the splash picture is on the screen, or after this long
    // without it: it comes first, but never holds the game up for long.
    var SPLASH_AHEAD_MS = 3000;
    // The longest the game waits for the browser's graphics to be up before opening its window.
    var GRAPHICS_WAIT_MS = 3000;
    // The groups not yet in the file system, in the order they are fetched.
    var queue = build.order.slice();
    var archives = {};  // url -> {received, done}
    var asked = {};  // group -> when the game last asked for it while it was on its way
    var here = {};  // group -> true once its files are in the file system
    var firstBytes = {received: 0, total: 0};
    var started = false;
    Module.usagiResourcesPending = true;
    Module.locateFile = function (path, prefix) { return (prefix || '') + (build.files[path] || path); };

    var splash = document.getElementById('splash');
    var progress = document.getElementById('loading');
    var track = progress && progress.querySelector('[role=progressbar]');
    var bar = track && track.firstElementChild;

    function groupArrived(group) {
      return build.needs[group].every(function (name) {
        var a = archives[build.archives[name].url];
        return a && a.done;
      });
    }

    // Asked by the game (web/src/WebResources.cpp): whether a group is still on its way.
    Module.usagiGroupPending = function (group) {
      if (!build.needs[group]) {
        console.log('resources: the game asked for a group this page does not have: ' + group);
        return false;
      }
      if (groupArrived(group)) return false;
      asked[group] = performance.now();
      // Its archives first, the one it needs last at the very front.
      build.needs[group].slice().reverse().forEach(function (name) {
        var at = queue.indexOf(name);
        if (at > 0) queue.unshift(queue.splice(at, 1)[0]);
      });
      return true;
    };

    // --- the progress under the splash ---------------------------------------------------------

    // Shown while the first files arrive, and afterwards while the game waits for a group.
    function showProgress() {
      if (!progress || !bar) return;
      var share = null;
      var now = performance.now();
      if (!Module.usagiFirstFrameMs && !started) {
        share = firstBytes.total ? firstBytes.received / firstBytes.total : 0;
      } else if (Module.usagiFirstFrameMs) {
        var received = 0, total = 0;
        Object.keys(asked).forEach(function (group) {
          if (now - asked[group] > 500 || groupArrived(group)) return;
          build.needs[group].forEach(function (name) {
            var a = archives[build.archives[name].url];
            received += a ? a.received : 0;
            total += build.archives[name].size;
          });
        });
        if (total) share = received / total;
      } else {
        share = 1;
      }
      var failed = Module.usagiPage && Module.usagiPage.game.failed;
      progress.hidden = share === null || !!failed;
      if (share !== null) {
        bar.style.width = (100 * Math.min(1, share)).toFixed(1) + '%';
        track.setAttribute('aria-valuenow', String(Math.round(100 * Math.min(1, share))));
      }
      if (!Module.usagiResourcesPending && Module.usagiFirstFrameMs) return;
      requestAnimationFrame(showProgress);
    }

    // --- a file, checked -------------------------------------------------------------------------

    function hex(buffer) {
      return Array.from(new Uint8Array(buffer), function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
    }
    // The browser's digest where it has one (a secure context); elsewhere (a page opened from
    // another machine of the network over plain HTTP) this one.
    function sha256(buffer) {
      if (window.crypto && crypto.subtle) {
        return crypto.subtle.digest('SHA-256', buffer).then(hex);
      }
      return Promise.resolve(plainSha256(new Uint8Array(buffer)));
    }

    function plainSha256(bytes) {
      var k = [], h = [], i, j;
      for (var n = 2, found = 0; found < 64; ++n) {
        for (j = 2; j * j <= n && n % j; ++j) {}
        if (j * j > n) {
          if (found < 8) h[found] = (Math.pow(n, 1 / 2) * 4294967296) | 0;
          k[found++] = (Math.pow(n, 1 / 3) * 4294967296) | 0;
        }
      }
      var length = bytes.length, blocks = ((length + 8) >> 6) + 1;
      var words = new Int32Array(blocks * 16);
      for (i = 0; i < length; ++i) words[i >> 2] |= bytes[i] << (24 - 8 * (i & 3));
      words[length >> 2] |= 0x80 << (24 - 8 * (length & 3));
      words[blocks * 16 - 1] = length * 8;
      words[blocks * 16 - 2] = Math.floor(length / 536870912);
      var w = new Int32Array(64);
      for (var b = 0; b < blocks * 16; b += 16) {
        for (i = 0; i < 16; ++i) w[i] = words[b + i];
        for (i = 16; i < 64; ++i) {
          var x = w[i - 15], y = w[i - 2];
          var s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
          var s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
          w[i] = (w[i - 16] + s0 + w[i - 7] + s1) | 0;
        }
        var a = h[0], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7], bb = h[1];
        for (i = 0; i < 64; ++i) {
          var t1 = (hh + (((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7))) +
                    ((e & f) ^ (~e & g)) + k[i] + w[i]) | 0;
          var t2 = ((((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10))) +
                    ((a & bb) ^ (a & c) ^ (bb & c))) | 0;
          hh = g; g = f; f = e; e = (d + t1) | 0; d = c; c = bb; bb = a; a = (t1 + t2) | 0;
        }
        h[0] = (h[0] + a) | 0; h[1] = (h[1] + bb) | 0; h[2] = (h[2] + c) | 0; h[3] = (h[3] + d) | 0;
        h[4] = (h[4] + e) | 0; h[5] = (h[5] + f) | 0; h[6] = (h[6] + g) | 0; h[7] = (h[7] + hh) | 0;
      }
      return h.map(function (v) { return ('0000000' + (v >>> 0).toString(16)).slice(-8); }).join('');
    }

    // The bytes of `url`, once their SHA-256 is the one this build lists; onBytes(n) as they come.
    // A mismatch is asked of the server once more past the browser's cache (which may hold a
    // damaged copy); a second one fails with .mismatch set. With `compile`, a program is compiled
    // while it arrives (fetchChecked.compiled, a promise of its module), for use once checked.
    function fetchChecked(url, expected, onBytes, compile) {
      function once(mode) {
        var received = 0;
        return fetch(url, {cache: mode}).then(function (response) {
          if (!response.ok) throw new Error(url + ': HTTP ' + response.status);
          if (compile) {
            var copy = response.clone();
            compile.module = (WebAssembly.compileStreaming ? WebAssembly.compileStreaming(copy) : Promise.reject())
              .catch(function () { return null; });
          }
          if (!response.body || !response.body.getReader) return response.arrayBuffer();
          var reader = response.body.getReader(), parts = [];
          return (function pump() {
            return reader.read().then(function (r) {
              if (r.done) {
                var whole = new Uint8Array(received), at = 0;
                parts.forEach(function (p) { whole.set(p, at); at += p.length; });
                return whole.buffer;
              }
              parts.push(r.value);
              received += r.value.length;
              onBytes(r.value.length);
              return pump();
            });
          })();
        }).then(function (buffer) {
          return sha256(buffer).then(function (digest) {
            if (digest === expected) return buffer;
            var e = new Error(url + ' is not the file of this build (SHA-256 ' + digest + ')');
            e.mismatch = true;
            e.received = received;
            throw e;
          });
        });
      }
      return once('default').catch(function (e) {
        if (!e.mismatch) throw e;
        console.log('load: ' + e.message + '; asked again');
        onBytes(-e.received);
        return once('reload');
      });
    }

    function loadFailed(what, e) {
      console.log('load: ' + what + ': ' + e);
      window.usagiLoadFailed(what);
    }

    // --- the start -------------------------------------------------------------------------------

    // `then` once the page's splash picture has arrived (or failed, or is late).
    function afterSplash(then) {
      var gone = false;
      function go() {
        if (gone) return;
        gone = true;
        Module.usagiFirstFilesAskedMs = performance.now();
        then();
      }
      if (!splash || (splash.complete && splash.naturalWidth)) return go();
      splash.addEventListener('load', go);
      splash.addEventListener('error', go);
      setTimeout(go, SPLASH_AHEAD_MS);
    }

    function start() {
      afterSplash(startFiles);
    }

    function startFiles() {
      started = false;
      // The game's script comes while the rest is fetched; it runs once they are all checked.
      var early = document.createElement('link');
      early.rel = 'preload';
      early.as = 'script';
      early.href = build.script;
      early.integrity = build.integrity;
      document.head.appendChild(early);
      build.first.forEach(function (f) { firstBytes.total += f.size; });
      var compiled = {module: null};
      requestAnimationFrame(showProgress);
      setTimeout(function () {
        if (Module.usagiSoundEarly) Module.usagiSoundEarly();
      }, 0);
      Promise.all(build.first.map(function (f) {
        return fetchChecked(f.url, f.sha256, function (n) { firstBytes.received += n; },
                            f.name === 'usagi.wasm' ? compiled : null).catch(function (e) {
          e.what = f.url;
          throw e;
        });
      })).then(function (buffers) {
        var byName = {};
        build.first.forEach(function (f, i) { byName[f.name] = {file: f, buffer: buffers[i]}; });
        // The program compiled while it arrived (a server that sends another type than
        // application/wasm leaves it to be compiled now, from the checked bytes).
        var program = byName['usagi.wasm'].buffer;
        Module.instantiateWasm = function (imports, done) {
          compiled.module.then(function (module) {
            return module ? WebAssembly.instantiate(module, imports).then(function (instance) {
              return {instance: instance, module: module};
            }) : WebAssembly.instantiate(program, imports);
          }).then(function (result) {
            program = null;
            done(result.instance, result.module);
          }, function (e) {
            loadFailed('usagi.wasm', e);
          });
          return {};
        };
        var data = byName['usagi.data'].buffer;
        Module.getPreloadedPackage = function () { var d = data; data = null; return d; };
        var picture = byName.splash;
        (Module.preRun = Module.preRun || []).push(function () {
          writeFile(picture.file.path, new Uint8Array(picture.buffer));
          // The game opens its window once the browser's graphics are up (index.html), or are late.
          var graphics = window.usagiGraphics;
          if (!graphics) return;
          var held = true;
          function go() {
            if (!held) return;
            held = false;
            Module.removeRunDependency('usagi-graphics');
          }
          Module.addRunDependency('usagi-graphics');
          graphics.then(go);
          setTimeout(go, GRAPHICS_WAIT_MS);
        });
        started = true;
        var script = document.createElement('script');
        for (var name in build.attributes) script.setAttribute(name, build.attributes[name]);
        script.integrity = build.integrity;
        script.src = build.script;
        document.body.appendChild(script);
        afterFirstFrame(function () {
          if (splash) splash.hidden = true;
          var below = document.getElementById('splash-below');
          if (below) below.hidden = true;
          fetchNext();
        });
      }, function (e) {
        loadFailed(e.what || 'the first files', e);
      });
    }

    function afterFirstFrame(then) {
      (function wait() {
        if (Module.usagiFrames && Module.calledRun && Module.usagiFrames() > 0) then();
        else requestAnimationFrame(wait);
      })();
    }

    function writeFile(path, bytes) {
      var slash = path.lastIndexOf('/');
      var parts = path.slice(1, slash).split('/');
      for (var i = 0, parent = '/'; i < parts.length; parent += (i ? '/' : '') + parts[i], ++i) {
        FS.createPath(parent, parts[i], true, true);
      }
      FS.writeFile(path, bytes);
    }

    // --- the later files -------------------------------------------------------------------------

    function retryWait(attempt) {
      return Math.min(RETRY_CAP_MS, 1000 * Math.pow(2, attempt));
    }

    // One archive at a time, the front of the queue first; a failed fetch is tried again, later
    // and later, while the scene that needs it waits.
    function fetchNext(attempt) {
      if (!queue.length) return;
      attempt = attempt || 0;
      var name = queue[0];
      var a = build.archives[name];
      var state = archives[a.url] = archives[a.url] || {received: 0, done: false};
      state.received = 0;
      fetchChecked(a.url, a.sha256, function (n) { state.received += n; }).then(function (buffer) {
        var bytes = new Uint8Array(buffer);
        a.files.forEach(function (f) { writeFile(f[0], bytes.subarray(f[1], f[2])); });
        state.done = true;
        queue.splice(queue.indexOf(name), 1);
        build.order.forEach(function (group) {
          if (!here[group] && groupArrived(group)) arrived(group);
        });
        if (queue.length) {
          fetchNext();
        } else {
          Module.usagiResourcesPending = false;
          keepForOffline();
        }
      }).catch(function (e) {
        if (e.mismatch) return loadFailed(a.url, e);
        var wait = retryWait(attempt);
        console.log('resources: ' + a.url + ' did not arrive (' + e + '), again in ' + wait / 1000 + ' s');
        if (Module.usagiResourcesLate) Module.usagiResourcesLate(wait);
        setTimeout(function () { fetchNext(attempt + 1); }, wait);
      });
    }

    // A group's files are all in the file system: the game's next check finds them.
    function arrived(group) {
      here[group] = true;
      if (Module.usagiResourcesArrived) Module.usagiResourcesArrived(group);
    }

    // Registered once everything has arrived (and was checked), so that the worker's copies come
    // from the browser's cache instead of the network a second time; the browser looks for a
    // newer build itself.
    function keepForOffline() {
      if (!worker) return;
      navigator.serviceWorker.register('sw.js').catch(function (e) {
        console.log('offline: the service worker could not be registered: ' + e);
      });
    }

    // For tests and a curious player's console.
    Module.usagiLoader = {queue: queue, sha256: sha256, plainSha256: plainSha256};

    if (!worker) {
      start();
      return;
    }
    navigator.serviceWorker.getRegistration().then(function (registration) {
      if (!registration || !registration.waiting || !registration.active) return start();
      // A newer build is waiting: it takes over if this is the page's only window, and the page
      // starts again from it; otherwise this window plays the build it was opened with. Nothing
      // of either build loads before the worker has answered, or has not answered in time.
      var answered = false;
      var next = registration.waiting;
      function reloadWhenActive() {
        if (next.state === 'activated' || next.state === 'redundant') location.reload();
        else setTimeout(reloadWhenActive, 50);
      }
      navigator.serviceWorker.addEventListener('message', function (e) {
        if (!e.data || answered) return;
        answered = true;
        if (e.data.usagi === 'taking-over') {
          console.log('offline: build ' + e.data.version + ' takes over');
          reloadWhenActive();
        } else {
          console.log('offline: build ' + e.data.version + ' waits: ' + e.data.others + ' other window(s) of the page are open');
          start();
        }
      });
      next.postMessage({usagi: 'take-over'});
      setTimeout(function () {
        if (answered) return;
        answered = true;
        console.log('offline: the waiting build did not answer; this one plays');
        start();
      }, 5000);
    }, function () { start(); });
  })();

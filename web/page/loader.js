  'use strict';
  // How the page arrives and stays (make web writes this into index.html, after usagiBuild, the
  // names of this build's files):
  // - the game's files carry their content's hash in their names (Module.locateFile maps them);
  // - the resources the splash does not need come after the first frame, in one archive, and
  //   the game waits for them where it needs them (Module.usagiResourcesPending);
  // - a service worker keeps every file of the build for offline play. A newer build it fetched
  //   in the background takes over only here, at a start, before the game runs, and only when no
  //   other window of the page is open: a running game is never changed under the player.
  (function () {
    var build = usagiBuild;
    var worker = 'serviceWorker' in navigator && window.isSecureContext;
    Module.usagiResourcesPending = true;
    Module.locateFile = function (path, prefix) { return (prefix || '') + (build.files[path] || path); };

    function start() {
      var script = document.createElement('script');
      for (var name in build.attributes) script.setAttribute(name, build.attributes[name]);
      script.src = build.script;
      document.body.appendChild(script);
      afterFirstFrame(fetchRest);
    }

    function afterFirstFrame(then) {
      (function wait() {
        if (Module.usagiFrames && Module.calledRun && Module.usagiFrames() > 0) then();
        else requestAnimationFrame(wait);
      })();
    }

    // The later resources, written into the file system all at once; a failed fetch is tried
    // again, later and later, while the splash waits.
    function fetchRest(attempt) {
      attempt = attempt || 0;
      fetch(build.rest.url).then(function (response) {
        if (!response.ok) throw new Error('HTTP ' + response.status);
        return response.arrayBuffer();
      }).then(function (buffer) {
        var bytes = new Uint8Array(buffer);
        build.rest.files.forEach(function (f) {
          var slash = f[0].lastIndexOf('/');
          var parts = f[0].slice(1, slash).split('/');
          for (var i = 0, parent = '/'; i < parts.length; parent += (i ? '/' : '') + parts[i], ++i) {
            FS.createPath(parent, parts[i], true, true);
          }
          FS.writeFile(f[0], bytes.subarray(f[1], f[2]));
        });
        Module.usagiResourcesPending = false;
        if (Module.usagiResourcesArrived) Module.usagiResourcesArrived();
        keepForOffline();
      }).catch(function (e) {
        var wait = Math.min(30000, 1000 * Math.pow(2, attempt));
        console.log('resources: ' + build.rest.url + ' did not arrive (' + e + '), again in ' + wait / 1000 + ' s');
        if (Module.usagiResourcesLate) Module.usagiResourcesLate(wait);
        setTimeout(function () { fetchRest(attempt + 1); }, wait);
      });
    }

    // Registered once everything has arrived, so that the worker's copies come from the browser's
    // cache instead of the network a second time; the browser looks for a newer build itself.
    function keepForOffline() {
      if (!worker) return;
      navigator.serviceWorker.register('sw.js').catch(function (e) {
        console.log('offline: the service worker could not be registered: ' + e);
      });
    }

    if (!worker) {
      start();
      return;
    }
    navigator.serviceWorker.getRegistration().then(function (registration) {
      if (!registration || !registration.waiting || !registration.active) return start();
      // A newer build is waiting: it takes over if this is the page's only window, and the page
      // starts again from it; otherwise this window plays the build it was opened with. Nothing
      // of either build loads before the worker has answered.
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
        if (!answered) { answered = true; start(); }
      }, 5000);
    }, function () { start(); });
  })();

// The page around the game: the options its address carries, the download and what may go wrong
// with it, sound (which browsers start only from a gesture), the shape of the screen, the phone's
// back gesture and motion, a hidden tab, and the end of the game. Loaded before usagi.js, whose
// runtime reads the Module set up here.
(function () {
  'use strict';

  // The options a page address may carry, as the program's own: ?info=URL (where the info
  // document comes from; this page's own server, or the build's address, by default), ?seed=N,
  // ?debug-log, and
  // for comparisons ?epoch=SECONDS (frames of exactly 1/60 s from a fixed clock) with ?frames=N
  // (stop after N).
  var query = new URLSearchParams(location.search);
  var args = [];
  // ?info= is for development, on a page served from this machine: anywhere else a shared link
  // could make the game show, and keep, a stranger's pictures.
  var loopback = /^(localhost|127(\.\d{1,3}){3}|\[::1\])$/.test(location.hostname);
  var info = query.get('info');
  if (info !== null && !loopback) {
    console.log('info: ?info= is taken only on a page served from a loopback address; ignored');
  } else if (info !== null) {
    args.push('--info-url', info);
  }
  [['seed', '--seed'], ['epoch', '--epoch'], ['frames', '--frames']].forEach(function (p) {
    var v = query.get(p[0]);
    if (v !== null) args.push(p[1], v);
  });
  // ?debug-log: the game's debug lines in this console too, as the program's --debug-log.
  if (query.has('debug-log')) args.push('--debug-log');

  var statusBox = document.getElementById('status');
  var canvas = document.getElementById('canvas');
  // started: the game drew its first frame; ended: the player left it; failed: it could not load,
  // start or go on.
  var game = {started: false, ended: false, failed: false};
  // The steps of the game's start (web/src/WebMain.cpp), each with the animation frame it ran in:
  // each has a task of its own, so that none holds the page for long.
  var start = {steps: [], frames: 0};
  (function count() {
    ++start.frames;
    if (!start.steps.some(function (s) { return s.step === 'game'; })) requestAnimationFrame(count);
  })();

  // --- when something goes wrong -----------------------------------------------------------------

  var failures = {
    load: 'ゲームのファイルを\n読み込めませんでした。\n通信の具合を確かめて、\nもう一度お試しください。',
    start: 'このブラウザでは\nゲームを始められませんでした。',
    crash: 'エラーが起きたため、\nゲームを止めました。\n遊んだところまでは\n保存されています。'
  };

  // Whatever fails, the player is told, and a new load is one tap away.
  function fail(kind, detail) {
    if (game.failed) return;
    game.failed = true;
    console.log('page: ' + kind + ': ' + detail);
    statusBox.style.display = 'none';
    silence();
    followShape();
    usagiPanel.show('failed', {
      text: failures[kind],
      modal: true,
      buttons: [{label: 'もう一度読み込む', onClick: function () { location.reload(); }}]
        .concat(keepRecording())
    });
  }
  // What the player played so far, for a report: kept only when they ask (recorder.js).
  function keepRecording() {
    var offer = window.usagiRecorder && window.usagiRecorder.offer();
    return offer ? [offer] : [];
  }
  window.usagiLoadFailed = function (what) { fail('load', what + ' did not load'); };
  // The runtime's download of its data throws from a request's handler, outside any of its own
  // error paths: until the first frame, an error nobody caught is a failed start.
  window.addEventListener('error', function (e) {
    if (!game.started) fail('load', e.message || String(e.error));
  });
  window.addEventListener('unhandledrejection', function (e) {
    if (!game.started) fail('load', String(e.reason));
  });

  // --- sound -----------------------------------------------------------------------------------

  // The game's sound goes through one audio context, which the window back end takes from
  // Module.SDL2 when there is one. A browser lets it run only from a gesture (a key, a click, a
  // touch lifted), so every such gesture tries until it runs; the first one may come before the
  // game has opened its sound, and then the context is made here for it.
  var sound = {firstTouchMs: null, runningMs: null};
  function audioContext(make) {
    var sdl = Module.SDL2 || (Module.SDL2 = {});
    if (!sdl.audioContext && make) {
      var Context = window.AudioContext || window.webkitAudioContext;
      if (Context) {
        try {
          sdl.audioContext = new Context();
        } catch (e) {
          console.log('page: no audio: ' + e);
        }
      }
    }
    return sdl.audioContext || null;
  }
  function noteRunning(context) {
    if (context.state === 'running' && sound.runningMs === null) sound.runningMs = performance.now();
  }
  function wakeSound() {
    if (game.ended || game.failed || document.hidden) return;
    var context = audioContext(true);
    if (!context || context.state === 'running' || context.state === 'closed') return;
    if (!context.usagiWatched) {
      context.usagiWatched = true;
      context.addEventListener('statechange', function () { noteRunning(context); });
    }
    context.resume().then(function () { noteRunning(context); }, function () {});
  }
  // A hidden tab and a game that has ended are silent; the context keeps what was playing.
  function silence() {
    var context = audioContext(false);
    if (context && context.state === 'running') context.suspend();
  }
  ['pointerup', 'touchend', 'click', 'keydown', 'mousedown'].forEach(function (type) {
    window.addEventListener(type, wakeSound, true);
  });
  ['touchstart', 'pointerdown', 'keydown'].forEach(function (type) {
    window.addEventListener(type, function () {
      if (sound.firstTouchMs === null) sound.firstTouchMs = performance.now();
    }, true);
  });

  // --- the shape of the screen -----------------------------------------------------------------

  // The game covers a screen taller than 3:4 and keeps its 3:4 picture, with bars, on a wider one;
  // a phone on its side is told, in a bar, that it plays bigger upright.
  var touchScreen = window.matchMedia ? window.matchMedia('(pointer: coarse)') : null;
  function followShape() {
    var onItsSide = touchScreen && touchScreen.matches && window.innerWidth > window.innerHeight;
    if (onItsSide && !game.ended && !game.failed) {
      if (!usagiPanel.shown('turn')) {
        usagiPanel.show('turn', {text: 'スマホを縦にすると\n大きな画面で遊べます', place: 'side'});
      }
    } else {
      usagiPanel.hide('turn');
    }
  }
  window.addEventListener('resize', followShape);
  window.addEventListener('orientationchange', followShape);
  followShape();

  // A notch, rounded corners or a gesture bar: the browser says how far each edge reaches in
  // (env(safe-area-inset-*), the page covering them with viewport-fit=cover), and the game keeps
  // its texts and buttons clear of them. The figures change with a turn of the phone.
  var safeProbe = document.createElement('div');
  safeProbe.style.cssText = 'position:fixed;left:0;top:0;width:0;height:0;visibility:hidden;pointer-events:none;' +
    'padding:env(safe-area-inset-top,0px) env(safe-area-inset-right,0px) env(safe-area-inset-bottom,0px) ' +
    'env(safe-area-inset-left,0px)';
  document.body.appendChild(safeProbe);
  var safeSent = '';
  function followSafeArea() {
    if (!Module._usagi_web_safe_area || !game.started) return;
    var style = getComputedStyle(safeProbe);
    var edges = [style.paddingTop, style.paddingRight, style.paddingBottom, style.paddingLeft].map(function (v) {
      return parseFloat(v) || 0;
    });
    var key = edges.join(',');
    if (key === safeSent) return;
    safeSent = key;
    Module._usagi_web_safe_area(edges[0], edges[3], edges[2], edges[1]);
  }
  ['resize', 'orientationchange'].forEach(function (type) {
    window.addEventListener(type, function () { requestAnimationFrame(followSafeArea); });
  });
  if (window.visualViewport) window.visualViewport.addEventListener('resize', followSafeArea);

  // --- the back gesture ------------------------------------------------------------------------

  // A phone's back gesture steps the page's history back. One entry of the game's own stays in
  // front of the page: stepping back from it is the game's back key, exactly as Escape, and the
  // entry is put back. When that key ends the game, the player goes on back to where they came
  // from; with nowhere to go the ended screen stays.
  var back = {lastMs: -Infinity, presses: 0};
  function onGameEntry() {
    return !!(history.state && history.state.usagi === 'game');
  }
  function putGameEntry() {
    if (!onGameEntry()) history.pushState({usagi: 'game'}, '');
  }
  // Chrome skips, on its back gesture, entries a page added without a gesture: the first is added
  // from one.
  ['pointerup', 'touchend', 'click', 'keydown'].forEach(function (type) {
    window.addEventListener(type, function () {
      if (game.started && !game.ended && !game.failed) putGameEntry();
    }, true);
  });
  window.addEventListener('popstate', function () {
    if (onGameEntry()) return; // forward again onto the game's entry
    if (game.ended || game.failed || !game.started) {
      // Nothing to close in the game: the step back goes on, out of the page.
      if (game.ended) history.back();
      return;
    }
    back.lastMs = performance.now();
    back.presses++;
    Module._usagi_web_back();
    putGameEntry();
  });

  // --- motion ------------------------------------------------------------------------------------

  // The browser's readings go to the game as they are (m/s², gravity included); the engine turns
  // them into its own units and signs. Some browsers ask the player first, only from a touch.
  function onMotion(e) {
    var a = e.accelerationIncludingGravity;
    if (a && a.x !== null && a.y !== null && a.z !== null && Module._usagi_web_motion && game.started &&
        !game.ended) {
      Module._usagi_web_motion(a.x, a.y, a.z);
    }
  }
  var motionAsked = false;
  function askForMotion() {
    if (motionAsked) return;
    motionAsked = true;
    DeviceMotionEvent.requestPermission().then(function (answer) {
      if (answer === 'granted') window.addEventListener('devicemotion', onMotion);
    }).catch(function () {});
  }
  if (typeof DeviceMotionEvent !== 'undefined') {
    if (typeof DeviceMotionEvent.requestPermission === 'function') {
      canvas.addEventListener('touchend', askForMotion);
    } else {
      window.addEventListener('devicemotion', onMotion);
    }
  }

  // --- hidden and shown ----------------------------------------------------------------------------

  // Another tab or the phone's home screen sends the game to the background, as on a phone, and
  // silences it; it comes back, sound and all, when the page is shown again.
  document.addEventListener('visibilitychange', function () {
    if (game.started && !game.ended && Module._usagi_web_visibility) {
      Module._usagi_web_visibility(document.hidden ? 1 : 0);
    }
    if (document.hidden) {
      silence();
    } else {
      wakeSound();
    }
  });

  // --- the end of the game -----------------------------------------------------------------------

  // The finished screen: the meadow's sky and grass behind the game's card, not a frozen frame.
  function showEnded() {
    canvas.style.visibility = 'hidden';
    document.body.classList.add('usagi-ended');
    usagiPanel.show('ended', {
      text: 'ゲームを終了しました。\nまた遊びに来てね！',
      buttons: [{label: 'もう一度遊ぶ', onClick: startAgain}]
    });
  }
  function startAgain() {
    if (!game.ended) return;
    game.ended = false;
    usagiPanel.hide('ended');
    document.body.classList.remove('usagi-ended');
    canvas.style.visibility = 'visible';
    followShape();
    if (!Module._usagi_web_restart()) {
      fail('start', 'the game did not start again');
      return;
    }
    wakeSound();
    putGameEntry();
  }

  canvas.addEventListener('mouseup', function () { canvas.focus(); });

  window.Module = {
    canvas: canvas,
    // ?sampling=nearest draws textures unfiltered, as the desktop's software renderer does.
    usagiNearest: query.get('sampling') === 'nearest',
    arguments: args,
    print: function (text) { console.log(text); },
    printErr: function (text) { console.log(text); },
    // emscripten reports the download as "... (done/total)": the player sees how far it is.
    setStatus: function (text) {
      var m = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(text || '');
      if (m && Number(m[2]) > 0 && !game.failed) {
        statusBox.textContent = '読み込み中… ' + Math.floor(100 * Number(m[1]) / Number(m[2])) + '%';
      }
    },
    usagiEnded: function () {
      game.ended = true;
      silence();
      followShape();
      showEnded();
      // Left by the back gesture: on out of the page, past the game's own entry.
      if (performance.now() - back.lastMs < 2000) history.go(-2);
    },
    // The resources that come after the first frame did not arrive: the loader tries again by
    // itself, later and later, and meanwhile the player knows why the splash waits.
    usagiResourcesLate: function () {
      if (game.failed || usagiPanel.shown('late')) return;
      usagiPanel.show('late', {
        text: '通信がとぎれています。\nつながりしだい続きを読み込みます。',
        place: 'bottom',
        buttons: [{label: '読み込み直す', onClick: function () { location.reload(); }}]
      });
    },
    usagiResourcesArrived: function () { usagiPanel.hide('late'); },
    // No WebGL, or the game could not start.
    usagiFailed: function () { fail('start', 'the window did not open'); },
    // The browser's first audio context takes a while to make (its audio service starts with
    // it): the loader has it made while the program downloads, in a task of its own, and the
    // game's sound device then finds it (its context stays silent until a gesture, as always).
    usagiSoundEarly: function () { audioContext(true); },
    usagiStartStep: function (step) {
      start.steps.push({step: step, frame: start.frames, warmed: window.usagiGraphics ? usagiGraphics.warmed : null});
    },
    onAbort: function (what) { fail(game.started ? 'crash' : 'load', 'abort: ' + what); },
    onRuntimeInitialized: function () {
      // The time from opening the page to the first frame the game drew.
      (function waitForFirstFrame() {
        if (game.failed) return;
        if (Module.usagiFrames() > 0) {
          Module.usagiFirstFrameMs = performance.now();
          game.started = true;
          statusBox.style.display = 'none';
          followSafeArea();
        } else {
          requestAnimationFrame(waitForFirstFrame);
        }
      })();
    },
    // For tests and a curious player's console.
    usagiPage: {game: game, sound: sound, back: back, start: start, audioContext: function () { return audioContext(false); }},
    usagiGameSeconds: function () { return Module._usagi_web_game_seconds(); }
  };
})();

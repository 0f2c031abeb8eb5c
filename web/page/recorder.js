'use strict';
// The session's recording, handed to the player. The game records every session into a folder of
// the page's memory (never into the player's storage, never sent anywhere); here that folder
// becomes one file the player downloads when they choose to: from the failure and crash messages,
// and, on a page opened with ?record, from a small button in a corner at any moment. The file is
// an uncompressed tar archive (POSIX ustar) of the folder, written by the small writer below, which
// `usagi --replay FILE` reads (and `tar` unpacks).
//
// It may call the game's exports for the recording's state and for noting the end state
// (_usagi_web_recording, _usagi_web_recording_keep), the runtime's file system (read only), and
// usagiPanel for what the player sees. After a crash the game's exports are gone; the folder is
// then packed as it was left, without an end state.
//
//   usagiRecorder.status()   {recording, stopped, why, frames, bytes, bound, folder}, or null
//   usagiRecorder.archive()  a promise of {name, bytes}: the archive, the end state noted first
//   usagiRecorder.save()     the archive, downloaded; a promise of its name
//   usagiRecorder.offer()    a button for a message's row, or null when there is nothing to keep
(function () {
  var query = new URLSearchParams(location.search);
  // ?unrecorded measures what the recording costs (the page benchmark); ?record-bound=BYTES tries
  // a recording's end on a short bound.
  Module.usagiUnrecorded = query.has('unrecorded');
  var bound = Number(query.get('record-bound'));
  if (bound > 0) Module.usagiRecordBound = Math.floor(bound);
  var folder = '/usagi-recording';

  function fs() { return Module.FS || (typeof FS !== 'undefined' ? FS : null); }

  function status() {
    try {
      return JSON.parse(UTF8ToString(Module._usagi_web_recording()));
    } catch (e) {
      return null; // before the game runs, or after it crashed
    }
  }

  function exists(path) {
    var files = fs();
    try { return !!files && files.analyzePath(path).exists; } catch (e) { return false; }
  }

  // --- the archive ---------------------------------------------------------------------------------

  var encoder = new TextEncoder();

  function put(block, at, text, size) {
    var bytes = encoder.encode(text);
    block.set(bytes.subarray(0, size), at);
  }
  function octal(value, digits) {
    var s = value.toString(8);
    while (s.length < digits) s = '0' + s;
    return s;
  }

  // One member's header: a file of `size` bytes, or a folder.
  function header(path, size, isFolder, mtime) {
    var block = new Uint8Array(512);
    var name = encoder.encode(path);
    if (name.length > 100) {
      // The part up to a slash goes into the prefix field.
      var slash = path.lastIndexOf('/', path.length - 2);
      put(block, 345, path.slice(0, slash), 155);
      path = path.slice(slash + 1);
    }
    put(block, 0, path, 100);
    put(block, 100, octal(isFolder ? 493 : 420, 7), 8);
    put(block, 108, octal(0, 7), 8);
    put(block, 116, octal(0, 7), 8);
    put(block, 124, octal(size, 11), 12);
    put(block, 136, octal(mtime, 11), 12);
    block[156] = isFolder ? 53 : 48; // '5', '0'
    put(block, 257, 'ustar', 6);
    put(block, 263, '00', 2);
    for (var i = 148; i < 156; i++) block[i] = 32;
    var sum = 0;
    for (i = 0; i < 512; i++) sum += block[i];
    put(block, 148, octal(sum, 6), 7);
    return block;
  }

  // The recording's folder as the members of an archive under the folder `top`.
  function pack(top, mtime) {
    var files = fs();
    var parts = [];
    function folderOf(path) { parts.push(header(path + '/', 0, true, mtime)); }
    function file(path, contents) {
      parts.push(header(path, contents.length, false, mtime));
      parts.push(contents);
      if (contents.length % 512) parts.push(new Uint8Array(512 - contents.length % 512));
    }
    folderOf(top);
    ['session.jsonl', 'end.json'].forEach(function (name) {
      if (exists(folder + '/' + name)) file(top + '/' + name, files.readFile(folder + '/' + name));
    });
    ['start', 'answers'].forEach(function (sub) {
      if (!exists(folder + '/' + sub)) return;
      folderOf(top + '/' + sub);
      files.readdir(folder + '/' + sub).sort().forEach(function (name) {
        var path = folder + '/' + sub + '/' + name;
        if (name === '.' || name === '..' || !files.isFile(files.stat(path).mode)) return;
        file(top + '/' + sub + '/' + name, files.readFile(path));
      });
    });
    parts.push(new Uint8Array(1024));
    var length = 0;
    parts.forEach(function (p) { length += p.length; });
    var out = new Uint8Array(length);
    var at = 0;
    parts.forEach(function (p) { out.set(p, at); at += p.length; });
    return out;
  }

  // Named with the date and time of the player's clock: usagi-recording-2027-01-05-093012.
  function nameOf(date) {
    function two(n) { return (n < 10 ? '0' : '') + n; }
    return 'usagi-recording-' + date.getFullYear() + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate()) +
      '-' + two(date.getHours()) + two(date.getMinutes()) + two(date.getSeconds());
  }

  // The end state is noted after the frame that runs (the game says when), or at once when the
  // game no longer runs; then the folder is packed.
  function archive() {
    return new Promise(function (resolve, reject) {
      if (!exists(folder + '/session.jsonl')) {
        reject(new Error('there is no recording'));
        return;
      }
      var done = false;
      function finish() {
        if (done) return;
        done = true;
        var now = new Date();
        var top = nameOf(now);
        resolve({name: top + '.tar', bytes: pack(top, Math.floor(now.getTime() / 1000))});
      }
      Module.usagiRecordingMarked = finish;
      setTimeout(finish, 2000); // a game that stopped answering is packed as it is
      try {
        Module._usagi_web_recording_keep();
      } catch (e) {
        finish();
      }
    });
  }

  function download(file) {
    var url = URL.createObjectURL(new Blob([file.bytes], {type: 'application/x-tar'}));
    var link = document.createElement('a');
    link.href = url;
    link.download = file.name;
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
  }

  function save() {
    return archive().then(function (file) {
      download(file);
      console.log('record: the recording was saved as ' + file.name + ' (' + file.bytes.length + ' bytes)');
      // The name breaks, where the room is short, only between its kind and its date.
      var name = /^(usagi-recording-)(.*)$/.exec(file.name);
      usagiPanel.show('recording-saved', {text: '遊んだ記録を\u200b保存しました。', place: 'top', note: true,
                                          detail: name ? [name[1], name[2]] : [file.name]});
      setTimeout(function () { usagiPanel.hide('recording-saved'); }, 4000);
      return file.name;
    }, function (e) {
      console.log('record: nothing to save: ' + e.message);
      return null;
    });
  }

  function offer() {
    if (!exists(folder + '/session.jsonl')) return null;
    return {label: '記録を保存', onClick: save};
  }

  // --- the button of a page opened with ?record ------------------------------------------------------

  if (query.has('record')) {
    var style = document.createElement('style');
    style.textContent = [
      // At the bottom in the middle, over the grass: clear of the game's words, buttons and icons.
      '.usagi-record { position: fixed; z-index: 9; bottom: max(6px, env(safe-area-inset-bottom)); left: 50%;',
      '  transform: translateX(-50%); font: 12px/1 \'usagi\', sans-serif; color: #fff;',
      '  background: rgba(88, 61, 27, 0.72); border: 2px solid #fdf3d9; border-radius: 16px;',
      '  padding: 5px 10px; min-height: 30px; touch-action: manipulation; cursor: pointer; }',
      '.usagi-record:active { background: rgb(130, 95, 50); }'
    ].join('\n');
    document.head.appendChild(style);
    var button = document.createElement('button');
    button.type = 'button';
    button.className = 'usagi-record';
    button.dataset.control = 'record';
    button.textContent = '● 記録';
    button.setAttribute('aria-label', '遊んだ記録を保存');
    // Its touches are its own: the game beneath must not hear them.
    ['touchstart', 'touchend', 'pointerdown', 'pointerup', 'mousedown', 'mouseup'].forEach(function (t) {
      button.addEventListener(t, function (e) { e.stopPropagation(); });
    });
    button.addEventListener('click', function (e) {
      e.stopPropagation();
      save();
    });
    document.body.appendChild(button);
  }

  window.usagiRecorder = {status: status, archive: archive, save: save, offer: offer};
})();

// The page's C library has a 64-bit time_t (web/scripts/emenv.sh sets its headers up so); the
// toolchain's own JavaScript functions that hand a time across still read and write 32 bits, and
// would wrap in 2038. These are their 64-bit forms. A library linked after the toolchain's
// replaces its functions of the same name, so nothing else of the toolchain is touched.
//
// A time_t result leaves as two halves, the way the toolchain passes 64-bit values without
// BigInt (which older phones' browsers lack for WebAssembly): the low 32 bits returned, the high
// ones through setTempRet0; a time_t argument arrives as its two halves. Seconds stay exact in a
// JavaScript number to 2^53, far past any date the browser's Date can hold.

mergeInto(LibraryManager.library, {
  // Whole seconds of a time in milliseconds (before 1970 too), and what is left of it in nanoseconds.
  $usagiSeconds: function(ms) {
    return Math.floor(ms / 1000);
  },
  $usagiNanoseconds: function(ms) {
    return Math.round((ms - Math.floor(ms / 1000) * 1000) * 1000000) % 1000000000;
  },

  // A time_t result, as the toolchain takes it back.
  $usagiReturnTime: function(seconds) {
    if (!isFinite(seconds)) seconds = -1;
    var low = seconds >>> 0;
    setTempRet0((seconds - low) / 4294967296);
    return low | 0;
  },

  time__sig: 'ji',
  time__deps: ['$usagiSeconds', '$usagiReturnTime', '$writeI53ToI64'],
  time: function(ptr) {
    var now = usagiSeconds(Date.now());
    if (ptr) writeI53ToI64(ptr, now);
    return usagiReturnTime(now);
  },

  difftime__sig: 'djj',
  difftime: function(time1_low, time1_high, time0_low, time0_high) {
    return (time1_high - time0_high) * 4294967296 + ((time1_low >>> 0) - (time0_low >>> 0));
  },

  // The fields of a struct tm from a Date: in UTC, or in the browser's time zone.
  $usagiWriteTm__deps: ['$usagiYearDay'],
  $usagiWriteTm: function(date, tmPtr, utc) {
    var get = function(name) { return date[(utc ? 'getUTC' : 'get') + name](); };
    {{{ makeSetValue('tmPtr', C_STRUCTS.tm.tm_sec, "get('Seconds')", 'i32') }}};
    {{{ makeSetValue('tmPtr', C_STRUCTS.tm.tm_min, "get('Minutes')", 'i32') }}};
    {{{ makeSetValue('tmPtr', C_STRUCTS.tm.tm_hour, "get('Hours')", 'i32') }}};
    {{{ makeSetValue('tmPtr', C_STRUCTS.tm.tm_mday, "get('Date')", 'i32') }}};
    {{{ makeSetValue('tmPtr', C_STRUCTS.tm.tm_mon, "get('Month')", 'i32') }}};
    {{{ makeSetValue('tmPtr', C_STRUCTS.tm.tm_year, "get('FullYear') - 1900", 'i32') }}};
    {{{ makeSetValue('tmPtr', C_STRUCTS.tm.tm_wday, "get('Day')", 'i32') }}};
    {{{ makeSetValue('tmPtr', C_STRUCTS.tm.tm_yday, 'usagiYearDay(date, utc)', 'i32') }}};
  },
  $usagiYearDay: function(date, utc) {
    var year = utc ? date.getUTCFullYear() : date.getFullYear();
    var month = utc ? date.getUTCMonth() : date.getMonth();
    var day = utc ? date.getUTCDate() : date.getDate();
    // Counted on the calendar, so that a change of the clocks in the year makes no day short.
    return Math.round((Date.UTC(year, month, day) - Date.UTC(year, 0, 1)) / 86400000);
  },
  // Whether the browser's zone keeps summer time at this date (none where summer and winter agree).
  $usagiIsDst: function(date) {
    var summer = new Date(date.getFullYear(), 6, 1).getTimezoneOffset();
    var winter = new Date(date.getFullYear(), 0, 1).getTimezoneOffset();
    return summer != winter && date.getTimezoneOffset() == Math.min(summer, winter) ? 1 : 0;
  },

  _gmtime_js__sig: 'vii',
  _gmtime_js__deps: ['$readI53FromI64', '$usagiWriteTm'],
  _gmtime_js: function(timePtr, tmPtr) {
    usagiWriteTm(new Date(readI53FromI64(timePtr) * 1000), tmPtr, true);
  },

  _localtime_js__sig: 'vii',
  _localtime_js__deps: ['$readI53FromI64', '$usagiWriteTm', '$usagiIsDst'],
  _localtime_js: function(timePtr, tmPtr) {
    var date = new Date(readI53FromI64(timePtr) * 1000);
    usagiWriteTm(date, tmPtr, false);
    {{{ makeSetValue('tmPtr', C_STRUCTS.tm.tm_gmtoff, '-(date.getTimezoneOffset() * 60)', 'i32') }}};
    {{{ makeSetValue('tmPtr', C_STRUCTS.tm.tm_isdst, 'usagiIsDst(date)', 'i32') }}};
  },

  $usagiReadTm: function(tmPtr) {
    return [{{{ makeGetValue('tmPtr', C_STRUCTS.tm.tm_year, 'i32') }}} + 1900,
            {{{ makeGetValue('tmPtr', C_STRUCTS.tm.tm_mon, 'i32') }}},
            {{{ makeGetValue('tmPtr', C_STRUCTS.tm.tm_mday, 'i32') }}},
            {{{ makeGetValue('tmPtr', C_STRUCTS.tm.tm_hour, 'i32') }}},
            {{{ makeGetValue('tmPtr', C_STRUCTS.tm.tm_min, 'i32') }}},
            {{{ makeGetValue('tmPtr', C_STRUCTS.tm.tm_sec, 'i32') }}}];
  },

  _timegm_js__sig: 'ji',
  _timegm_js__deps: ['$usagiReadTm', '$usagiWriteTm', '$usagiSeconds', '$usagiReturnTime'],
  _timegm_js: function(tmPtr) {
    var f = usagiReadTm(tmPtr);
    var date = new Date(Date.UTC(f[0], f[1], f[2], f[3], f[4], f[5], 0));
    // Years 0 to 99 are years of the first century, not 1900 to 1999.
    if (f[0] >= 0 && f[0] < 100) date.setUTCFullYear(f[0], f[1], f[2]);
    var ms = date.getTime();
    if (!isFinite(ms)) return usagiReturnTime(-1);
    usagiWriteTm(date, tmPtr, true);
    return usagiReturnTime(usagiSeconds(ms));
  },

  _mktime_js__sig: 'ji',
  _mktime_js__deps: ['$usagiReadTm', '$usagiWriteTm', '$usagiIsDst', '$usagiSeconds', '$usagiReturnTime'],
  _mktime_js: function(tmPtr) {
    var f = usagiReadTm(tmPtr);
    var date = new Date(f[0], f[1], f[2], f[3], f[4], f[5], 0);
    if (f[0] >= 0 && f[0] < 100) date.setFullYear(f[0], f[1], f[2]);
    if (!isFinite(date.getTime())) return usagiReturnTime(-1);
    // The hour that comes twice when the clocks go back is told apart by tm_isdst; Date guesses,
    // so the guess is mended when the caller said otherwise, and tm_isdst filled in when it did not.
    var dst = {{{ makeGetValue('tmPtr', C_STRUCTS.tm.tm_isdst, 'i32') }}};
    var summer = new Date(date.getFullYear(), 6, 1).getTimezoneOffset();
    var winter = new Date(date.getFullYear(), 0, 1).getTimezoneOffset();
    var dstOffset = Math.min(winter, summer);
    if (dst >= 0 && summer != winter && (dst > 0) != (date.getTimezoneOffset() == dstOffset)) {
      var trueOffset = dst > 0 ? dstOffset : Math.max(winter, summer);
      date.setTime(date.getTime() + (trueOffset - date.getTimezoneOffset()) * 60000);
    }
    usagiWriteTm(date, tmPtr, false);
    {{{ makeSetValue('tmPtr', C_STRUCTS.tm.tm_isdst, 'usagiIsDst(date)', 'i32') }}};
    return usagiReturnTime(usagiSeconds(date.getTime()));
  },

  // struct timespec and struct timeval: a 64-bit tv_sec, and a tv_usec of 64 bits too.
  $usagiWriteTimespec__deps: ['$writeI53ToI64', '$usagiSeconds', '$usagiNanoseconds'],
  $usagiWriteTimespec: function(ptr, ms) {
    writeI53ToI64(ptr + {{{ C_STRUCTS.timespec.tv_sec }}}, usagiSeconds(ms));
    {{{ makeSetValue('ptr', C_STRUCTS.timespec.tv_nsec, 'usagiNanoseconds(ms)', 'i32') }}};
  },

  clock_gettime__sig: 'iii',
  clock_gettime__deps: ['emscripten_get_now', 'emscripten_get_now_is_monotonic', '$setErrNo', '$usagiWriteTimespec'],
  clock_gettime: function(clk_id, tp) {
    var now;
    if (clk_id === {{{ cDefine('CLOCK_REALTIME') }}}) {
      now = Date.now();
    } else if ((clk_id === {{{ cDefine('CLOCK_MONOTONIC') }}} || clk_id === {{{ cDefine('CLOCK_MONOTONIC_RAW') }}}) && _emscripten_get_now_is_monotonic) {
      now = _emscripten_get_now();
    } else {
      setErrNo({{{ cDefine('EINVAL') }}});
      return -1;
    }
    usagiWriteTimespec(tp, now);
    return 0;
  },

  clock_getres__sig: 'iii',
  clock_getres__deps: ['emscripten_get_now_res', 'emscripten_get_now_is_monotonic', '$setErrNo', '$usagiWriteTimespec'],
  clock_getres: function(clk_id, res) {
    var nsec;
    if (clk_id === {{{ cDefine('CLOCK_REALTIME') }}}) {
      nsec = 1000 * 1000;
    } else if (clk_id === {{{ cDefine('CLOCK_MONOTONIC') }}} && _emscripten_get_now_is_monotonic) {
      nsec = _emscripten_get_now_res();
    } else {
      setErrNo({{{ cDefine('EINVAL') }}});
      return -1;
    }
    if (res) usagiWriteTimespec(res, nsec / 1000000);
    return 0;
  },

  gettimeofday__sig: 'iii',
  gettimeofday__deps: ['$writeI53ToI64', '$usagiSeconds'],
  gettimeofday: function(ptr) {
    if (!ptr) return 0;
    var now = Date.now();
    var seconds = usagiSeconds(now);
    writeI53ToI64(ptr + {{{ C_STRUCTS.timeval.tv_sec }}}, seconds);
    writeI53ToI64(ptr + {{{ C_STRUCTS.timeval.tv_usec }}}, Math.floor((now - seconds * 1000) * 1000));
    return 0;
  },

  ftime__sig: 'ii',
  ftime__deps: ['$writeI53ToI64', '$usagiSeconds'],
  ftime: function(p) {
    var millis = Date.now();
    var seconds = usagiSeconds(millis);
    writeI53ToI64(p + {{{ C_STRUCTS.timeb.time }}}, seconds);
    {{{ makeSetValue('p', C_STRUCTS.timeb.millitm, 'millis - seconds * 1000', 'i16') }}};
    {{{ makeSetValue('p', C_STRUCTS.timeb.timezone, '0', 'i16') }}};
    {{{ makeSetValue('p', C_STRUCTS.timeb.dstflag, '0', 'i16') }}};
    return 0;
  },

  // The stat family: the toolchain's own filling of struct stat, with its three times in 64 bits
  // (to the millisecond the file systems keep). The toolchain wraps its own system calls so that
  // a file system's error becomes the call's -errno; these do it themselves.
  $usagiStat__deps: ['$SYSCALLS', '$usagiWriteTimespec'],
  $usagiStat: function(func, path, buf) {
    try {
      var r = SYSCALLS.doStat(func, path, buf);
      if (r !== 0) return r;
      var stat = func(path);
      usagiWriteTimespec(buf + {{{ C_STRUCTS.stat.st_atim.tv_sec }}}, stat.atime.getTime());
      usagiWriteTimespec(buf + {{{ C_STRUCTS.stat.st_mtim.tv_sec }}}, stat.mtime.getTime());
      usagiWriteTimespec(buf + {{{ C_STRUCTS.stat.st_ctim.tv_sec }}}, stat.ctime.getTime());
      return 0;
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return -e.errno;
    }
  },
  __syscall_stat64__deps: ['$SYSCALLS', '$usagiStat'],
  __syscall_stat64: function(path, buf) {
    return usagiStat(FS.stat, SYSCALLS.getStr(path), buf);
  },
  __syscall_lstat64__deps: ['$SYSCALLS', '$usagiStat'],
  __syscall_lstat64: function(path, buf) {
    return usagiStat(FS.lstat, SYSCALLS.getStr(path), buf);
  },
  __syscall_fstat64__deps: ['$SYSCALLS', '$usagiStat'],
  __syscall_fstat64: function(fd, buf) {
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return -e.errno;
    }
    return usagiStat(FS.stat, stream.path, buf);
  },
  __syscall_fstatat64__deps: ['$SYSCALLS', '$usagiStat'],
  __syscall_fstatat64: function(dirfd, path, buf, flags) {
    try {
      path = SYSCALLS.getStr(path);
      var nofollow = flags & {{{ cDefine('AT_SYMLINK_NOFOLLOW') }}};
      var allowEmpty = flags & {{{ cDefine('AT_EMPTY_PATH') }}};
      path = SYSCALLS.calculateAt(dirfd, path, allowEmpty);
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return -e.errno;
    }
    return usagiStat(nofollow ? FS.lstat : FS.stat, path, buf);
  },

  // utimensat (and utime, utimes, futimens, which come to it): a null array sets both times to
  // now, UTIME_NOW one of them, UTIME_OMIT keeps one as it is (the toolchain's read the array
  // at address 0 for the first, and took the two markers for times).
  __syscall_utimensat__deps: ['$SYSCALLS', '$readI53FromI64'],
  __syscall_utimensat: function(dirfd, path, times, flags) {
    try {
      path = SYSCALLS.getStr(path);
      path = SYSCALLS.calculateAt(dirfd, path, true);
      var now = Date.now();
      // FS.utime follows links, so the times kept are those of the file it changes.
      var kept = FS.stat(path);
      var read = function(i, old) {
        if (!times) return now;
        var at = times + i * {{{ C_STRUCTS.timespec.__size__ }}};
        var nsec = {{{ makeGetValue('at', C_STRUCTS.timespec.tv_nsec, 'i32') }}};
        if (nsec == 0x3fffffff /* UTIME_NOW */) return now;
        if (nsec == 0x3ffffffe /* UTIME_OMIT */) return old.getTime();
        return readI53FromI64(at + {{{ C_STRUCTS.timespec.tv_sec }}}) * 1000 + nsec / 1000000;
      };
      FS.utime(path, read(0, kept.atime), read(1, kept.mtime));
      return 0;
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return -e.errno;
    }
  },
});

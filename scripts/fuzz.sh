#!/bin/sh
# Runs each libFuzzer target for SECONDS: scripts/fuzz.sh BUILD_DIR SECONDS TARGET...
# Fails (and names the crash input) when any target finds a crash, a leak or a time-out. FUZZ_SEED
# fixes libFuzzer's random seed (0, the default, picks a new one each run).
set -u
build=$(cd "$1" && pwd)
seconds=$2
shift 2
src=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$@"; do
  corpus="$build/corpus/$target"
  crashes="$build/crashes/$target"
  mkdir -p "$corpus" "$crashes"
  seeds="$src/fuzz/seeds/$target"
  regressions="$src/fuzz/regressions/$target"
  [ -d "$regressions" ] || regressions=
  # Property lists must reach the sizes of the depth and sharing attacks on them (a 100,000-level
  # binary document is 800 KB), a recording's session the bound on a line (1 MB); the other formats
  # find everything within 64 KB, and faster.
  case "$target" in
    plist|save|sheet) max_len=1048576 ;;
    recording) max_len=2097152 ;;
    *) max_len=65536 ;;
  esac
  log="$build/fuzz_$target.log"
  echo "fuzz $target: ${seconds}s"
  # The scratch files of the targets go to a directory of their own, removed afterwards.
  scratch=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
  if ! (cd "$scratch" && TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$src/fuzz/lsan.supp" \
      "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=$max_len -seed="${FUZZ_SEED:-0}" -print_final_stats=1 -artifact_prefix="$crashes/" \
      "$corpus" "$seeds" $regressions >"$log" 2>&1); then
    echo "fuzz $target FAILED; the input is in $crashes/, the log in $log"
    tail -n 40 "$log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$log" | tr '\n' ' '
    echo
  fi
  rm -rf "$scratch"
done
exit $status

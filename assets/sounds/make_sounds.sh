#!/usr/bin/env bash
# The game's sounds, made from sox recipes and encoded to small mono MP3s.
#   assets/sounds/make_sounds.sh OUT_DIR
# Effects share one loudness; the two tunes sit a little lower so they stay behind the effects. Both tunes loop without a seam: every note ends inside its own slot, and the reverb
# tail of the last bar is folded back onto the first (the tune is rendered twice through the reverb
# and the second pass is kept), so the end runs straight into the start.
# sox -R makes the noise generators repeatable, so the same recipe gives the same file.
set -euo pipefail
OUT=${1:?usage: make_sounds.sh OUT_DIR}
mkdir -p "$OUT"
RATE=44100
EFFECT_PEAK=-1
EFFECT_RMS=-16
MUSIC_PEAK=-3
MUSIC_RMS=-21
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

sx() { sox -R -V1 "$@"; }
silence() { sx -n -r $RATE -c 1 "$1" trim 0 "$2"; }

# Frequency of a note name such as C4, F#5 or Bb3 (A4 = 440 Hz).
freq() {
    awk -v n="$1" 'BEGIN {
        split("C C# D D# E F F# G G# A A# B", names, " ")
        for (i = 1; i <= 12; i++) idx[names[i]] = i - 1
        idx["Db"] = 1; idx["Eb"] = 3; idx["Gb"] = 6; idx["Ab"] = 8; idx["Bb"] = 10
        oct = substr(n, length(n), 1); name = substr(n, 1, length(n) - 1)
        midi = (oct + 1) * 12 + idx[name]
        printf "%.3f", 440 * 2 ^ ((midi - 69) / 12)
    }'
}

secs() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.4f", b * s }'; }

# One voice: a list of NOTE:BEATS (or r:BEATS for a rest, or N1+N2+N3:BEATS for a chord),
# rendered with one timbre and concatenated. Each note fades to silence before its slot ends.
#   voice OUT BEAT_SECONDS TIMBRE TOKENS...
voice() {
    local out=$1 beat=$2 timbre=$3
    shift 3
    local parts=() i=0
    for tok in "$@"; do
        local notes=${tok%%:*} beats=${tok##*:}
        local dur
        dur=$(secs "$beats" "$beat")
        local f="$WORK/n_$(basename "$out" .wav)_$i.wav"
        i=$((i + 1))
        if [ "$notes" = r ]; then
            silence "$f" "$dur"
        else
            local synth=() first=1
            IFS=+ read -ra chord <<<"$notes"
            for n in "${chord[@]}"; do
                local hz
                hz=$(freq "$n")
                case $timbre in
                bell) # a soft music-box bell: the tone and a quiet octave above
                    if [ $first = 1 ]; then synth+=(sine "$hz"); else synth+=(sine mix "$hz"); fi
                    synth+=(sine mix "$(awk -v h="$hz" 'BEGIN{printf "%.3f", h*2}')") ;;
                flute) if [ $first = 1 ]; then synth+=(triangle "$hz"); else synth+=(triangle mix "$hz"); fi ;;
                *) if [ $first = 1 ]; then synth+=(sine "$hz"); else synth+=(sine mix "$hz"); fi ;;
                esac
                first=0
            done
            case $timbre in
            bell) sx -n -r $RATE -c 1 "$f" synth "$dur" "${synth[@]}" fade l 0.004 "$dur" "$(secs 0.92 "$dur")" ;;
            flute) sx -n -r $RATE -c 1 "$f" synth "$dur" "${synth[@]}" fade q 0.03 "$dur" "$(secs 0.45 "$dur")" ;;
            pad) sx -n -r $RATE -c 1 "$f" synth "$dur" "${synth[@]}" fade q "$(secs 0.3 "$dur")" "$dur" \
                "$(secs 0.5 "$dur")" ;;
            bass) sx -n -r $RATE -c 1 "$f" synth "$dur" "${synth[@]}" fade q 0.02 "$dur" "$(secs 0.6 "$dur")" ;;
            esac
        fi
        parts+=("$f")
    done
    sx "${parts[@]}" "$out"
}

# Mixes voices (file:volume ...) into a loop that joins its own start.
seamless_tune() {
    local out=$1
    shift
    local args=()
    for v in "$@"; do args+=(-v "${v##*:}" "${v%%:*}"); done
    # a gentle low-pass keeps the triangle and bell tones soft
    sx -m "${args[@]}" "$WORK/mix.wav" lowpass 5000
    local len
    len=$(soxi -D "$WORK/mix.wav")
    sx "$WORK/mix.wav" "$WORK/mix.wav" "$WORK/twice.wav" reverb 35 50 60 100 10
    # keep exactly the second pass: it starts with the reverb tail of the first one's end
    sx "$WORK/twice.wav" "$WORK/loop.wav" trim "$len" "$len" remix 1
    sx "$WORK/loop.wav" "$out" gain "$(loudness_gain "$WORK/loop.wav" $MUSIC_RMS $MUSIC_PEAK)"
}

mp3() { lame --silent -q 2 -m m -b "$3" --noreplaygain "$1" "$2"; }

# Effects are matched on loudness (RMS), not only on peaks, so a click and a chime sound equally
# loud; the gain is held back where it would push a peak above EFFECT_PEAK.
loudness_gain() {
    sox "$1" -n stats 2>&1 | awk -v target="$2" -v ceiling="$3" '
        /^RMS lev dB/ { rms = $4 } /^Pk lev dB/ { pk = $4 }
        END { g = target - rms; if (pk + g > ceiling) g = ceiling - pk; printf "%.2f", g }'
}

effect() {
    sx "$1" "$WORK/norm.wav" gain "$(loudness_gain "$1" $EFFECT_RMS $EFFECT_PEAK)"
    mp3 "$WORK/norm.wav" "$2" 64
}

# ---------------------------------------------------------------- effects

# eat: three crunchy bites
for k in 1 2 3; do
    sx -n -r $RATE -c 1 "$WORK/bite$k.wav" synth 0.075 brownnoise synth 0.075 square amod 38 \
        band $((900 + k * 250)) 700 fade q 0.004 0.075 0.05
    silence "$WORK/gap$k.wav" 0.055
done
sx "$WORK/bite1.wav" "$WORK/gap1.wav" "$WORK/bite2.wav" "$WORK/gap2.wav" "$WORK/bite3.wav" "$WORK/gap3.wav" \
    "$WORK/eat.wav"
effect "$WORK/eat.wav" "$OUT/eat.mp3"

# naderu: a soft happy chime rising C6 E6 G6
voice "$WORK/naderu.wav" 0.16 bell C6:1 E6:1 G6:3
effect "$WORK/naderu.wav" "$OUT/naderu.mp3"

# lvup: a short fanfare ending on a full chord
voice "$WORK/lvup_mel.wav" 0.11 flute C5:1 E5:1 G5:1 C6:2 G5:1 C6:8
voice "$WORK/lvup_ch.wav" 0.11 pad r:5 C4+E4+G4+C5:9
sx -m -v 1 "$WORK/lvup_mel.wav" -v 0.8 "$WORK/lvup_ch.wav" "$WORK/lvup.wav" reverb 30 50 50
effect "$WORK/lvup.wav" "$OUT/lvup.mp3"

# prelvup: a rising whoosh with a sparkle on top
sx -n -r $RATE -c 1 "$WORK/whoosh.wav" synth 1.4 pinknoise synth 1.4 sine mix 220+1760 \
    fade q 0.9 1.4 0.25 sinc 200-5000
sx -n -r $RATE -c 1 "$WORK/sparkle.wav" synth 1.4 sine 880+3520 tremolo 18 60 fade q 1.2 1.4 0.2 vol 0.4
sx -m "$WORK/whoosh.wav" "$WORK/sparkle.wav" "$WORK/prelvup.wav"
effect "$WORK/prelvup.wav" "$OUT/prelvup.mp3"

# btn: a round, short click
sx -n -r $RATE -c 1 "$WORK/btn.wav" synth 0.07 sine 1400-700 synth 0.07 sine mix 2100-1050 fade q 0.002 0.07 0.06
effect "$WORK/btn.wav" "$OUT/btn.mp3"

# ---------------------------------------------------------------- bgm: 16 bars at 120 bpm, C major, 32 s

B=0.5
voice "$WORK/bgm_mel.wav" $B flute \
    E5:1 G5:1 E5:1 C5:1  A4:1 C5:1 E5:2  F5:1 E5:1 D5:1 C5:1  D5:3 r:1 \
    E5:1 G5:1 C6:1.5 B5:0.5  A5:1 G5:1 E5:2  F5:1 E5:1 D5:1 B4:1  C5:3 r:1 \
    A5:1 A5:1 G5:1 F5:1  G5:1 F5:1 E5:2  E5:1 D5:1 E5:1 G5:1  A5:3 r:1 \
    F5:1 A5:1 G5:1 F5:1  E5:1 D5:1 C5:1 D5:1  E5:2 G5:2  D5:2 G4:1 B4:1
voice "$WORK/bgm_pad.wav" $B pad \
    C4+E4+G4:4 A3+C4+E4:4 F3+A3+C4:4 G3+B3+D4:4 C4+E4+G4:4 A3+C4+E4:4 D4+F4+A4:2 G3+B3+D4:2 C4+E4+G4:4 \
    F3+A3+C4:4 G3+B3+D4:4 E3+G3+B3:4 A3+C4+E4:4 F3+A3+C4:4 G3+B3+D4:4 C4+E4+G4:4 G3+B3+D4+F4:4
voice "$WORK/bgm_bass.wav" $B bass \
    C3:2 G2:2 A2:2 E2:2 F2:2 C3:2 G2:2 D3:2 C3:2 G2:2 A2:2 E2:2 D3:2 G2:2 C3:2 G2:2 \
    F2:2 C3:2 G2:2 D3:2 E2:2 B2:2 A2:2 E2:2 F2:2 C3:2 G2:2 D3:2 C3:2 G2:2 G2:2 D3:2
seamless_tune "$WORK/bgm.wav" "$WORK/bgm_mel.wav:0.9" "$WORK/bgm_pad.wav:0.45" "$WORK/bgm_bass.wav:0.6"
mp3 "$WORK/bgm.wav" "$OUT/bgm.mp3" 80

# ---------------------------------------------------------------- op: a music-box waltz, 16 bars of 3/4 at 90 bpm

B=0.6667
voice "$WORK/op_mel.wav" $B bell \
    A4:1 C5:1 F5:1  E5:2 D5:1  D5:1 F5:1 A5:1  G5:3 \
    F5:1 E5:1 F5:1  G5:1 F5:1 D5:1  C5:2 E5:1  F5:3 \
    D5:1 F5:1 Bb5:1  A5:2 F5:1  G5:1 A5:1 Bb5:1  C6:2 A5:1 \
    Bb5:1 A5:1 G5:1  A5:1 G5:1 F5:1  G5:1 E5:1 D5:1  C5:2 E5:1
voice "$WORK/op_acc.wav" $B pad \
    F3:1 A3+C4:2  C3:1 G3+C4:2  D3:1 F3+A3:2  Bb2:1 D3+F3:2 \
    F3:1 A3+C4:2  G2:1 Bb3+D4:2  C3:1 G3+E4:2  F3:1 A3+C4:2 \
    Bb2:1 D3+F3:2  F3:1 A3+C4:2  G2:1 Bb3+D4:2  C3:1 E3+G3:2 \
    Bb2:1 D3+F3:2  F3:1 A3+C4:2  C3:1 E3+Bb3:2  C3:1 E3+G3:2
seamless_tune "$WORK/op.wav" "$WORK/op_mel.wav:0.9" "$WORK/op_acc.wav:0.55"
mp3 "$WORK/op.wav" "$OUT/op.mp3" 80

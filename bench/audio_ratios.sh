#!/usr/bin/env bash
# Prints the audio figures:
#  - decoding a 3-minute 44.1 kHz stereo MP3 (192 kbit/s) from memory the way the module
#    streams it, against the mpg123 command line decoding the same file to nowhere
#    (`mpg123 -q -w /dev/null`), as whole processes, interleaved runs, median of the ratios;
#  - the same for Ogg Vorbis (-q 5) against `oggdec -Q -o /dev/null`, when oggdec is installed;
#  - the mixing cost of one module frame (1/60 s) on the OpenAL loopback device with the
#    three channels of the sound player playing (that MP3 as streamed music, a WAV effect
#    looping on the main channel, one-shots on the second channel), in microseconds;
#  - then the in-process Google Benchmark of the same mix.
# The test files are made here with sox, lame and oggenc (nothing big is kept).
# Usage: bench/audio_ratios.sh [build-dir]   (default build/; run scripts/test first)
set -euo pipefail
build=${1:-build}
bench="$build/bench/audio_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=9

sox -n -r 44100 -c 2 -b 16 "$work/music.wav" synth 180 pinknoise vol 0.3
lame --quiet -b 192 "$work/music.wav" "$work/music.mp3"
sox -n -r 48000 -c 1 -b 16 "$work/fx.wav" synth 3 sine 660 vol 0.3
have_oggdec=0
if command -v oggenc >/dev/null && command -v oggdec >/dev/null; then
  oggenc -Q -q 5 -o "$work/music.ogg" "$work/music.wav"
  have_oggdec=1
fi
rm "$work/music.wav"

# Wall microseconds of one run of a command.
run_us() {
  local start end
  start=$(date +%s%N); "$@" >/dev/null 2>&1; end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}

# "A_median B_median ratio_median": A and B in turn after one warm-up each, the ratio
# taken pair by pair (so a drifting machine speed cancels out).
pair() {
  local a=$1 b=$2 as=() bs=() rs=()
  eval "$a" >/dev/null 2>&1; eval "$b" >/dev/null 2>&1
  for _ in $(seq $runs); do
    local ta tb
    ta=$(run_us sh -c "$a"); tb=$(run_us sh -c "$b")
    as+=("$ta"); bs+=("$tb")
    rs+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN { printf "%.4f", x / y }')")
  done
  local mid=$(( (runs + 1) / 2 ))
  echo "$(printf '%s\n' "${as[@]}" | sort -n | sed -n "${mid}p")" \
       "$(printf '%s\n' "${bs[@]}" | sort -n | sed -n "${mid}p")" \
       "$(printf '%s\n' "${rs[@]}" | sort -g | sed -n "${mid}p")"
}

read -r ours theirs ratio < <(pair "'$bench' decode '$work/music.mp3'" "mpg123 -q -w /dev/null '$work/music.mp3'")
echo "3-minute MP3 decode, whole processes: velmo ${ours} us, mpg123 -q -w /dev/null ${theirs} us"
echo "ratio velmo/mpg123 (median of $runs interleaved pairs): $ratio  (goal <= 1.1)"
if [ $have_oggdec = 1 ]; then
  read -r ours theirs ratio < <(pair "'$bench' decode '$work/music.ogg'" "oggdec -Q -o /dev/null '$work/music.ogg'")
  echo "3-minute Ogg Vorbis decode, whole processes: velmo ${ours} us, oggdec -Q -o /dev/null ${theirs} us"
  echo "ratio velmo/oggdec (median of $runs interleaved pairs): $ratio"
else
  echo "oggdec not installed (vorbis-tools): Ogg ratio skipped"
fi
"$bench" mix "$work/music.mp3" "$work/fx.wav" 3600 | sed 's/^us_per_frame /mix of one module frame, three channels (streamed MP3 music, looping effect, one-shots), us: /'
"$bench" --benchmark_min_time=0.5

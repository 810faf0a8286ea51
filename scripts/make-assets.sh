#!/usr/bin/env bash
# Builds Kaleidor's own assets from scratch, with nothing but Debian tools:
#   assets/pallo1.png     the glowing ball, drawn 100,000 times per field
#   assets/authors.png    the credits card of the last scene
#   assets/velmorine.ogg  the soundtrack; the run lasts as long as it plays
#   packaging/kaleidor.png  the desktop icon the installation ships
# Usage: scripts/make-assets.sh [ball|credits|music|icon]...
#   (from any directory; overwrites the named files, all four without arguments)
set -euo pipefail

REPO=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
OUT=$REPO/assets

# ImageMagick by absolute path: a different "convert" may come first on PATH.
CONVERT=/usr/bin/convert
FONT_DIR=/usr/share/fonts/truetype/dejavu
FONT=$FONT_DIR/DejaVuSans.ttf
FONT_BOLD=$FONT_DIR/DejaVuSans-Bold.ttf

check_tools() {
    local missing=()
    [[ -x $CONVERT ]] || missing+=("$CONVERT (Debian package imagemagick)")
    type -P sox >/dev/null || missing+=("sox (Debian package sox)")
    type -P soxi >/dev/null || missing+=("soxi (Debian package sox)")
    type -P oggenc >/dev/null || missing+=("oggenc (Debian package vorbis-tools)")
    [[ -f $FONT && -f $FONT_BOLD ]] || missing+=("DejaVu Sans fonts (Debian package fonts-dejavu-core)")
    if ((${#missing[@]})); then
        printf 'make-assets: missing %s\n' "${missing[@]}" >&2
        exit 1
    fi
}

# ---------------------------------------------------------------------------
# Images
# ---------------------------------------------------------------------------

make_ball() {
    local out=$OUT/pallo1.png
    # rr: distance of the pixel centre from the sprite centre, 1.0 at the rim.
    # The rim lies one texel inside the border, so the outermost ring of
    # texels is fully transparent too (bilinear filtering with the default
    # repeat wrap then blends nothing in from the opposite edge).
    local rr='rr=hypot(i+0.5-w/2, j+0.5-h/2)/(w/2-1)'
    # Alpha: a soft halo (1-r^2)^2 plus a bright core riding on it. The halo
    # factor makes the whole curve reach exactly 0 at the rim, and max() keeps
    # everything outside the circle (the corners) at 0, which the renderer
    # relies on to throw those fragments away.
    local alpha="$rr; ww=max(0, 1-rr*rr); ww*ww*(0.45 + 0.55*exp(-pow(rr/0.3, 2)))"
    # Colour: white in the core, a faint cool tint in the glow. It stays
    # near-white everywhere (also where alpha is 0) so the shader's tint
    # decides the hue and mipmapping does not pull dark fringes in.
    local core="$rr; exp(-pow(rr/0.35, 2))"
    "$CONVERT" -size 64x64 xc:white -colorspace sRGB -type TrueColor \
        -channel R -fx "0.88 + 0.12*($core)" \
        -channel G -fx "0.93 + 0.07*($core)" \
        +channel \
        \( -size 64x64 xc:black -fx "$alpha" \) \
        -alpha off -compose CopyOpacity -composite \
        -depth 8 -strip -define png:exclude-chunks=date,time "PNG32:$out"
}

make_credits() {
    local out=$OUT/authors.png size=512
    # Opaque backdrop: deep indigo fading to teal, with a few faint out-of-focus
    # balls echoing the demo's sprites.
    "$CONVERT" -size ${size}x${size} gradient:'#1d1038-#05263a' \
        -fill 'rgba(140,170,255,0.07)' -stroke none \
        -draw 'circle 70,90 70,150' -draw 'circle 450,120 450,160' \
        -draw 'circle 420,440 420,520' -draw 'circle 110,430 110,465' \
        -fill 'rgba(255,140,220,0.06)' -draw 'circle 300,250 300,380' \
        "$WORK/card_bg.png"

    # Title with a soft cyan glow underneath: a blurred copy, then the crisp text.
    "$CONVERT" -size ${size}x${size} xc:none -font "$FONT_BOLD" -pointsize 86 \
        -gravity north -fill '#7fdcff' -annotate +0+58 'Kaleidor' -blur 0x7 \
        "$WORK/card_glow.png"

    "$CONVERT" "$WORK/card_bg.png" "$WORK/card_glow.png" -compose Over -composite \
        -font "$FONT_BOLD" -pointsize 86 -gravity north -fill '#ffffff' \
        -annotate +0+58 'Kaleidor' \
        -font "$FONT" -pointsize 34 -fill '#c9d6ff' -annotate +0+170 'a real-time demo' \
        -gravity northwest -stroke '#7fdcff' -strokewidth 2 -fill none \
        -draw 'line 136,236 376,236' -stroke none \
        -font "$FONT" -pointsize 32 -fill '#8fb6ff' -gravity northeast \
        -annotate +268+270 'code' -annotate +268+330 'music' -annotate +268+390 'graphics' \
        -font "$FONT_BOLD" -pointsize 36 -fill '#ffffff' -gravity northwest \
        -annotate +270+267 'Quorvex' -annotate +270+327 'Lumenkat' -annotate +270+387 'Dithra' \
        -gravity north -font "$FONT" -pointsize 22 -fill '#9aa8c8' \
        -annotate +0+456 '100 000 sprites, one draw call' \
        -fill none -stroke '#c8d8ff' -strokewidth 2 -draw 'rectangle 14,14 497,497' \
        `# fully opaque: no texel of the card may be one the renderer discards` \
        -alpha set -channel A -evaluate set 100% +channel \
        -depth 8 -strip -define png:exclude-chunks=date,time "PNG32:$out"
}

# The desktop icon: a few glowing balls like the sprite, added up as the demo blends them, on the
# credits card's indigo in a rounded square whose corners are transparent.
# Each ball: centre x, centre y, radius, and its tint's red, green and blue.
ICON_BALLS=(
    "150 112 82 0.45 0.80 1.00"
    "92 160 60 1.00 0.45 0.85"
    "176 184 44 1.00 0.78 0.35"
    "74 82 26 0.50 1.00 0.70"
    "206 72 18 0.75 0.60 1.00"
    "122 212 14 0.45 0.80 1.00"
)

make_icon() {
    local out=$REPO/packaging/kaleidor.png size=256 ball cx cy r tr tg tb
    # One ball, drawn once at the largest size and scaled for each: the sprite's alpha curve
    # (make_ball) split into the tinted halo and the white core, smooth enough to scale up, and
    # brighter than the sprite, since here it is seen once, not stacked by the thousand.
    local rr='rr=hypot(i+0.5-w/2, j+0.5-h/2)/(w/2-1); ww=max(0, 1-rr*rr)'
    local alpha="ww*ww*(0.45 + 0.55*exp(-pow(rr/0.3, 2)))*1.5"
    local core="exp(-pow(rr/0.35, 2))"
    "$CONVERT" -size 128x128 xc:black -fx "$rr; min(1, $alpha*(1 - $core))" "$WORK/icon_halo.png"
    "$CONVERT" -size 128x128 xc:black -fx "$rr; min(1, $alpha*$core)" "$WORK/icon_core.png"

    local layers=()
    for ball in "${ICON_BALLS[@]}"; do
        read -r cx cy r tr tg tb <<<"$ball"
        layers+=(\( "$WORK/icon_halo.png" -resize $((2 * r))x$((2 * r)) -colorspace sRGB -type TrueColor
            -channel R -evaluate multiply "$tr" -channel G -evaluate multiply "$tg"
            -channel B -evaluate multiply "$tb" +channel
            \( "$WORK/icon_core.png" -resize $((2 * r))x$((2 * r)) \) -compose Plus -composite \)
            -geometry +$((cx - r))+$((cy - r)) -compose Plus -composite)
    done
    "$CONVERT" -size ${size}x${size} gradient:'#1d1038-#05263a' -colorspace sRGB -type TrueColor \
        "${layers[@]}" \
        `# the rounded square, antialiased: 8 pixels of margin, corners of radius 44` \
        \( -size ${size}x${size} xc:black -fill white -draw "roundrectangle 8,8 247,247 44,44" \) \
        -alpha off -compose CopyOpacity -composite \
        -depth 8 -strip -define png:exclude-chunks=date,time "PNG32:$out"
}

# ---------------------------------------------------------------------------
# Music: 120 BPM in A minor, built from sox-synthesised notes.
# Time is counted in sixteenth notes ("steps") of 0.125 s; one second is two
# beats, so every scene change of the demo (20, 40, 48, 60, 75 s) lands on a beat.
# ---------------------------------------------------------------------------

# 48 kHz rather than 44.1 kHz: a sixteenth is then exactly 6000 samples, so
# hundreds of concatenated notes never drift off the beat grid.
SR=48000
STEPS_PER_SEC=8

# secs STEPS -> seconds as a decimal string (0.125 s per step).
secs() { printf '%d.%03d' $(($1 * 125 / 1000)) $(($1 * 125 % 1000)); }

# freq NOTE -> frequency in Hz (equal temperament, A4 = 440), e.g. C#3, Bb2, E5.
freq() {
    awk -v n="$1" 'BEGIN {
        pc = index("C D EF G A B", substr(n, 1, 1)) - 1
        rest = substr(n, 2)
        if (substr(rest, 1, 1) == "#") { pc++; rest = substr(rest, 2) }
        else if (substr(rest, 1, 1) == "b") { pc--; rest = substr(rest, 2) }
        midi = 12 * (rest + 1) + pc
        printf "%.3f", 440 * 2 ^ ((midi - 69) / 12)
    }'
}

# sox in repeatable mode: noise and dither then use a fixed seed, so running
# this script again reproduces the same files byte for byte.
sox() { command sox -R "$@"; }

# gen FILE EFFECTS...: synthesise into a mono 24-bit WAV at the song's rate.
gen() { local f=$1; shift; sox -r $SR -c 1 -n -b 24 "$f" "$@"; }

# Every note function prints the path of a WAV lasting exactly its length;
# equal notes are rendered once and then reused from the note cache.
rest() {
    local f=$WORK/notes/rest_$1.wav
    [[ -f $f ]] || gen "$f" trim 0 "$(secs "$1")"
    echo "$f"
}

bass_note() { # NOTE STEPS: sawtooth plus a square an octave down, low-passed
    local f=$WORK/notes/bass_$1_$2.wav
    if [[ ! -f $f ]]; then
        local hz len
        hz=$(freq "$1"); len=$(secs "$2")
        gen "$f" synth "$len" sawtooth "$hz" synth "$len" square mix "$(awk -v f="$hz" 'BEGIN{print f/2}')" \
            gain -14 lowpass -2 520 fade q 0.004 "$len" 0.04
    fi
    echo "$f"
}

lead_note() { # NOTE STEPS: square and triangle, a little brighter than the pads
    local f=$WORK/notes/lead_$1_$2.wav
    if [[ ! -f $f ]]; then
        local hz len
        hz=$(freq "$1"); len=$(secs "$2")
        gen "$f" synth "$len" square "$hz" 0 0 30 synth "$len" triangle mix "$hz" \
            gain -18 lowpass 3200 fade q 0.01 "$len" 0.06
    fi
    echo "$f"
}

string_note() { # NOTE STEPS: two detuned sawtooths with a slow swell
    local f=$WORK/notes/string_$1_$2.wav
    if [[ ! -f $f ]]; then
        local hz len
        hz=$(freq "$1"); len=$(secs "$2")
        gen "$f" synth "$len" sawtooth "$hz" synth "$len" sawtooth mix "$(awk -v f="$hz" 'BEGIN{print f*1.007}')" \
            gain -18 lowpass -2 1900 fade h 0.35 "$len" 0.3
    fi
    echo "$f"
}

arp_note() { # NOTE STEPS: a plucked string
    local f=$WORK/notes/arp_$1_$2.wav
    if [[ ! -f $f ]]; then
        local len
        len=$(secs "$2")
        gen "$f" synth "$len" pluck "$(freq "$1")" gain -16 lowpass 4200 fade q 0.002 "$len" 0.02
    fi
    echo "$f"
}

# Chord voicings, kept close together so the pads move smoothly.
declare -A ROOT=([Am]=A2 [F]=F2 [C]=C3 [G]=G2 [Em]=E2)
declare -A PAD=([Am]="A3 C4 E4" [F]="A3 C4 F4" [C]="G3 C4 E4" [G]="G3 B3 D4" [Em]="G3 B3 E4")
declare -A ARP=([Am]="A4 C5 E5 A5" [F]="F4 A4 C5 F5" [C]="E4 G4 C5 E5" [G]="D4 G4 B4 D5" [Em]="E4 G4 B4 E5")

pad_chord() { # CHORD STEPS: each chord tone as a detuned sawtooth pair, mixed
    local f=$WORK/notes/pad_$1_$2.wav
    if [[ ! -f $f ]]; then
        local len n hz inputs=()
        len=$(secs "$2")
        for n in ${PAD[$1]}; do
            hz=$(freq "$n")
            inputs+=("|sox -R -r $SR -c 1 -n -p synth $len sawtooth $hz synth $len sawtooth mix $(awk -v f="$hz" 'BEGIN{print f*1.005}')")
        done
        sox -m "${inputs[@]}" -b 24 "$f" gain -10 lowpass -2 1400 fade h 0.12 "$len" 0.35
    fi
    echo "$f"
}

# Drum one-shots, rendered once.
make_drum_kit() {
    local k=$WORK/kit
    mkdir -p "$k"
    # Kick: a sine falling from 150 to 40 Hz with a fast decay.
    gen "$k/kick.wav" synth 0.32 sine 150:40 fade l 0.002 0.32 0.3 gain -3
    # Snare: noise over a short falling tone, the tone gives it a body.
    gen "$k/snare.wav" synth 0.2 sine 210:160 synth 0.2 whitenoise mix \
        gain -6 highpass 160 lowpass 9000 fade l 0 0.2 0.19
    gen "$k/hat.wav" synth 0.05 whitenoise gain -10 highpass 7500 fade l 0 0.05 0.048
    gen "$k/ohat.wav" synth 0.22 whitenoise gain -12 highpass 6500 fade l 0 0.22 0.21
    gen "$k/crash.wav" synth 2.2 pinknoise gain -10 highpass 4000 fade l 0 2.2 2.18
    # Riser: a filtered noise swell, made as a decay and played backwards.
    gen "$k/riser.wav" synth 4 pinknoise gain -14 highpass 1500 lowpass 9000 fade l 0 4 3.9 reverse
}

# hits SAMPLE PATTERN GAIN_DB -> one second (8 steps) of a drum: x is a hit,
# g a ghost note at a third of the level, . silence.
hits() {
    local sample=$1 pattern=$2 gain=$3
    local f=$WORK/notes/hits_${sample}_${pattern}_${gain}.wav
    if [[ ! -f $f ]]; then
        local i c inputs=()
        for ((i = 0; i < 8; i++)); do
            c=${pattern:i:1}
            case $c in
                x) inputs+=(-v 1 "|sox -R $WORK/kit/$sample.wav -p pad $(secs "$i")") ;;
                g) inputs+=(-v 0.33 "|sox -R $WORK/kit/$sample.wav -p pad $(secs "$i")") ;;
            esac
        done
        if ((${#inputs[@]} == 0)); then
            cp "$(rest 8)" "$f"
        else
            # The silent second is mixed in to fix the length; hits ringing past
            # the second are cut there.
            sox -m -v 1 "$(rest 8)" "${inputs[@]}" -b 24 "$f" trim 0 1 gain "$gain"
        fi
    fi
    echo "$f"
}

# Each voice of the song is a list of segment files, concatenated at the end.
add() { echo "$2" >>"$WORK/voice_$1.lst"; }

# play VOICE NOTEFN TOTAL_STEPS "NOTE:STEPS ..." -> adds notes (a "-" is a rest),
# repeating the pattern as needed and cutting the last note to fit exactly.
play() {
    local voice=$1 fn=$2 total=$3 tok n len done=0 i=0
    local toks=($4)
    while ((done < total)); do
        tok=${toks[i % ${#toks[@]}]}
        n=${tok%:*} len=${tok#*:}
        ((len > total - done)) && len=$((total - done))
        if [[ $n == - ]]; then add "$voice" "$(rest "$len")"; else add "$voice" "$("$fn" "$n" "$len")"; fi
        done=$((done + len)) i=$((i + 1))
    done
}

# The song: chord:seconds per section, in playing order.
SECTIONS=(intro theme breakdown drop bridge outro)
declare -A CHORDS=(
    [intro]="Am:2 F:2 C:2 G:2 Am:2 F:2 C:2 G:2 F:2 G:2" #  0-20 s
    [theme]="Am:2 F:2 C:2 G:2 Am:2 F:2 C:2 G:2 F:2 G:2" # 20-40 s
    [breakdown]="Am:2 F:2 C:2 G:2"                      # 40-48 s
    [drop]="Am:2 F:2 C:2 G:2 F:2 G:2"                   # 48-60 s
    [bridge]="F:2 G:2 Em:2 Am:2 F:2 G:2 Am:3"           # 60-75 s
    [outro]="F:2 G:2 Am:7"                              # 75-86 s
)

# Melodies, NOTE:STEPS, one bar (16 steps) per chord of their section.
MELODY_THEME="E5:6 D5:2 C5:4 E5:4  F5:4 E5:2 D5:2 C5:8  E5:6 D5:2 C5:4 G4:4  D5:8 B4:4 D5:4
              E5:6 D5:2 C5:4 E5:4  A5:6 G5:2 F5:4 A5:4  G5:6 E5:2 C5:4 E5:4  D5:12 -:4
              A4:4 C5:4 F5:4 E5:4  D5:4 B4:4 G4:4 B4:4"
MELODY_DROP="A5:4 -:2 A5:2 G5:2 E5:4 C5:2  F5:6 E5:2 C5:4 A4:4  G5:4 -:2 G5:2 E5:2 G5:4 C6:2
             B5:6 A5:2 G5:4 D5:4  A5:4 G5:2 F5:2 E5:4 C5:4  D5:8 B4:4 D5:4"
STRINGS_BRIDGE="A4:16 B4:16 G4:8 B4:8 C5:16 A4:8 C5:8 D5:16 E5:24"
MELODY_OUTRO="C5:8 A4:8 B4:8 D5:8 E5:16 A4:40"

section_steps() {
    local cd s=0
    for cd in ${CHORDS[$1]}; do s=$((s + ${cd#*:} * STEPS_PER_SEC)); done
    echo $s
}

# One function per part: each adds exactly one section's worth to its voices.
part_bass() {
    local sec=$1 cd chord steps root up t=0
    for cd in ${CHORDS[$sec]}; do
        chord=${cd%:*} steps=$((${cd#*:} * STEPS_PER_SEC))
        root=${ROOT[$chord]} up=${root%?}$((${root: -1} + 1))
        case $sec in
            intro)
                if ((t < 64)); then add bass "$(rest "$steps")"
                elif ((t < 128)); then play bass bass_note "$steps" "$root:4"
                else play bass bass_note "$steps" "$root:2"; fi ;;
            theme | drop) play bass bass_note "$steps" "$root:2 $root:2 $up:2 $root:2" ;;
            breakdown | outro) play bass bass_note "$steps" "$root:$steps" ;;
            bridge) play bass bass_note "$steps" "-:2 $root:2 -:2 $root:2 -:2 $up:2 -:2 $root:2" ;;
        esac
        t=$((t + steps))
    done
}

part_pad() {
    local cd
    for cd in ${CHORDS[$1]}; do
        add pad "$(pad_chord "${cd%:*}" $((${cd#*:} * STEPS_PER_SEC)))"
    done
}

part_arp() {
    local sec=$1 cd chord steps tones pat i t=0
    for cd in ${CHORDS[$sec]}; do
        chord=${cd%:*} steps=$((${cd#*:} * STEPS_PER_SEC))
        tones=(${ARP[$chord]})
        pat=""
        # Up and back down the chord, so the figure does not jump at its repeat.
        for i in 0 1 2 3 2 1 2 1; do pat+="${tones[i]}:1 "; done
        case $sec in
            intro) if ((t < 96)); then add arp "$(rest "$steps")"
                   else play arp arp_note "$steps" "${pat//:1/:2}"; fi ;;
            theme) add arp "$(rest "$steps")" ;;
            outro) if ((t < 48)); then play arp arp_note "$steps" "${pat//:1/:2}"
                   else add arp "$(rest "$steps")"; fi ;;
            *) play arp arp_note "$steps" "$pat" ;;
        esac
        t=$((t + steps))
    done
}

part_lead() {
    local sec=$1 steps
    steps=$(section_steps "$sec")
    case $sec in
        theme) play lead lead_note "$steps" "$MELODY_THEME" ;;
        drop) play lead lead_note "$steps" "$MELODY_DROP" ;;
        outro) play lead lead_note "$steps" "$MELODY_OUTRO" ;;
        *) add lead "$(rest "$steps")" ;;
    esac
}

part_strings() {
    local sec=$1 steps
    steps=$(section_steps "$sec")
    case $sec in
        bridge) play strings string_note "$steps" "$STRINGS_BRIDGE" ;;
        *) add strings "$(rest "$steps")" ;;
    esac
}

# drum_patterns SECTION SECOND -> "kick snare hat ohat" patterns for that second.
drum_patterns() {
    local sec=$1 s=$2 last=$(($(section_steps "$1") / STEPS_PER_SEC - 1))
    local none=........
    case $sec in
        intro)
            if ((s < 8)); then echo "$none $none $none $none"
            elif ((s < 16)); then echo "$none $none ..x...x. $none"
            elif ((s < 18)); then echo "x...x... $none x.x.x.x. $none"
            elif ((s < 19)); then echo "x...x... x.x.x.x. x.x.x.x. $none"
            else echo "x...x... xxxxxxxx x.x.x.x. $none"; fi ;;
        theme)
            # The open hat joins halfway through to lift the second half.
            if ((s < 10)); then echo "x...x... ....x... x.x.x.x. $none"
            else echo "x...x... ....x..g x...x... ..x...x."; fi ;;
        breakdown)
            if ((s < 6)); then echo "$none $none ..x...x. $none"
            elif ((s < 7)); then echo "$none x.x.x.x. ..x...x. $none"
            else echo "$none xxxxxxxx x.x.x.x. $none"; fi ;;
        drop) echo "x...x... ....x... xxxxxxxx ..x...x." ;;
        bridge)
            if ((s < last)); then echo "x...x... ..g.x..g x.xxx.xx ..x....."
            else echo "x...x... x.x.xxxx x.xxx.xx $none"; fi ;;
        outro)
            if ((s == 0)); then echo "x....... $none $none $none"
            else echo "$none $none $none $none"; fi ;;
    esac
}

part_drums() {
    local sec=$1 s n k sn h oh
    n=$(($(section_steps "$sec") / STEPS_PER_SEC))
    for ((s = 0; s < n; s++)); do
        read -r k sn h oh <<<"$(drum_patterns "$sec" "$s")"
        add kick "$(hits kick "$k" 0)"
        # The closing second of a snare roll (all eight steps) is played louder.
        if [[ $sn == xxxxxxxx ]]; then add snare "$(hits snare "$sn" -2)"; else add snare "$(hits snare "$sn" -4)"; fi
        add hat "$(hits hat "$h" 0)"
        add ohat "$(hits ohat "$oh" 0)"
    done
}

# place SAMPLE SECONDS GAIN: appends to the caller's array "fx" the mixer
# input that starts the drum-kit sample at SECONDS.
place() { fx+=(-v "$3" "|sox -R $WORK/kit/$1.wav -p pad $2"); }

render_voice() { # VOICE -> concatenates its segments into voice_VOICE.wav
    local segs
    mapfile -t segs <"$WORK/voice_$1.lst"
    sox "${segs[@]}" "$WORK/voice_$1.wav"
    local want=$((SONG_SECONDS * SR)) got
    got=$(soxi -s "$WORK/voice_$1.wav")
    if ((got != want)); then
        echo "make-assets: voice $1 has $got samples, expected $want" >&2
        exit 1
    fi
}

make_music() {
    local sec v w=$WORK
    mkdir -p "$w/notes"
    make_drum_kit

    SONG_SECONDS=0
    for sec in "${SECTIONS[@]}"; do
        SONG_SECONDS=$((SONG_SECONDS + $(section_steps "$sec") / STEPS_PER_SEC))
        part_drums "$sec"
        part_bass "$sec"
        part_pad "$sec"
        part_arp "$sec"
        part_lead "$sec"
        part_strings "$sec"
    done
    for v in kick snare hat ohat bass pad arp lead strings; do render_voice "$v"; done

    # Cymbals and risers mark the section changes; they overlap the bar lines,
    # so they are placed on the whole timeline instead of segment by segment.
    local fx=(-v 1 "$(rest 8)")
    place crash 20 1; place crash 48 1; place crash 60 1; place crash 75 0.6
    place riser 16 1; place riser 44 1
    sox -m "${fx[@]}" -b 24 "$w/fx.wav"

    # Dry bus: drums and bass, centred.
    sox -m -v 0.6 "$w/voice_kick.wav" -v 0.35 "$w/voice_snare.wav" -v 0.22 "$w/voice_hat.wav" \
        -v 0.2 "$w/voice_ohat.wav" -v 0.55 "$w/voice_bass.wav" \
        -b 24 "$w/dry.wav" channels 2
    # Tonal parts get their own echoes and stereo placement, then share one reverb.
    sox "$w/voice_lead.wav" -b 24 "$w/lead_st.wav" echo 0.8 0.8 375 0.3 remix 1v0.8 1v1.0
    sox "$w/voice_arp.wav" -b 24 "$w/arp_st.wav" echo 0.8 0.8 250 0.35 remix 1v1.0 1v0.6
    sox "$w/voice_pad.wav" -b 24 "$w/pad_st.wav" chorus 0.7 0.9 55 0.4 0.25 2 -t channels 2
    sox "$w/voice_strings.wav" -b 24 "$w/strings_st.wav" remix 1v0.7 1v1.0
    sox -m -v 0.9 "$w/lead_st.wav" -v 0.8 "$w/arp_st.wav" -v 0.7 "$w/pad_st.wav" -v 0.8 "$w/strings_st.wav" \
        -b 24 "$w/wet.wav" reverb 45 50 90 100 15
    sox "$w/fx.wav" -b 24 "$w/fx_st.wav" channels 2 reverb 30

    # Master: cut the effect tails at the song's end, remove the DC offset the
    # asymmetric square and pluck waves leave, fade in and out, and normalise
    # the peak to -1 dBFS so nothing clips.
    sox -m -v 0.6 "$w/dry.wav" -v 0.6 "$w/wet.wav" -v 0.35 "$w/fx_st.wav" -b 16 "$w/master.wav" \
        trim 0 "$SONG_SECONDS" highpass 25 fade q 1.5 "$SONG_SECONDS" 6 gain -n -1
    oggenc -Q -q 3 --serial 1 -t Velmorine -a Lumenkat -l Kaleidor -o "$OUT/velmorine.ogg" "$w/master.wav"
}

main() {
    check_tools
    mkdir -p "$OUT"
    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
    local made=() what
    (($#)) || set -- ball credits music icon
    for what in "$@"; do
        case $what in
            ball) make_ball; made+=("$OUT/pallo1.png") ;;
            credits) make_credits; made+=("$OUT/authors.png") ;;
            music) make_music; made+=("$OUT/velmorine.ogg") ;;
            icon) make_icon; made+=("$REPO/packaging/kaleidor.png") ;;
            *) echo "make-assets: no such asset: $what (ball, credits, music or icon)" >&2; exit 2 ;;
        esac
    done
    echo "make-assets: wrote ${made[*]}"
}

main "$@"

'use strict';
// The page around the demo: the start screen, the soundtrack through Web Audio and the clock
// read off it, the query (?t= and ?from=), full screen, the frame-rate readout and the error
// box. The demo (kaleidor.js) calls in through kaleidorPage; the page calls the demo back
// through Module.

const ui = {
    canvas: document.getElementById('canvas'),
    start: document.getElementById('start'),
    startHint: document.getElementById('startHint'),
    error: document.getElementById('error'),
    errorText: document.getElementById('errorText'),
    errorDetails: document.getElementById('errorDetails'),
    fps: document.getElementById('fps'),
};

// What the demo wrote on its error stream: shown with an error, since it says why.
const errorLines = [];

// A moment from the query: absent gives the fallback, anything but seconds >= 0 an error.
function secondsFromQuery(name, fallback) {
    const text = new URLSearchParams(location.search).get(name);
    if (text === null)
        return fallback;
    const seconds = Number(text);
    if (text.trim() === '' || !Number.isFinite(seconds) || seconds < 0)
        throw new Error(`?${name}= takes a number of seconds, such as ?${name}=30, not "${text}".`);
    return seconds;
}

var kaleidorPage = {
    // loading, start, playing, ended, frozen or failed
    state: 'loading',
    frozenSeconds: -1,
    fromSeconds: 0,
    // the three fields' checksum as the GL holds them, once Module._kaleidorFieldsChecksum() ran
    fieldsChecksum: null,
    // performance.now() when the demo drew its first frame and when the browser next painted,
    // and the last display frame drawn
    firstFrameMs: null,
    firstFramePaintedMs: null,
    lastFrame: -1,
    framesDrawn: 0,
    fpsLines: 0,
    audio: null,
    track: null,
    trackFailure: null,
    source: null,
    // the moment a click asked for before the soundtrack was decoded
    pendingPlay: undefined,
    startedAt: 0,
    startOffset: 0,

    fail(message) {
        if (this.state === 'failed')
            return;
        this.state = 'failed';
        this.stopMusic();
        ui.start.hidden = true;
        ui.errorText.textContent = message;
        ui.errorDetails.textContent = errorLines.join('\n');
        ui.error.hidden = false;
        console.error('Kaleidor: ' + message);
    },

    ready() {
        if (this.state !== 'loading')
            return;
        if (this.frozenSeconds >= 0) {
            this.state = 'frozen';
            return;
        }
        if (this.trackFailure) {
            this.fail(this.trackFailure);
            return;
        }
        this.state = 'start';
        this.showScreen('click to start');
    },

    showScreen(hint) {
        ui.startHint.textContent = hint;
        ui.start.hidden = false;
    },

    // Seconds the music has played since it started; 0 before.
    musicSeconds() {
        return this.audio && this.source ? this.audio.currentTime - this.startedAt : 0;
    },

    clockSeconds() {
        return this.state === 'playing' ? this.startOffset + this.musicSeconds() : -1;
    },

    frameDrawn(displayFrame) {
        if (this.firstFrameMs === null) {
            this.firstFrameMs = performance.now();
            requestAnimationFrame(() => (this.firstFramePaintedMs = performance.now()));
        }
        this.lastFrame = displayFrame;
        this.framesDrawn++;
    },

    // The music starts on the click, as browsers allow sound only after one.
    play(fromSeconds) {
        if (this.trackFailure) {
            this.fail(this.trackFailure);
            return;
        }
        if (!this.track) {
            this.showScreen('loading the music\u2026');
            this.pendingPlay = fromSeconds;
            return;
        }
        this.audio = this.audio || new AudioContext();
        this.audio.resume();
        const source = this.audio.createBufferSource();
        source.buffer = this.track;
        source.connect(this.audio.destination);
        source.onended = () => {
            if (this.source !== source || this.state !== 'playing')
                return;
            this.state = 'ended';
            this.showScreen('click to play again');
        };
        this.source = source;
        this.startOffset = fromSeconds;
        this.startedAt = this.audio.currentTime;
        source.start(0, fromSeconds);
        this.state = 'playing';
        ui.start.hidden = true;
    },

    stopMusic() {
        if (this.source) {
            const source = this.source;
            this.source = null;
            source.onended = null;
            source.stop();
        }
    },

    trackArrived(track) {
        this.track = track;
        if (this.pendingPlay !== undefined && this.state === 'start')
            this.play(this.pendingPlay);
    },
};

try {
    kaleidorPage.frozenSeconds = secondsFromQuery('t', -1);
    kaleidorPage.fromSeconds = secondsFromQuery('from', 0);
} catch (error) {
    kaleidorPage.fail(error.message);
}

// Decoded ahead of the click, apart from any playing context, so the start costs nothing.
async function loadTrack() {
    const response = await fetch('velmorine.ogg');
    if (!response.ok)
        throw new Error(`Missing asset: velmorine.ogg (HTTP ${response.status})`);
    const bytes = await response.arrayBuffer();
    const decoder = new OfflineAudioContext(2, 1, 44100);
    return decoder.decodeAudioData(bytes);
}
if (kaleidorPage.frozenSeconds < 0 && kaleidorPage.state !== 'failed') {
    loadTrack().then(
        (track) => kaleidorPage.trackArrived(track),
        (error) => {
            kaleidorPage.trackFailure = error.message.startsWith('Missing asset')
                ? error.message
                : 'The soundtrack velmorine.ogg could not be played: ' + error.message;
            if (kaleidorPage.state === 'start')
                kaleidorPage.fail(kaleidorPage.trackFailure);
        });
}

ui.start.addEventListener('click', () => {
    if (kaleidorPage.state === 'start') {
        kaleidorPage.play(kaleidorPage.fromSeconds);
    } else if (kaleidorPage.state === 'ended') {
        Module._kaleidorReplay();
        kaleidorPage.play(0);
    }
});

function toggleFullScreen() {
    if (document.fullscreenElement)
        document.exitFullscreen();
    else
        document.documentElement.requestFullscreen().catch(() => {});
}
document.addEventListener('dblclick', toggleFullScreen);
document.addEventListener('keydown', (event) => {
    if (event.key === 'f' || event.key === 'F') {
        toggleFullScreen();
    } else if (event.key === 'Escape' && document.fullscreenElement) {
        document.exitFullscreen();
    } else if (event.key === 'r' || event.key === 'R') {
        ui.fps.hidden = !ui.fps.hidden;
    }
});

function reportFailure(message) {
    kaleidorPage.fail(message);
}
window.addEventListener('error', (event) => reportFailure(String(event.message)));
window.addEventListener('unhandledrejection', (event) => reportFailure(String(event.reason)));

var Module = {
    canvas: ui.canvas,
    // Standard output carries the "FPS: N" line once a second: the console gets it, the
    // readout shows it.
    print(text) {
        console.log(text);
        if (text.startsWith('FPS: ')) {
            ui.fps.textContent = text;
            kaleidorPage.fpsLines++;
        }
    },
    printErr(text) {
        errorLines.push(text);
        console.error(text);
    },
    onAbort(what) {
        reportFailure('Kaleidor stopped: ' + what);
    },
    // A failed query has already said so: the demo is not started then.
    preRun: [() => {
        if (kaleidorPage.state === 'failed')
            throw new Error('not started');
    }],
};

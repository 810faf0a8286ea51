'use strict';
// The page around the demo: the start screen, the soundtrack through Web Audio and the clock
// read off it, the query (?t= and ?from=), the keys that pause and seek, full screen, the
// frame-rate readout and the error box. The demo (kaleidor.js) calls in through kaleidorPage;
// the page calls the demo back through Module.

// Files carried in the page's own scripts, by name, as the bytes they hold: the web zip's page,
// opened from the file system, may fetch nothing, so scripts after this one (kaleidor.wasm.js,
// kaleidor.data.js, velmorine.ogg.js) each hand one file to carry(). The served site carries
// none and fetches each file beside the page.
const carriedFiles = new Map();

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

// The moment ?t= gives for a display frame: its own moment rounded down to the millisecond, which
// stays inside the frame's sixtieth of a second, so the address brings back that very frame.
function momentOfFrame(displayFrame) {
    return Math.floor((displayFrame * 1000) / 60) / 1000;
}

var kaleidorPage = {
    // loading, start, playing, paused, ended, frozen or failed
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
    // the display frame shown while paused
    pausedFrame: 0,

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

    pause() {
        this.stopMusic();
        this.state = 'paused';
        this.pausedFrame = this.lastFrame;
        this.showMomentInAddress();
    },

    resume() {
        this.play(this.pausedFrame / 60);
        this.showMomentInAddress();
    },

    // The state a 60 Hz display has at that moment, as a start there finds it, with the music
    // from there; a paused page stays paused on that frame.
    seek(seconds) {
        const last = Math.max(0, this.track.duration - 1 / 60);
        const target = Math.min(Math.max(seconds, 0), last);
        const frame = Module._kaleidorSeek(target);
        if (this.state === 'paused') {
            this.pausedFrame = frame;
            this.showMomentInAddress();
        } else {
            this.stopMusic();
            this.play(target);
        }
    },

    // Seconds into the demo of what is shown.
    shownSeconds() {
        return this.state === 'paused' ? this.pausedFrame / 60 : this.clockSeconds();
    },

    // While paused the address is the frame's own (?t=), to be shared; playing, it has no ?t=.
    showMomentInAddress() {
        const query = new URLSearchParams(location.search);
        if (this.state === 'paused')
            query.set('t', String(momentOfFrame(this.pausedFrame)));
        else
            query.delete('t');
        const search = query.toString();
        history.replaceState(null, '', search ? '?' + search : location.pathname);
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

// One file's bytes in base64, from its script; the demo's loader takes the wasm as
// Module.wasmBinary.
function carry(name, base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++)
        bytes[i] = text.charCodeAt(i);
    if (name === 'kaleidor.wasm')
        Module.wasmBinary = bytes.buffer;
    else
        carriedFiles.set(name, bytes.buffer);
}

async function trackBytes() {
    if (carriedFiles.has('velmorine.ogg'))
        return carriedFiles.get('velmorine.ogg');
    const response = await fetch('velmorine.ogg');
    if (!response.ok)
        throw new Error(`Missing asset: velmorine.ogg (HTTP ${response.status})`);
    return response.arrayBuffer();
}

// Decoded ahead of the click, apart from any playing context, so the start costs nothing.
async function loadTrack() {
    const bytes = await trackBytes();
    const decoder = new OfflineAudioContext(2, 1, 44100);
    return decoder.decodeAudioData(bytes);
}
// Once the page's scripts have run, the carried soundtrack's among them.
function startLoadingTrack() {
    if (kaleidorPage.frozenSeconds >= 0 || kaleidorPage.state === 'failed')
        return;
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
document.addEventListener('DOMContentLoaded', startLoadingTrack);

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

// The keys of the desktop's window: Space pauses, the arrows seek 1 s (10 s with Shift), ',' and
// '.' step one frame while paused, Home goes back to the start and 1 to 6 to each scene's.
const sceneStarts = { 1: 0, 2: 20, 3: 40, 4: 48, 5: 60, 6: 75 };
function handleDemoKey(event) {
    const page = kaleidorPage;
    // The browser's own shortcuts keep their modifiers.
    if ((page.state !== 'playing' && page.state !== 'paused') || event.ctrlKey ||
        event.altKey || event.metaKey)
        return false;
    const stride = event.shiftKey ? 10 : 1;
    if (event.key === ' ')
        page.state === 'paused' ? page.resume() : page.pause();
    else if (event.key === 'ArrowLeft')
        page.seek(page.shownSeconds() - stride);
    else if (event.key === 'ArrowRight')
        page.seek(page.shownSeconds() + stride);
    else if (event.key === 'Home')
        page.seek(0);
    else if (Object.hasOwn(sceneStarts, event.key))
        page.seek(sceneStarts[event.key]);
    else if ((event.key === ',' || event.key === '.') && page.state === 'paused')
        page.seek((page.pausedFrame + (event.key === '.' ? 1 : -1)) / 60);
    else
        return false;
    return true;
}

document.addEventListener('keydown', (event) => {
    if (handleDemoKey(event)) {
        // Space and the arrows would scroll the page too.
        event.preventDefault();
    } else if (event.key === 'f' || event.key === 'F') {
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

// A script after this one that the browser could not load (each names this as its onerror):
// from the file system, the page would learn no more of it than "Script error.".
function scriptMissing(script) {
    const name = script.getAttribute('src');
    reportFailure(`Missing file: ${name}, which belongs beside index.html`);
}

// An error the browser mutes (a script of another origin, as every file opened from the file
// system is to Chromium) comes with no message, file or line of its own.
function errorMessage(event) {
    if (event.error || event.filename)
        return String(event.message);
    return 'Kaleidor stopped on an error in one of its scripts, which the browser shows only ' +
           'in its console';
}
window.addEventListener('error', (event) => reportFailure(errorMessage(event)));
window.addEventListener('unhandledrejection', (event) => reportFailure(String(event.reason)));

var Module = {
    canvas: ui.canvas,
    // The package of shaders and pictures, when the page carries it.
    getPreloadedPackage: (name) => carriedFiles.get(name) ?? null,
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

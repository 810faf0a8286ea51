// The page in headless Chromium and Firefox against the native window, on the same llvmpipe, in
// one run:
// the frame at the middle of each scene (both playing from there with motion in 60 Hz steps,
// timed by their own "FPS: N" lines), the time from the page's load to its first frame on
// screen, served and from the web zip opened as a file, and the size of the download, gzipped,
// the soundtrack included, beside the web zip's.
// Run by scripts/run-bench.sh --web, which builds both and the web zip and gives it an X server.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import zlib from 'node:zlib';

import { browserTitles, launchBrowser, openPage, patience, settled }
    from '../tests/web/support/browser.mjs';
import { kaleidorBinary } from '../tests/web/support/pictures.mjs';
import { siteDir, sourceDir, startSite } from '../tests/web/support/site.mjs';
import { unpackWebZip, webZip } from '../tests/web/support/webZip.mjs';

// node bench/webBench.mjs [REPETITIONS [THREADS...]]: llvmpipe's thread counts, 1 and every
// core unless given.
const repetitions = Number(process.argv[2] ?? 3);
const threadCounts = process.argv.length > 3 ? process.argv.slice(3).map(Number)
                                             : [1, os.availableParallelism()];
const moments = [
    { name: 'Scene 1', seconds: 10 },
    { name: 'Scene 2', seconds: 30 },
    { name: 'Scene 3', seconds: 44 },
    { name: 'Scene 4', seconds: 54 },
    { name: 'Scene 5', seconds: 67.5 },
    { name: 'Scene 6 (credits)', seconds: 80.5 },
];
// The first line holds the start-up and the shaders' first compile: it is left out.
const fpsLines = 3;

// Milliseconds a frame from "FPS: N" lines, the first left out.
function frameMs(lines) {
    const counts = lines.slice(1).map((line) => Number(line.slice('FPS: '.length)));
    return 1000 / (counts.reduce((a, b) => a + b) / counts.length);
}

function nativeRun(seconds, environment) {
    return new Promise((resolve, reject) => {
        const program = spawn(kaleidorBinary, ['--windowed', '--steady', '--from', String(seconds),
                                               '--assets', path.join(sourceDir, 'assets')],
                              { env: environment, stdio: ['ignore', 'pipe', 'inherit'] });
        const lines = [];
        readline.createInterface({ input: program.stdout }).on('line', (line) => {
            if (!line.startsWith('FPS: ') || lines.length >= fpsLines)
                return;
            lines.push(line);
            if (lines.length === fpsLines)
                program.kill('SIGTERM');
        });
        program.on('exit', () => {
            if (lines.length === fpsLines)
                resolve(frameMs(lines));
            else
                reject(new Error(`kaleidor --from ${seconds} ended early`));
        });
    });
}

async function webRun(browser, url) {
    const { page, consoleLines } = await openPage(browser, url);
    try {
        if (await settled(page) !== 'start')
            throw new Error(`the page at ${url} did not come to its start screen`);
        await page.click('#start');
        // The click may come before the soundtrack is decoded: the music starts once it is.
        await page.waitForFunction(() => kaleidorPage.state === 'playing', { timeout: 60000 });
        await page.waitForFunction(
            (count) => kaleidorPage.state !== 'playing' || kaleidorPage.fpsLines >= count,
            { timeout: 120000, polling: 200 }, fpsLines).catch(() => {});
        const lines = consoleLines.filter((line) => line.startsWith('FPS: ')).slice(0, fpsLines);
        if (lines.length < fpsLines)
            throw new Error(`only ${lines.length} "FPS: " lines from ${url}`);
        return frameMs(lines);
    } finally {
        await page.close();
    }
}

async function firstFrame(browser, url) {
    const page = await browser.newPage();
    try {
        await page.setCacheEnabled(false);
        await page.goto(url, { waitUntil: 'load' });
        await page.waitForFunction(() => typeof kaleidorPage === 'object' &&
                                         kaleidorPage.firstFramePaintedMs !== null,
                               { timeout: patience });
        return page.evaluate(() => kaleidorPage.firstFramePaintedMs);
    } finally {
        await page.close();
    }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function downloadBytes() {
    return fs.readdirSync(siteDir).map((name) => {
        const bytes = fs.readFileSync(path.join(siteDir, name));
        return { name, bytes: bytes.length, gzipped: zlib.gzipSync(bytes, { level: 9 }).length };
    });
}

const browserNames = Object.keys(browserTitles);

// One thread count: every moment on every side, in turn, then each browser's page loads.
async function measureAt(threads, site, zip) {
    const environment = { ...process.env, LP_NUM_THREADS: String(threads), ALSOFT_DRIVERS: 'null' };
    const browsers = {};
    try {
        // Animation frames at the page's own pace, not the headless 60 Hz, as the native window
        // runs.
        for (const name of browserNames)
            browsers[name] = await launchBrowser({ name, unthrottled: true, environment });
        const sides = ['native', ...browserNames];
        const times = moments.map(() => Object.fromEntries(sides.map((side) => [side, []])));
        const measure = (side, seconds) => side === 'native'
            ? nativeRun(seconds, environment)
            : webRun(browsers[side].browser, site.address + `?from=${seconds}`);
        for (let repetition = 0; repetition < repetitions; repetition++) {
            for (const [i, moment] of moments.entries()) {
                // Each side goes first in turn, so none always meets a warmer machine.
                const shift = (repetition + i) % sides.length;
                const order = [...sides.slice(shift), ...sides.slice(0, shift)];
                for (const side of order)
                    times[i][side].push(await measure(side, moment.seconds));
                process.stderr.write(`LP_NUM_THREADS=${threads} ${moment.name}: ` + sides.map(
                    (side) => `${side} ${times[i][side].at(-1).toFixed(1)} ms`).join(', ') + '\n');
            }
        }
        const loads = {};
        // Served and from the file system, each load of one in turn with the other's.
        const addresses = {
            plain: site.address,
            frozen: site.address + '?t=54',
            plainFile: zip.url(),
            frozenFile: zip.url('?t=54'),
        };
        for (const name of browserNames) {
            const times = Object.fromEntries(Object.keys(addresses).map((kind) => [kind, []]));
            for (let load = 0; load < 5; load++) {
                for (const [kind, address] of Object.entries(addresses))
                    times[kind].push(await firstFrame(browsers[name].browser, address));
            }
            loads[name] = Object.fromEntries(
                Object.entries(times).map(([kind, values]) => [kind, median(values)]));
        }
        return {
            frames: times.map((sideTimes) => Object.fromEntries(
                sides.map((side) => [side, median(sideTimes[side])]))),
            loads,
        };
    } finally {
        for (const browser of Object.values(browsers))
            await browser.close();
    }
}

const site = await startSite();
const zip = await unpackWebZip();
try {
    const results = [];
    for (const threads of threadCounts)
        results.push(await measureAt(threads, site, zip));
    const columns = threadCounts.map((threads) => `LP_NUM_THREADS=${threads}`);
    const row = (name, cells) => console.log(`| ${name} | ${cells.join(' | ')} |`);
    const header = (name) => {
        row(name, columns);
        console.log(`|---|${columns.map(() => '---:').join('|')}|`);
    };

    console.log(`Date: ${new Date().toISOString().slice(0, 16).replace('T', ' ')}; cores: ` +
                `${os.availableParallelism()}; ${repetitions} repetitions, medians\n`);
    header('Measurement');
    for (const [i, moment] of moments.entries()) {
        const at = `${moment.name} at ${moment.seconds} s`;
        row(`${at}: native window`, results.map((r) => `${r.frames[i].native.toFixed(1)} ms`));
        for (const name of browserNames) {
            const title = browserTitles[name];
            row(`${at}: page in ${title}`,
                results.map((r) => `${r.frames[i][name].toFixed(1)} ms`));
            row(`${at}: ${title} / native (goal ≤ 1.25)`,
                results.map((r) => (r.frames[i][name] / r.frames[i].native).toFixed(2)));
        }
    }
    for (const name of browserNames) {
        const title = browserTitles[name];
        row(`${title}: page load to first frame on screen, start screen (goal ≤ 1.5 s)`,
            results.map((r) => `${r.loads[name].plain.toFixed(0)} ms`));
        row(`${title}: page load to first frame on screen, ?t=54 (the costliest frame)`,
            results.map((r) => `${r.loads[name].frozen.toFixed(0)} ms`));
        row(`${title}: the web zip as a file, load to first frame, start screen`,
            results.map((r) => `${r.loads[name].plainFile.toFixed(0)} ms`));
        row(`${title}: the web zip as a file, load to first frame, ?t=54`,
            results.map((r) => `${r.loads[name].frozenFile.toFixed(0)} ms`));
        row(`${title}: the web zip as a file / served, start screen`,
            results.map((r) => (r.loads[name].plainFile / r.loads[name].plain).toFixed(2)));
    }

    const files = downloadBytes().sort((a, b) => b.gzipped - a.gzipped);
    console.log('\n| Download (goal ≤ 1.5 MB gzipped) | bytes | gzipped |');
    console.log('|---|---:|---:|');
    for (const file of files)
        console.log(`| ${file.name} | ${file.bytes} | ${file.gzipped} |`);
    console.log(`| all of it | ${files.reduce((sum, file) => sum + file.bytes, 0)} | ` +
                `${files.reduce((sum, file) => sum + file.gzipped, 0)} |`);
    console.log(`| the web zip, ${path.basename(webZip)} | ${fs.statSync(webZip).size} | |`);
} finally {
    zip.remove();
    await site.stop();
}

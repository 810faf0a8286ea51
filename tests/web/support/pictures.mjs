// Pictures of the demo to compare: the page's canvas as the browser shows it, the real
// program's capture of the same display frame, and the measures that compare them.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { browserName, patience } from './browser.mjs';
import { sourceDir } from './site.mjs';

const run = promisify(execFile);

export const kaleidorBinary =
    process.env.KALEIDOR_BINARY ?? path.join(sourceDir, 'build/default/kaleidor');

const fieldsChecksumTool = process.env.KALEIDOR_FIELDS_CHECKSUM ??
    path.join(sourceDir, 'build/default/tests/fieldsChecksum');

// The checksum of the three fields the real program builds on this machine.
export async function nativeFieldsChecksum() {
    const { stdout } = await run(fieldsChecksumTool);
    return stdout.trim();
}

// Where a failing picture test leaves its PNGs for a person to look at, a folder per browser.
export const outputDir = path.join(process.env.KALEIDOR_TEST_OUTPUT_DIR ??
                                   path.join(sourceDir, 'build/default/test-output'), 'web',
                                   browserName);

export function scratchDir() {
    return fs.mkdtempSync(path.join(os.tmpdir(), 'kaleidor-web-test-'));
}

// The real program's frame at this moment, from a lossless capture of that one display frame,
// as a PNG in `directory`.
export async function nativeFrame(seconds, directory) {
    const video = path.join(directory, `native-${seconds}.mkv`);
    const picture = path.join(directory, `native-${seconds}.png`);
    // Half a frame's span holds exactly the display frame the moment starts.
    const range = ['--from', String(seconds), '--to', String(seconds + 0.5 / 60)];
    await run(kaleidorBinary, ['--capture', video, '--lossless', '--quiet', ...range, '--assets',
                               path.join(sourceDir, 'assets')],
              { env: { ...process.env, ALSOFT_DRIVERS: 'null' } });
    await run('ffmpeg', ['-loglevel', 'error', '-y', '-i', video, '-frames:v', '1', picture]);
    return picture;
}

// Where two pictures differ, as a PNG for a person to look at: black where they agree.
export async function writeDifference(a, b, file) {
    await run('ffmpeg', ['-loglevel', 'error', '-y', '-i', a, '-i', b, '-filter_complex',
                         '[0][1]blend=all_mode=difference,format=rgb24', '-frames:v', '1', file]);
}

// Share of the pixels of two pictures of one size that differ in any channel.
export function differingShare(a, b) {
    if (a.length !== b.length)
        throw new Error(`pictures of ${a.length} and ${b.length} bytes`);
    let differing = 0;
    for (let i = 0; i < a.length; i += 3)
        if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2])
            differing++;
    return differing / (a.length / 3);
}

// Mean absolute difference of two pictures of one size, over every channel of every pixel.
export function meanDifference(a, b) {
    if (a.length !== b.length)
        throw new Error(`pictures of ${a.length} and ${b.length} bytes`);
    let sum = 0;
    for (let i = 0; i < a.length; i++)
        sum += Math.abs(a[i] - b[i]);
    return sum / a.length;
}

// The page's canvas as the browser shows it, at a frozen moment, as a PNG file.
export async function webFrame(browser, url, file) {
    const page = await browser.newPage();
    try {
        await page.goto(url, { waitUntil: 'load' });
        await page.waitForFunction(() => typeof kaleidorPage === 'object' &&
                                         kaleidorPage.state !== 'loading', { timeout: patience });
        const state = await page.evaluate(() => kaleidorPage.state);
        if (state !== 'frozen')
            throw new Error(`the page at ${url} is ${state}, not frozen`);
        await page.screenshot({ path: file });
        return file;
    } finally {
        await page.close();
    }
}

// The full picture as packed RGB, to compare pixel for pixel.
export async function rawPixels(picture) {
    const { stdout } = await run('ffmpeg', [
        '-loglevel', 'error', '-i', picture, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                                 { encoding: 'buffer', maxBuffer: 1 << 26 });
    return stdout;
}

// The smallest box holding every pixel brighter than 40 levels in some channel.
export function litBox(rgb, width) {
    const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
    for (let i = 0; i < rgb.length; i += 3) {
        if (Math.max(rgb[i], rgb[i + 1], rgb[i + 2]) <= 40)
            continue;
        const pixel = i / 3;
        const x = pixel % width;
        const y = Math.floor(pixel / width);
        box.left = Math.min(box.left, x);
        box.right = Math.max(box.right, x + 1);
        box.top = Math.min(box.top, y);
        box.bottom = Math.max(box.bottom, y + 1);
    }
    return { ...box, width: box.right - box.left, height: box.bottom - box.top };
}

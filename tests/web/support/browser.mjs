// The browsers the page is tested in, each headless on Mesa's llvmpipe with a fresh profile each
// time: Debian's Chromium through ANGLE, and Debian's Firefox ESR over WebDriver BiDi on an X
// server of its own. The tests run once per browser; KALEIDOR_BROWSER names the one to use.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { endingWithThisProcess, startPulseAudio, startXvfb } from './servers.mjs';

// How long to wait for a page to come to a state: long, as a loaded machine may be slow, and
// only a fault makes it run out.
export const patience = 120000;

export const viewport = { width: 1280, height: 720, deviceScaleFactor: 1 };

// The browser's name as the tests and the benchmark print it.
export const browserTitles = { chromium: 'Chromium', firefox: 'Firefox' };

export const browserName = process.env.KALEIDOR_BROWSER ?? 'chromium';
if (!(browserName in browserTitles))
    throw new Error(`KALEIDOR_BROWSER is "${browserName}", not one of ` +
                    Object.keys(browserTitles).join(', '));

// unthrottled: animation frames at the page's own pace rather than the display's 60 Hz.
const launchers = {
    async chromium({ unthrottled, environment, scratch }) {
        const args = [
            '--use-gl=angle', '--use-angle=gl-egl', '--ignore-gpu-blocklist',
            '--disable-background-networking', '--disable-component-update', '--disable-sync',
            '--no-first-run', '--autoplay-policy=no-user-gesture-required',
            `--user-data-dir=${path.join(scratch, 'profile')}`,
            `--window-size=${viewport.width},${viewport.height}`,
        ];
        if (unthrottled)
            args.push('--disable-frame-rate-limit', '--disable-gpu-vsync');
        // Chromium refuses its sandbox to root.
        if (process.getuid() === 0)
            args.push('--no-sandbox');
        const browser = await puppeteer.launch({
            executablePath: '/usr/bin/chromium',
            headless: true,
            // Talking over a pipe, Chromium ends when this process does, however it ends.
            pipe: true,
            args,
            env: environment,
            defaultViewport: viewport,
            protocolTimeout: patience,
        });
        return { browser, async stop() {} };
    },
    async firefox({ unthrottled, environment, scratch }) {
        const servers = [];
        const stop = async () => {
            for (const server of servers.reverse())
                await server.stop();
        };
        try {
            const xvfb = await startXvfb();
            servers.push(xvfb);
            const pulse = await startPulseAudio(path.join(scratch, 'pulse'));
            servers.push(pulse);
            const browser = await puppeteer.launch({
                browser: 'firefox',
                executablePath: firefoxLauncher(scratch),
                headless: true,
                userDataDir: path.join(scratch, 'profile'),
                extraPrefsFirefox: {
                    // puppeteer's profile lets a page opened from a file read the files
                    // beside it; a user's Firefox keeps each file an origin of its own.
                    'security.fileuri.strict_origin_policy': true,
                    // 0 is Firefox's "as soon as possible": a frame whenever the last is done.
                    ...(unthrottled ? { 'layout.frame_rate': 0 } : {}),
                },
                env: { ...environment, DISPLAY: xvfb.display, PULSE_SERVER: pulse.address },
                defaultViewport: viewport,
                protocolTimeout: patience,
            });
            return { browser, stop };
        } catch (error) {
            await stop();
            throw error;
        }
    },
};

// Firefox talks over a socket, not a pipe: it is started by a script that has it end should
// this process die before it closes the browser.
function firefoxLauncher(scratch) {
    const launcher = path.join(scratch, 'firefox');
    const [command, args] = endingWithThisProcess(firefoxProgram(), []);
    const words = [command, ...args].map((word) => `'${word}'`).join(' ');
    fs.writeFileSync(launcher, `#!/bin/sh\nexec ${words} "$@"\n`, { mode: 0o755 });
    return launcher;
}

// Debian's firefox-esr, found on the PATH; KALEIDOR_FIREFOX names another.
function firefoxProgram() {
    if (process.env.KALEIDOR_FIREFOX)
        return process.env.KALEIDOR_FIREFOX;
    for (const directory of (process.env.PATH ?? '').split(path.delimiter)) {
        const program = path.join(directory, 'firefox-esr');
        if (directory && fs.existsSync(program))
            return program;
    }
    throw new Error('no firefox-esr on the PATH (Debian\'s package firefox-esr)');
}

// environment replaces the process's own.
export async function launchBrowser({ name = browserName, unthrottled = false,
                                      environment = process.env } = {}) {
    // The profile and the browser's servers' files, removed with the browser.
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `kaleidor-${name}-`));
    fs.mkdirSync(path.join(scratch, 'profile'));
    const removeScratch = () => fs.rmSync(scratch, { recursive: true, force: true });
    let launched;
    try {
        launched = await launchers[name]({ unthrottled, environment, scratch });
    } catch (error) {
        removeScratch();
        throw error;
    }
    return {
        name,
        browser: launched.browser,
        async close() {
            try {
                await launched.browser.close();
            } finally {
                await launched.stop();
                removeScratch();
            }
        },
    };
}

// A page whose console lines are kept, errors apart, from before it loads.
export async function openPage(browser, url) {
    const page = await browser.newPage();
    const consoleLines = [];
    const consoleErrors = [];
    page.on('console', (message) => {
        consoleLines.push(message.text());
        if (message.type() === 'error')
            consoleErrors.push(message.text());
    });
    page.on('pageerror', (error) => consoleErrors.push(String(error)));
    await page.goto(url, { waitUntil: 'load' });
    return { page, consoleLines, consoleErrors };
}

// Waits until the page has left its loading state, and returns the state it reached.
export async function settled(page) {
    await page.waitForFunction(
        () => typeof kaleidorPage === 'object' && kaleidorPage.state !== 'loading',
        { timeout: patience });
    return page.evaluate(() => kaleidorPage.state);
}

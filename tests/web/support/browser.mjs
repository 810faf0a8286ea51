// Debian's Chromium, headless, on Mesa's llvmpipe through ANGLE, with a fresh profile each time.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// How long to wait for a page to come to a state: long, as a loaded machine may be slow, and
// only a fault makes it run out.
export const patience = 120000;

export const viewport = { width: 1280, height: 720, deviceScaleFactor: 1 };

// extraArguments go to Chromium as they are; environment replaces the process's own.
export async function launchBrowser({ extraArguments = [], environment = process.env } = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kaleidor-chromium-'));
    const args = [
        '--use-gl=angle', '--use-angle=gl-egl', '--ignore-gpu-blocklist',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--no-first-run', '--autoplay-policy=no-user-gesture-required',
        `--user-data-dir=${profile}`, `--window-size=${viewport.width},${viewport.height}`,
        ...extraArguments,
    ];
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
        protocolTimeout: 120000,
    });
    return {
        browser,
        async close() {
            await browser.close();
            fs.rmSync(profile, { recursive: true, force: true });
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

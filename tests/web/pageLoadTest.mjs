// The page as a visitor meets it: it loads cleanly on WebGL2 with 4 samples, shows its start
// screen, and a click starts the music, whose clock then drives the demo; served, and from the
// file system as a party runs the web zip.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openPage, patience, settled } from './support/browser.mjs';
import { browserSession, ways } from './support/session.mjs';

const session = browserSession();

function readClocks(page) {
    // One reading of both clocks at the same moment: the demo's is the music's, from the start.
    return page.evaluate(() => ({
        music: kaleidorPage.musicSeconds(),
        clock: kaleidorPage.clockSeconds(),
        framesDrawn: kaleidorPage.framesDrawn,
        lastFrame: kaleidorPage.lastFrame,
    }));
}

for (const { way, url } of ways(session)) {
    test(`the page ${way} loads, starts on a click and then runs on the music clock`, async (t) => {
        const { page, consoleLines, consoleErrors } = await openPage(session.browser, url());
        // A page left playing would take the machine's time from the next.
        t.after(() => page.close());
        assert.equal(await settled(page), 'start');

        await t.test('no console error while it loads', () => {
            assert.deepEqual(consoleErrors, []);
        });

        await t.test('the context is WebGL2 with 4 samples', async () => {
            const context = await page.evaluate(() => {
                const gl = document.getElementById('canvas').getContext('webgl2');
                return gl && {
                    samples: gl.getParameter(gl.SAMPLES),
                    alpha: gl.getContextAttributes().alpha,
                };
            });
            assert.deepEqual(context, { samples: 4, alpha: false });
        });

        await t.test('the start screen shows the title and "click to start"', async () => {
            const screen = await page.$eval('#start', (start) => ({
                visible: !start.hidden && start.getBoundingClientRect().height > 0,
                text: start.innerText.replace(/\s+/g, ' ').trim(),
            }));
            assert.deepEqual(screen, { visible: true, text: 'Kaleidor click to start' });
        });

        await t.test('after a click the music plays and the demo clock follows it', async () => {
            await page.click('#start');
            await page.waitForFunction(() => kaleidorPage.state === 'playing',
                                       { timeout: patience });
            const first = await readClocks(page);
            // Two frames drawn after the first reading: the loop runs on.
            await page.waitForFunction((frames) => kaleidorPage.framesDrawn >= frames + 2,
                                       { timeout: patience }, first.framesDrawn);
            await page.waitForFunction((music) => kaleidorPage.musicSeconds() > music,
                                       { timeout: patience }, first.music);
            const second = await readClocks(page);
            assert.ok(second.music > first.music, `the music stood at ${first.music} s`);
            assert.ok(second.clock > first.clock, `the demo clock stood at ${first.clock} s`);
            assert.ok(second.lastFrame >= first.lastFrame);
            assert.equal(await page.$eval('#start', (start) => start.hidden), true);
            assert.deepEqual(consoleErrors, []);
        });

        await t.test('"FPS: N" on the console once a second, on the page after R', async () => {
            await page.keyboard.press('r');
            await page.waitForFunction(
                () => /^FPS: \d+$/.test(document.getElementById('fps').textContent),
                { timeout: patience });
            assert.equal(await page.$eval('#fps', (readout) => readout.hidden), false);
            assert.ok(consoleLines.some((line) => /^FPS: \d+$/.test(line)),
                      consoleLines.join('\n'));
            await page.keyboard.press('r');
            assert.equal(await page.$eval('#fps', (readout) => readout.hidden), true);
        });
    });

    test(`the page ${way} ends on the credits with the music, then a click plays it again`,
         async (t) => {
        const { page, consoleErrors } = await openPage(session.browser, url('?from=85'));
        t.after(() => page.close());
        assert.equal(await settled(page), 'start');
        await page.click('#start');
        await page.waitForFunction(() => kaleidorPage.state === 'ended', { timeout: patience });
        const end = await page.evaluate(() => ({
            lastFrame: kaleidorPage.lastFrame,
            hint: document.getElementById('startHint').textContent,
            shown: !document.getElementById('start').hidden,
        }));
        // The last frame drawn lies in the credits, the scene from 75 s on.
        assert.ok(end.lastFrame >= 75 * 60, `the last frame drawn was ${end.lastFrame}`);
        assert.deepEqual({ hint: end.hint, shown: end.shown },
                         { hint: 'click to play again', shown: true });

        await page.click('#start');
        const startedOver = () => kaleidorPage.state === 'playing' && kaleidorPage.lastFrame >= 0 &&
                                  kaleidorPage.lastFrame < 75 * 60;
        await page.waitForFunction(startedOver, { timeout: patience });
        assert.ok(await page.evaluate(() => kaleidorPage.clockSeconds() < 60),
                  'the run did not start over');
        assert.deepEqual(consoleErrors, []);
    });
}

// The canvas fills the window at the device's pixel ratio, and the projection follows the
// canvas's aspect: the credits keep their shape in a window of any proportions.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { openPage, patience, settled, viewport } from './support/browser.mjs';
import * as pictures from './support/pictures.mjs';
import { browserSession } from './support/session.mjs';

const session = browserSession();
const scratch = pictures.scratchDir();
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

const windows = [
    { what: 'a square window', width: 720, height: 720, deviceScaleFactor: 1 },
    { what: 'a tall window', width: 600, height: 900, deviceScaleFactor: 1 },
    {
        what: 'a 4:3 window on a display of pixel ratio 2',
        width: 640,
        height: 480,
        deviceScaleFactor: 2,
    },
];

test('the credits keep their shape whatever the window', async (t) => {
    const { page, consoleErrors } = await openPage(session.browser, session.url('?t=80'));
    assert.equal(await settled(page), 'frozen');
    const shape = async (name) => {
        const canvas = await page.$eval('#canvas', (c) => ({ width: c.width, height: c.height }));
        const file = path.join(scratch, `${name}.png`);
        await page.screenshot({ path: file });
        const box = pictures.litBox(await pictures.rawPixels(file), canvas.width);
        return { canvas, box, proportion: box.width / box.height };
    };
    const wide = await shape('wide');
    assert.deepEqual(wide.canvas, { width: viewport.width, height: viewport.height });

    for (const window of windows) {
        await t.test(window.what, async () => {
            const drawn = await page.evaluate(() => kaleidorPage.framesDrawn);
            await page.setViewport(window);
            // The frozen frame is drawn again once the canvas has its new size.
            await page.waitForFunction((before) => kaleidorPage.framesDrawn > before,
                                       { timeout: patience }, drawn);
            const size = `${window.width}x${window.height}@${window.deviceScaleFactor}`;
            const resized = await shape(size);
            assert.deepEqual(resized.canvas, {
                width: window.width * window.deviceScaleFactor,
                height: window.height * window.deviceScaleFactor,
            });
            assert.ok(Math.abs(resized.proportion / wide.proportion - 1) < 0.03,
                      `the credits were ${wide.box.width} x ${wide.box.height} at 1280 x 720, ` +
                      `${resized.box.width} x ${resized.box.height} now`);
        });
    }
    await page.setViewport(viewport);
    assert.deepEqual(consoleErrors, []);
});

test('F and a double click toggle full screen, and Escape leaves it', async () => {
    const { page, consoleErrors } = await openPage(session.browser, session.url('?t=80'));
    assert.equal(await settled(page), 'frozen');
    const fullScreen = (wanted) =>
        page.waitForFunction((on) => (document.fullscreenElement !== null) === on,
                             { timeout: patience }, wanted);
    await page.keyboard.press('f');
    await fullScreen(true);
    await page.keyboard.press('Escape');
    await fullScreen(false);
    // Two clicks in a row, as a person double-clicks: `count`, which both protocols take.
    await page.mouse.click(300, 300, { count: 2 });
    await fullScreen(true);
    await page.keyboard.press('F');
    await fullScreen(false);
    assert.deepEqual(consoleErrors, []);
});

// The page's keys, as the desktop window's: a scene key seeks to the scene's start with the music
// from there, and Space holds the frame with its moment in the address, which brings back that
// very picture; '.' steps the held frame on by one. Served, and from the file system, where the
// address held is the file's own with its ?t=.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { openPage, patience, settled } from './support/browser.mjs';
import * as pictures from './support/pictures.mjs';
import { browserSession, ways } from './support/session.mjs';

const session = browserSession();
const scratch = pictures.scratchDir();
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// What ?t= names a display frame by: the page's own rule, restated.
const momentOfFrame = (frame) => Math.floor((frame * 1000) / 60) / 1000;

for (const { way, url } of ways(session)) {
    test(`the page ${way}: 5 seeks to the cube orbit with the music; ` +
         'Space holds what its ?t= shows', async (t) => {
        const { page, consoleErrors } = await openPage(session.browser, url());
        // A page left playing would take the machine's time from the next.
        t.after(() => page.close());
        assert.equal(await settled(page), 'start');
        await page.click('#start');
        await page.waitForFunction(() => kaleidorPage.state === 'playing', { timeout: patience });

        const pressedAt = await page.evaluate(() => performance.now());
        await page.keyboard.press('5');
        await page.waitForFunction(() => kaleidorPage.lastFrame >= 3600, { timeout: patience });
        const seek = await page.evaluate((pressed) => ({
            musicFrom: kaleidorPage.startOffset,
            clock: kaleidorPage.clockSeconds(),
            sincePress: (performance.now() - pressed) / 1000,
        }), pressedAt);
        assert.equal(seek.musicFrom, 60);
        assert.ok(seek.clock >= 60 && seek.clock <= 60 + seek.sincePress,
                  `the clock stood at ${seek.clock} s, ${seek.sincePress} s after the key`);

        await page.keyboard.press(' ');
        assert.equal(await page.evaluate(() => kaleidorPage.state), 'paused');
        const held = await page.evaluate(() => kaleidorPage.pausedFrame);
        assert.ok(held >= 3600, `held frame ${held}`);
        // Two more animation frames of the browser draw nothing new.
        const lastFrame = () => page.evaluate(() => kaleidorPage.lastFrame);
        await page.evaluate(() => new Promise((done) =>
            requestAnimationFrame(() => requestAnimationFrame(done))));
        assert.equal(await lastFrame(), held);
        assert.equal(await page.evaluate(() => location.search), `?t=${momentOfFrame(held)}`);

        await page.keyboard.press('.');
        assert.equal(await lastFrame(), held + 1);
        const address = await page.evaluate(() => location.href);
        assert.equal(new URL(address).search, `?t=${momentOfFrame(held + 1)}`);

        // The address, opened afresh, shows the picture held.
        const name = way.replaceAll(' ', '-');
        const heldPicture = path.join(scratch, `held-${name}.png`);
        await page.screenshot({ path: heldPicture });
        const shared = await pictures.webFrame(session.browser, address,
                                               path.join(scratch, `shared-${name}.png`));
        const [a, b] = await Promise.all([pictures.rawPixels(heldPicture),
                                          pictures.rawPixels(shared)]);
        assert.ok(a.equals(b), 'the address shows another picture than the one held');
        assert.deepEqual(consoleErrors, []);
    });
}

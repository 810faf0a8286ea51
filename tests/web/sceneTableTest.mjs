// Each scene as it should look: the page's frozen frame at ?t= against the real program's
// capture of the same display frame. The browser's rand() places the sprites elsewhere than the
// C library's, and the rasterisers differ, so the two are compared blurred: how much of the
// picture is lit, its colour balance and brightness, and the mean difference of the pictures
// scaled down 32 times. A wrong camera, scene or tint moves these far beyond the bounds.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { openPage, settled } from './support/browser.mjs';
import * as pictures from './support/pictures.mjs';
import { browserSession } from './support/session.mjs';

const session = browserSession();
const scratch = pictures.scratchDir();
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

const moments = [
    { scene: 1, seconds: 10, what: 'the camera spirals through the ball, which fills the left' },
    { scene: 2, seconds: 30, what: 'the camera swings around inside the Gaussian cloud' },
    { scene: 3, seconds: 44, what: 'the camera drifts along x through the cloud' },
    { scene: 4, seconds: 50, what: 'the camera flies along z into the cloud' },
    { scene: 5, seconds: 67, what: 'the camera orbits the cube' },
    { scene: 6, seconds: 80, what: 'the credits' },
];

const bounds = {
    litShare: 0.03,        // of the picture, 16 times smaller
    colourBalance: 0.01,   // each channel's part of the mean colour
    brightness: 0.08,      // relative, of the mean over the channels
    meanDifference: 6,     // levels of 255, pictures 32 times smaller
};

test('the page draws the three fields the program draws, to the last bit', async () => {
    const native = await pictures.nativeFieldsChecksum();
    const { page } = await openPage(session.browser, session.url('?t=0'));
    try {
        assert.equal(await settled(page), 'frozen');
        const web = await page.evaluate(() => {
            Module._kaleidorFieldsChecksum();
            return kaleidorPage.fieldsChecksum;
        });
        assert.match(native, /^[0-9a-f]{16}$/);
        assert.equal(web, native);
    } finally {
        await page.close();
    }
});

function measure(web, native) {
    const mean = (rgb) => pictures.channelMeans(rgb).reduce((a, b) => a + b) / 3;
    const webBalance = pictures.colourBalance(web.small);
    const nativeBalance = pictures.colourBalance(native.small);
    return {
        litShare: Math.abs(pictures.litShare(web.small) - pictures.litShare(native.small)),
        colourBalance: Math.max(...webBalance.map((part, i) => Math.abs(part - nativeBalance[i]))),
        brightness:
            Math.abs(mean(web.small) - mean(native.small)) / Math.max(mean(native.small), 1),
        meanDifference: pictures.meanDifference(web.smaller, native.smaller),
    };
}

async function blurredForms(picture) {
    return {
        small: await pictures.blurred(picture, 16),
        smaller: await pictures.blurred(picture, 32),
    };
}

for (const { scene, seconds, what } of moments) {
    test(`scene ${scene} at ${seconds} s, ${what}: the page's frame is the program's`, async () => {
        const url = session.url(`?t=${seconds}`);
        // One page at a time: a page behind another draws no frames to take.
        const capture = pictures.nativeFrame(seconds, scratch);
        const webFrame = (name) =>
            pictures.webFrame(session.browser, url, path.join(scratch, name));
        const web = await webFrame(`web-${seconds}.png`);
        const webAgain = await webFrame(`web-again-${seconds}.png`);
        const native = await capture;
        const keep = () => {
            fs.mkdirSync(pictures.outputDir, { recursive: true });
            for (const file of [web, native])
                fs.copyFileSync(file, path.join(pictures.outputDir, path.basename(file)));
        };

        const [first, second] =
            await Promise.all([pictures.rawPixels(web), pictures.rawPixels(webAgain)]);
        if (!first.equals(second))
            keep();
        assert.ok(first.equals(second), 'two loads at the same moment differ');

        const measures = measure(await blurredForms(web), await blurredForms(native));
        const beyond = Object.keys(bounds).filter((name) => !(measures[name] <= bounds[name]));
        if (beyond.length > 0)
            keep();
        assert.deepEqual(beyond, [], `beyond the bounds ${JSON.stringify(bounds)}: ` +
                                         `${JSON.stringify(measures)}; pictures in ` +
                                         pictures.outputDir);
    });
}

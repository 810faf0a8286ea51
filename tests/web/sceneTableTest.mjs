// Each scene as it should look: the page's frozen frame at ?t= against the real program's
// lossless capture of the same display frame, pixel by pixel, in each browser. Both draw the same
// sprites (the fields' checksums below are equal) on the same llvmpipe, Chromium through ANGLE,
// Firefox on Mesa's GL directly. What still differs lies at the sprites' edges, from the 4-sample
// framebuffer the browser draws the page into: with multisampling off on both sides, scenes 1 to
// 4 and the credits differ in Chromium in under 0.6 % of their pixels, by 3 levels at most but
// for a dozen depth ties. The cube differs most, as its sprites lie in the six planes of its
// faces, where depth ties go the other way. Firefox's frames come a little closer to the
// program's than Chromium's in every scene, most in the credits and the drift along x (under
// half Chromium's differing pixels), but for the cube by no more than a few hundredths. The
// compositor adds nothing: the page's screenshot equals its drawing buffer. Each bound is what
// this machine measures; a field moved by one sprite's width goes at least twice beyond them.
// The web zip's page, opened from the file system, is held to the same bounds against the same
// capture.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { browserName, openPage, settled } from './support/browser.mjs';
import * as pictures from './support/pictures.mjs';
import { browserSession, ways } from './support/session.mjs';

const session = browserSession();
const scratch = pictures.scratchDir();
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// Per scene and browser, what the page and the program were measured to differ by: the share of
// pixels that differ at all, and the mean difference over every channel of every pixel, in levels
// of 255.
const moments = [
    { scene: 1, seconds: 10, what: 'the camera spirals through the ball, which fills the left',
      bounds: { chromium: { differing: 0.0205, meanDifference: 0.23 },
                firefox: { differing: 0.0190, meanDifference: 0.23 } } },
    { scene: 2, seconds: 30, what: 'the camera swings around inside the Gaussian cloud',
      bounds: { chromium: { differing: 0.0195, meanDifference: 0.19 },
                firefox: { differing: 0.0150, meanDifference: 0.19 } } },
    { scene: 3, seconds: 44, what: 'the camera drifts along x through the cloud',
      bounds: { chromium: { differing: 0.0027, meanDifference: 0.0045 },
                firefox: { differing: 0.0010, meanDifference: 0.0035 } } },
    { scene: 4, seconds: 50, what: 'the camera flies along z into the cloud',
      bounds: { chromium: { differing: 0.095, meanDifference: 1.12 },
                firefox: { differing: 0.091, meanDifference: 1.12 } } },
    { scene: 5, seconds: 67, what: 'the camera orbits the cube',
      bounds: { chromium: { differing: 0.204, meanDifference: 2.32 },
                firefox: { differing: 0.200, meanDifference: 2.32 } } },
    { scene: 6, seconds: 80, what: 'the credits',
      bounds: { chromium: { differing: 0.0046, meanDifference: 0.0036 },
                firefox: { differing: 0.0008, meanDifference: 0.0021 } } },
];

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

for (const { scene, seconds, what, bounds: { [browserName]: bounds } } of moments) {
    test(`scene ${scene} at ${seconds} s, ${what}: the page's frame is the program's`,
         async (t) => {
        const capture = pictures.nativeFrame(seconds, scratch);
        for (const [index, { way, url }] of ways(session).entries()) {
            await t.test(`the page ${way}`, async () => {
                const name = way.replaceAll(' ', '-');
                // One page at a time: a page behind another draws no frames to take.
                const webFrame = (file) => pictures.webFrame(session.browser, url(`?t=${seconds}`),
                                                             path.join(scratch, file));
                const web = await webFrame(`web-${name}-${seconds}.png`);
                // That two loads draw the same frame is the page's own: seen once, served.
                const webAgain = index === 0 ? await webFrame(`web-again-${seconds}.png`) : null;
                const native = await capture;
                const keep = async () => {
                    fs.mkdirSync(pictures.outputDir, { recursive: true });
                    for (const file of [web, native])
                        fs.copyFileSync(file, path.join(pictures.outputDir, path.basename(file)));
                    await pictures.writeDifference(web, native, path.join(
                        pictures.outputDir, `difference-${name}-${seconds}.png`));
                };

                const [first, nativePixels] = await Promise.all(
                    [pictures.rawPixels(web), pictures.rawPixels(native)]);
                if (webAgain) {
                    const second = await pictures.rawPixels(webAgain);
                    if (!first.equals(second))
                        await keep();
                    assert.ok(first.equals(second), 'two loads at the same moment differ');
                }

                const measures = {
                    differing: pictures.differingShare(first, nativePixels),
                    meanDifference: pictures.meanDifference(first, nativePixels),
                };
                const beyond =
                    Object.keys(bounds).filter((key) => !(measures[key] <= bounds[key]));
                if (beyond.length > 0)
                    await keep();
                assert.deepEqual(beyond, [], `beyond the bounds ${JSON.stringify(bounds)}: ` +
                                                 `${JSON.stringify(measures)}; pictures in ` +
                                                 pictures.outputDir);
            });
        }
    });
}

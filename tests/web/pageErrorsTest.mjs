// What goes wrong is said on the page itself, never left as a blank canvas: each case below
// breaks one thing on the way from the site to the browser and expects its line in the error
// box.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { patience, settled } from './support/browser.mjs';
import { browserSession } from './support/session.mjs';

const session = browserSession();

// Answers a request with the site's own file, changed by `change` (a function of its bytes).
function changed(change) {
    return async (request) => {
        const response = await fetch(request.url());
        const body = change(Buffer.from(await response.arrayBuffer()));
        return { status: 200, contentType: response.headers.get('content-type'), body };
    };
}

// The same number of bytes, so every offset of the package stays right.
function replaced(from, to) {
    assert.equal(from.length, to.length);
    return changed((bytes) => {
        const at = bytes.indexOf(from);
        assert.ok(at >= 0, `"${from}" is not in the file`);
        const after = bytes.subarray(at + from.length);
        return Buffer.concat([bytes.subarray(0, at), Buffer.from(to), after]);
    });
}

const notFound = async () => ({ status: 404, contentType: 'text/plain', body: 'Not found' });

const cases = [
    {
        what: 'a browser without WebGL2',
        beforeLoad: () => {
            const getContext = HTMLCanvasElement.prototype.getContext;
            HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
                return kind === 'webgl2' ? null : getContext.call(this, kind, ...rest);
            };
        },
        expected: /^This browser offers no WebGL2, which Kaleidor needs\.$/,
    },
    {
        what: 'the ball picture missing from the package',
        answers: { 'kaleidor.js': replaced('"/pallo1.png"', '"/pallo0.png"') },
        expected: /^Missing asset: pallo1\.png$/,
    },
    {
        what: 'the soundtrack missing from the site',
        answers: { 'velmorine.ogg': notFound },
        expected: /^Missing asset: velmorine\.ogg \(HTTP 404\)$/,
    },
    {
        what: 'the package of shaders and pictures missing from the site',
        answers: { 'kaleidor.data': notFound },
        expected: /kaleidor\.data/,
    },
    {
        what: 'a fragment shader that does not compile',
        answers: { 'kaleidor.data': replaced('discard;', 'discard!') },
        expected: /^A shader failed to build\.$/,
        // The compiler's own words come with it.
        details: /^Shader \d+/m,
    },
    {
        what: 'a moment that is not a number',
        query: '?t=soon',
        expected: /^\?t= takes a number of seconds, such as \?t=30, not "soon"\.$/,
    },
];

for (const { what, beforeLoad, answers = {}, query = '', expected, details } of cases) {
    test(`${what} is told on the page`, async () => {
        const page = await session.browser.newPage();
        try {
            if (beforeLoad)
                await page.evaluateOnNewDocument(beforeLoad);
            await page.setRequestInterception(true);
            page.on('request', async (request) => {
                const name = new URL(request.url()).pathname.slice(1);
                if (answers[name])
                    await request.respond(await answers[name](request));
                else
                    await request.continue();
            });
            await page.goto(session.url(query), { waitUntil: 'load' });
            // The soundtrack may fail after the start screen has come up: wait for the error.
            await page.waitForFunction(() => typeof kaleidorPage === 'object' &&
                                             kaleidorPage.state === 'failed', { timeout: patience })
                .catch(async () => assert.fail(`the page is ${await settled(page)}, not failed`));
            const shown = await page.$eval('#error', (box) => ({
                visible: !box.hidden && box.getBoundingClientRect().height > 0,
                text: box.querySelector('#errorText').textContent,
                details: box.querySelector('#errorDetails').textContent,
            }));
            assert.ok(shown.visible, 'the error box is hidden');
            assert.match(shown.text, expected);
            if (details)
                assert.match(shown.details, details);
            assert.equal(await page.$eval('#start', (start) => start.hidden), true);
        } finally {
            await page.close();
        }
    });
}

// What goes wrong is said on the page itself, never left as a blank canvas: each case below
// breaks one thing on the way from the site, or from the web zip's folder, to the browser and
// expects its line in the error box.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { browserName, patience } from './support/browser.mjs';
import { browserSession } from './support/session.mjs';
import { fileAddress } from './support/webZip.mjs';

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

// The error box as shown, once it shows: also when page.js, which fills it, is the file missing.
async function shownError(page) {
    const state = () => page.evaluate(
        () => (typeof kaleidorPage === 'object' ? kaleidorPage.state : 'without page.js'));
    await page.waitForFunction(() => !document.getElementById('error').hidden,
                               { timeout: patience })
        .catch(async () => assert.fail(`the page is ${await state()}, its error box hidden`));
    return page.$eval('#error', (box) => ({
        visible: box.getBoundingClientRect().height > 0,
        text: box.querySelector('#errorText').textContent,
        details: box.querySelector('#errorDetails').textContent,
        startHidden: document.getElementById('start').hidden,
    }));
}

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
            const shown = await shownError(page);
            assert.ok(shown.visible, 'the error box is hidden');
            assert.match(shown.text, expected);
            if (details)
                assert.match(shown.details, details);
            assert.equal(shown.startHidden, true);
        } finally {
            await page.close();
        }
    });
}

// The web zip's page from the file system with one of its files gone or broken, each case in a
// copy of the unpacked folder. Opened so, a browser tells the page no more of a script that
// fails than "Script error.": the page names the file itself.
const escaped = (text) => text.replace(/[.]/g, '\\.');
const fileCases = [
    ...['page.js', 'kaleidor.js', 'kaleidor.wasm.js', 'kaleidor.data.js', 'velmorine.ogg.js']
        .map((name) => ({
            what: `${name} missing from the web zip's folder`,
            change: (folder) => fs.rmSync(path.join(folder, name)),
            expected: new RegExp(`^Missing file: ${escaped(name)}, which belongs beside ` +
                                 'index\\.html$'),
        })),
    {
        what: "a script of the web zip's that throws as it runs",
        change: (folder) => fs.writeFileSync(path.join(folder, 'velmorine.ogg.js'),
                                             "throw new Error('no soundtrack here');\n"),
        // Firefox gives the page the error of a file beside it; Chromium keeps it to its console.
        expected: {
            chromium: new RegExp('^Kaleidor stopped on an error in one of its scripts, which the ' +
                                 'browser shows only in its console$'),
            firefox: /^Error: no soundtrack here$/,
        }[browserName],
    },
];

for (const { what, change, expected } of fileCases) {
    test(`${what} is told on the page`, async () => {
        const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kaleidor broken zip-'));
        const page = await session.browser.newPage();
        try {
            const folder = path.join(scratch, path.basename(session.zip.folder));
            fs.cpSync(session.zip.folder, folder, { recursive: true });
            change(folder);
            await page.goto(fileAddress(folder), { waitUntil: 'load' });
            const shown = await shownError(page);
            assert.ok(shown.visible, 'the error box is hidden');
            assert.match(shown.text, expected);
            assert.equal(shown.startHidden, true);
        } finally {
            await page.close();
            fs.rmSync(scratch, { recursive: true, force: true });
        }
    });
}

// One test file's browser, site and unpacked web zip: started before its tests, stopped after
// them. The page is opened two ways, each a row of `ways`: served over HTTP, and from the file
// system, as a party runs the web zip.
import { after, before } from 'node:test';

import { launchBrowser } from './browser.mjs';
import { startSite } from './site.mjs';
import { unpackWebZip } from './webZip.mjs';

export function browserSession() {
    const session = {};
    before(async () => {
        session.site = await startSite();
        session.zip = await unpackWebZip();
        session.launched = await launchBrowser();
        session.browser = session.launched.browser;
        session.name = session.launched.name;
        session.url = (query = '') => session.site.address + query;
        session.fileUrl = (query = '') => session.zip.url(query);
    });
    after(async () => {
        await session.launched?.close();
        await session.site?.stop();
        session.zip?.remove();
    });
    return session;
}

// The ways to open the page, for a table of tests: each names itself and gives the page's address
// with a query, once the session has started.
export function ways(session) {
    return [
        { way: 'served over HTTP', url: (query) => session.url(query) },
        { way: 'opened from a file', url: (query) => session.fileUrl(query) },
    ];
}

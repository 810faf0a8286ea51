// One test file's browser and site: started before its tests, stopped after them.
import { after, before } from 'node:test';

import { launchBrowser } from './browser.mjs';
import { startSite } from './site.mjs';

export function browserSession() {
    const session = {};
    before(async () => {
        session.site = await startSite();
        session.launched = await launchBrowser();
        session.browser = session.launched.browser;
        session.name = session.launched.name;
        session.url = (query = '') => session.site.address + query;
    });
    after(async () => {
        await session.launched?.close();
        await session.site?.stop();
    });
    return session;
}

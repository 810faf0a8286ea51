// The README's picture of the page: the tests' own browser at a moment of the cube orbit.
// Usage: node tests/web/pageScreenshot.mjs FILE   (scripts/make-web-screenshot.sh runs it)
import { launchBrowser, openPage, settled } from './support/browser.mjs';
import { startSite } from './support/site.mjs';

const file = process.argv[2];
if (!file) {
    console.error('Usage: node tests/web/pageScreenshot.mjs FILE');
    process.exit(2);
}
const site = await startSite();
const chromium = await launchBrowser();
try {
    const { page } = await openPage(chromium.browser, site.address + '?t=67');
    const state = await settled(page);
    if (state !== 'frozen')
        throw new Error(`the page is ${state}, not showing its frame`);
    await page.screenshot({ path: file });
    console.log(`Wrote ${file}`);
} finally {
    await chromium.close();
    await site.stop();
}

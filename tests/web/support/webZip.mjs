// The web zip (scripts/make-web-zip.sh) unpacked for one test file into a folder whose name holds
// a space, as a party's "Kaleidor entry" folder may, to be opened from the file system.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';

import { sourceDir } from './site.mjs';

const run = promisify(execFile);

function projectVersion() {
    const lists = fs.readFileSync(path.join(sourceDir, 'CMakeLists.txt'), 'utf8');
    return lists.match(/^project\(Kaleidor VERSION ([0-9.]+)/m)[1];
}

export const webZip = process.env.KALEIDOR_WEB_ZIP ??
    path.join(sourceDir, 'build/webzip', `kaleidor-${projectVersion()}-web.zip`);

// The address of a folder's index.html, opened from the file system, with a query.
export function fileAddress(folder, query = '') {
    return pathToFileURL(path.join(folder, 'index.html')).href + query;
}

// The folder holding index.html, and the address of its index.html with a query.
export async function unpackWebZip() {
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kaleidor web zip-'));
    try {
        await run('unzip', ['-q', webZip, '-d', scratch]);
        const [folder] = fs.readdirSync(scratch);
        const pageFolder = path.join(scratch, folder);
        if (!fs.existsSync(path.join(pageFolder, 'index.html')))
            throw new Error(`${webZip} holds no folder with an index.html`);
        return {
            folder: pageFolder,
            url: (query = '') => fileAddress(pageFolder, query),
            remove: () => fs.rmSync(scratch, { recursive: true, force: true }),
        };
    } catch (error) {
        fs.rmSync(scratch, { recursive: true, force: true });
        throw error;
    }
}

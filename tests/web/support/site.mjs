// The browser build served by scripts/serve-web.sh on a free port of 127.0.0.1, for one test
// file; stopped by its process id however the test ends.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const siteDir = path.join(sourceDir, 'build/web');

export async function startSite() {
    const server = spawn(path.join(sourceDir, 'scripts/serve-web.sh'), ['0'], {
        stdio: ['ignore', 'pipe', 'inherit'],
        detached: true,
    });
    const stop = () => {
        if (server.exitCode === null && server.signalCode === null)
            process.kill(-server.pid, 'SIGTERM');
    };
    process.once('exit', stop);
    const lines = readline.createInterface({ input: server.stdout });
    const [line] = await Promise.race([
        once(lines, 'line'),
        once(server, 'exit').then(([code]) => {
            throw new Error(`serve-web.sh ended with ${code} before it served`);
        }),
    ]);
    const address = line.match(/http:\/\/127\.0\.0\.1:\d+\//)?.[0];
    if (!address)
        throw new Error(`serve-web.sh said "${line}", not its address`);
    await answering(address);
    return {
        address,
        async stop() {
            stop();
            if (server.exitCode === null && server.signalCode === null)
                await once(server, 'exit');
        },
    };
}

// The address is printed once the socket listens; a bounded number of tries proves it answers.
async function answering(address) {
    let lastError;
    for (let attempt = 0; attempt < 50; attempt++) {
        try {
            const response = await fetch(address);
            if (response.ok)
                return;
            lastError = new Error(`HTTP ${response.status}`);
        } catch (error) {
            lastError = error;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`the site at ${address} does not answer: ${lastError}`);
}

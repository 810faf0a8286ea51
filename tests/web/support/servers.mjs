// The servers one browser of the tests needs besides the site, each its own, started before the
// browser and stopped by its process id when it closes, or when this process ends: headless
// Firefox has WebGL2 only on a 24-bit X display, and its Web Audio clock runs only with a sound
// output to play into.
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { promisify } from 'node:util';

const run = promisify(execFile);

// The command, ended by SIGTERM should this process die before it stops the command itself.
export function endingWithThisProcess(command, args) {
    return ['setpriv', ['--pdeathsig', 'TERM', '--', command, ...args]];
}

// debianPackage names what to install when the command is missing.
function startServer(command, args, debianPackage, options = {}) {
    const server = spawn(...endingWithThisProcess(command, args),
                         { stdio: ['ignore', 'pipe', 'ignore'], ...options });
    const running = () => server.exitCode === null && server.signalCode === null;
    const kill = () => {
        if (running())
            server.kill('SIGTERM');
    };
    process.once('exit', kill);
    const ended = new Promise((resolve, reject) => {
        server.once('error', (error) => reject(new Error(`${command} did not start: ${error}`)));
        // setpriv's own way to say that it found no such command.
        server.once('exit', (code, signal) => reject(new Error(code === 127
            ? `no ${command} on the PATH (Debian's package ${debianPackage})`
            : `${command} ended with ${code ?? signal} before it answered`)));
    });
    return {
        server,
        // Rejects once the server has ended, for racing against the wait for its answer.
        ended,
        async stop() {
            process.removeListener('exit', kill);
            ended.catch(() => {});
            if (running()) {
                const exited = once(server, 'exit');
                kill();
                await exited;
            }
        },
    };
}

// A virtual X server on a free display.
export async function startXvfb() {
    // -displayfd makes Xvfb pick a free display and print its number once it accepts clients,
    // so reading that number is the wait; -noreset keeps it up between clients.
    const xvfb = startServer('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x720x24',
                                      '-nolisten', 'tcp', '-noreset'], 'xvfb');
    try {
        const lines = readline.createInterface({ input: xvfb.server.stdout });
        const [line] = await Promise.race([once(lines, 'line'), xvfb.ended]);
        if (!/^\d+$/.test(line.trim()))
            throw new Error(`Xvfb said "${line}", not its display number`);
        return { display: `:${line.trim()}`, stop: xvfb.stop };
    } catch (error) {
        await xvfb.stop();
        throw error;
    }
}

// A PulseAudio server with one null sink, which plays in real time into nothing, talking on a
// socket in `directory` and reading no configuration of the machine's.
export async function startPulseAudio(directory) {
    for (const folder of ['home', 'runtime'])
        fs.mkdirSync(path.join(directory, folder), { recursive: true });
    const address = `unix:${path.join(directory, 'runtime', 'native')}`;
    const pulse = startServer('pulseaudio', [
        '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
        '-L', 'module-null-sink sink_name=kaleidor rate=48000',
        '-L', `module-native-protocol-unix auth-anonymous=1 socket=${address.slice(5)}`,
    ], 'pulseaudio', {
        env: { ...process.env, HOME: path.join(directory, 'home'),
               PULSE_RUNTIME_PATH: path.join(directory, 'runtime') },
    });
    try {
        await Promise.race([answering(address), pulse.ended]);
        return { address, stop: pulse.stop };
    } catch (error) {
        await pulse.stop();
        throw error;
    }
}

// The socket comes some time after the start: a bounded number of tries proves it answers.
async function answering(address) {
    let lastError;
    for (let attempt = 0; attempt < 300; attempt++) {
        try {
            await run('pactl', ['-s', address, 'info']);
            return;
        } catch (error) {
            if (error.code === 'ENOENT')
                throw new Error('no pactl on the PATH (Debian\'s package pulseaudio-utils)');
            lastError = error;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`PulseAudio at ${address} does not answer: ${lastError?.message}`);
}

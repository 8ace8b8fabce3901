// Headless Chromium driven through its debugging protocol: starts it with a
// profile of its own on a free port of 127.0.0.1, connects to its page and
// gives call (a protocol method), evaluate (an expression's value, promises
// awaited) and close (Chromium stopped, the profile removed). Node 20 needs
// --experimental-websocket for the WebSocket it speaks through.
import {spawn} from 'node:child_process';
import {mkdtempSync, rmSync} from 'node:fs';
import {createServer} from 'node:net';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const freePort = () => new Promise((resolve) => {
  const server = createServer().listen(0, '127.0.0.1', () => { const {port} = server.address(); server.close(() => resolve(port)); });
});

export async function launch({width = 1200, height = 800, onException} = {}) {
  const port = await freePort();
  const profile = mkdtempSync(join(tmpdir(), 'web-look-'));
  const chromium = spawn('chromium', ['--headless', '--disable-gpu', '--no-sandbox', `--user-data-dir=${profile}`,
    `--remote-debugging-port=${port}`, '--remote-debugging-address=127.0.0.1', 'about:blank'], {stdio: 'ignore', detached: true});
  const close = async () => {
    if (socket) { socket.onclose = null; socket.close(); }
    // Chromium leads a process group of its own (detached): its helpers, which
    // write to the profile, stop with it.
    const exited = new Promise((resolve) => chromium.exitCode !== null || chromium.signalCode !== null ? resolve() : chromium.once('exit', resolve));
    try {
      process.kill(-chromium.pid, 'SIGTERM');
    } catch (e) {
      // the group has gone already
    }
    await exited;
    for (let i = 0; i < 50; ++i) {
      try {
        process.kill(-chromium.pid, 0);
      } catch (e) {
        break;  // no process of the group is left
      }
      await sleep(100);
    }
    // Chromium's helper processes may still be writing there for a moment.
    try {
      rmSync(profile, {recursive: true, force: true, maxRetries: 50, retryDelay: 200});
    } catch (e) {
      console.error(`devtools: ${profile} left behind: ${e.message}`);
    }
  };
  let socket = null;
  try {
    let target;
    for (let i = 0; i < 100 && !target; ++i) {
      await sleep(100);
      try {
        target = (await (await fetch(`http://127.0.0.1:${port}/json`)).json()).find((t) => t.type === 'page');
      } catch (e) {
        // not listening yet
      }
    }
    if (!target) throw new Error('Chromium did not start');
    socket = new WebSocket(target.webSocketDebuggerUrl);
    await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
  } catch (e) {
    await close();
    throw e;
  }
  let lastId = 0;
  const waiting = new Map();
  socket.onmessage = (message) => {
    const data = JSON.parse(message.data);
    if (data.id && waiting.has(data.id)) {
      waiting.get(data.id)(data);
      waiting.delete(data.id);
    } else if (data.method === 'Runtime.exceptionThrown') {
      const details = data.params.exceptionDetails;
      (onException ?? ((text) => console.error('page exception:', text)))(details.exception?.description ?? details.text);
    }
  };
  // A call fails, rather than waits for ever, when Chromium goes away or keeps no answer for a minute.
  let gone = null;
  const fail = (reason) => {
    gone = reason;
    for (const answer of waiting.values()) answer({error: {message: reason}});
    waiting.clear();
  };
  socket.onclose = () => fail('Chromium closed its connection');
  chromium.once('exit', (code, signal) => fail(`Chromium stopped (${signal ?? code})`));
  const call = (method, params = {}) => new Promise((resolve, reject) => {
    if (gone) { reject(new Error(`${method}: ${gone}`)); return; }
    const id = ++lastId;
    const timer = setTimeout(() => { waiting.delete(id); reject(new Error(`${method}: no answer from Chromium in 60 s`)); }, 60000);
    waiting.set(id, (data) => {
      clearTimeout(timer);
      if (data.error && gone) reject(new Error(`${method}: ${data.error.message}`)); else resolve(data);
    });
    socket.send(JSON.stringify({id, method, params}));
  });
  const evaluate = async (text) =>
    (await call('Runtime.evaluate', {expression: text, awaitPromise: true, returnByValue: true})).result?.result?.value;

  await call('Runtime.enable');
  await call('Page.enable');
  await call('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor: 1, mobile: false});
  return {call, evaluate, close};
}

// Asks value() every 100 ms until accept takes it or the time is up; the last value either way.
export async function until(value, accept, ms = 30000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    const v = await value();
    if (accept(v)) return v;
  }
  return value();
}

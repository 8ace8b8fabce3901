// Opens the page in headless Chromium through its debugging protocol, waits
// until the status says opened, error (or ready, with nothing to open), and
// prints what the page shows as JSON: the status, format, keys line and
// rows; then saves a screenshot. Used by scripts/web-look.
//   node --experimental-websocket look.mjs URL SCREENSHOT.png [--pick FILE] [--eval EXPRESSION]
import {spawn} from 'node:child_process';
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {createServer} from 'node:net';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

const args = process.argv.slice(2);
const option = (name) => { const i = args.indexOf(name); return i < 0 ? undefined : args.splice(i, 2)[1]; };
const pick = option('--pick');
const expression = option('--eval');
const [url, screenshot] = args;
if (!url || !screenshot) {
  console.error('usage: look.mjs URL SCREENSHOT.png [--pick FILE] [--eval EXPRESSION]');
  process.exit(2);
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const freePort = () => new Promise((resolve) => {
  const server = createServer().listen(0, '127.0.0.1', () => { const {port} = server.address(); server.close(() => resolve(port)); });
});

const port = await freePort();
const profile = mkdtempSync(join(tmpdir(), 'web-look-'));
const chromium = spawn('chromium', ['--headless', '--disable-gpu', '--no-sandbox', `--user-data-dir=${profile}`,
  `--remote-debugging-port=${port}`, '--remote-debugging-address=127.0.0.1', 'about:blank'], {stdio: 'ignore'});
let failed = false;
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
  const socket = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
  let lastId = 0;
  const waiting = new Map();
  socket.onmessage = (message) => {
    const data = JSON.parse(message.data);
    if (data.id && waiting.has(data.id)) {
      waiting.get(data.id)(data);
      waiting.delete(data.id);
    } else if (data.method === 'Runtime.exceptionThrown') {
      console.error('page exception:', data.params.exceptionDetails.exception?.description ?? data.params.exceptionDetails.text);
    }
  };
  const call = (method, params = {}) => new Promise((resolve) => {
    const id = ++lastId;
    waiting.set(id, resolve);
    socket.send(JSON.stringify({id, method, params}));
  });
  const evaluate = async (text) =>
    (await call('Runtime.evaluate', {expression: text, awaitPromise: true, returnByValue: true})).result?.result?.value;

  await call('Runtime.enable');
  await call('Page.enable');
  await call('Emulation.setDeviceMetricsOverride', {width: 1200, height: 800, deviceScaleFactor: 1, mobile: false});
  await call('Page.navigate', {url});
  const state = () => evaluate("document.getElementById('status')?.dataset.state");
  const settled = async (accept) => {
    for (let i = 0; i < 300; ++i) {
      const s = await state();
      if (accept(s)) return s;
      await sleep(100);
    }
    return state();
  };
  const opening = pick || new URL(url).searchParams.has('archive');
  await settled((s) => s && s !== 'loading' && (!opening || pick || s !== 'opening'));
  if (pick) {
    const document = await call('DOM.getDocument');
    const input = await call('DOM.querySelector', {nodeId: document.result.root.nodeId, selector: '#pick'});
    await call('DOM.setFileInputFiles', {nodeId: input.result.nodeId, files: [pick]});
  }
  await settled((s) => s === 'opened' || s === 'error' || (s === 'ready' && !opening));
  if (expression) {
    console.log(JSON.stringify({eval: await evaluate(expression)}));
    await sleep(200);
  }
  const shown = await evaluate(`JSON.stringify({
    state: document.getElementById('status').dataset.state,
    status: document.getElementById('status').textContent,
    format: document.getElementById('format').textContent,
    keys: document.getElementById('keys').textContent,
    moduleMemory: document.body.dataset.moduleMemory,
    rows: [...document.querySelectorAll('#entries tbody tr')].map((row) =>
      ({name: row.dataset.name, size: row.dataset.size, cells: [...row.cells].map((cell) => cell.textContent)}))})`);
  console.log(shown);
  const image = await call('Page.captureScreenshot', {format: 'png'});
  writeFileSync(screenshot, Buffer.from(image.result.data, 'base64'));
  socket.close();
  failed = JSON.parse(shown).state !== 'opened' && opening;
} finally {
  chromium.kill();
  await new Promise((resolve) => chromium.exitCode !== null ? resolve() : chromium.once('exit', resolve));
  // Chromium's helper processes may still be writing there for a moment.
  try {
    rmSync(profile, {recursive: true, force: true, maxRetries: 20, retryDelay: 100});
  } catch (e) {
    console.error(`look: ${profile} left behind: ${e.message}`);
  }
}
process.exit(failed ? 1 : 0);

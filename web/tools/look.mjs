// Opens the page in headless Chromium through its debugging protocol, waits
// until the status says opened, error (or ready, with nothing to open), and
// prints what the page shows as JSON: the status, format, keys line and
// rows; then saves a screenshot. Used by scripts/web-look.
//   node --experimental-websocket look.mjs URL SCREENSHOT.png [--pick FILE] [--eval EXPRESSION]
import {writeFileSync} from 'node:fs';
import {launch, sleep} from './devtools.mjs';

const args = process.argv.slice(2);
const option = (name) => { const i = args.indexOf(name); return i < 0 ? undefined : args.splice(i, 2)[1]; };
const pick = option('--pick');
const expression = option('--eval');
const [url, screenshot] = args;
if (!url || !screenshot) {
  console.error('usage: look.mjs URL SCREENSHOT.png [--pick FILE] [--eval EXPRESSION]');
  process.exit(2);
}

const {call, evaluate, close} = await launch();
let failed = false;
try {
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
  failed = JSON.parse(shown).state !== 'opened' && opening;
} finally {
  await close();
}
process.exit(failed ? 1 : 0);

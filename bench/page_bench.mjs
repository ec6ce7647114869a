// How quickly the page of a big book loads and switches views, in headless Chromium.
//
//     node bench/page_bench.mjs SPRUNGEL_SEITE [--sections N] [--runs N] [--rahmen RAHMEN]
//
// Needs playwright-core (npm ci --prefix tests/browser) and Debian's Chromium (/usr/bin/chromium,
// or CHROMIUM=...). Generates a book of N sections (default 10000) in the size and shape of the
// sample book, builds its page, and measures in a fresh browser context per run (default 7):
//   load       navigation start until the first frame drawn after the page's script is done
//   switch     one press of the whole-book switch until the next frame is drawn, right after load
//   switch+    the same once the page has prepared the whole book while the reader reads
//   reload     load again with the whole book remembered (the first frame of the whole book)
// and, for comparison, the load of the same fragment hidden in a bare frame without script or
// style (what parsing the book alone costs). Prints min, median and max of each in milliseconds.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const usage = 'Aufruf: node bench/page_bench.mjs SPRUNGEL_SEITE [--sections N] [--runs N] [--rahmen RAHMEN]';
const args = process.argv.slice(2);
let tool = null;
let sections = 10000;
let runs = 7;
let frame = null;
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--sections') {
    sections = Number(args[++i]);
  } else if (args[i] === '--runs') {
    runs = Number(args[++i]);
  } else if (args[i] === '--rahmen') {
    frame = args[++i];
  } else if (tool === null && !args[i].startsWith('--')) {
    tool = args[i];
  } else {
    console.error(usage);
    process.exit(2);
  }
}
if (tool === null || !(sections >= 2) || !(runs >= 1)) {
  console.error(usage);
  process.exit(2);
}

const playwright = await import(pathToFileURL(
  join(here, '..', 'tests', 'browser', 'node_modules', 'playwright-core', 'index.mjs')).href);
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

// A book like the sample: some 25 words of German prose per section, one to three jumps
// (always to the next one among them), an ending now and then,
// a few words in italics. Deterministic, so that runs on different days read the same book.
function makeBook(count) {
  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const words = ('der Nebel liegt schwer \u00fcber dem Moor als du den alten Wachturm erreichst die '
    + 'T\u00fcr h\u00e4ngt schief in den Angeln und aus dem oberen Fenster f\u00e4llt ein schwaches '
    + 'gr\u00fcnes Licht').split(' ');
  const lines = ['Ein langes Abenteuer im Moor. Beginne bei #1.', ''];
  for (let section = 1; section <= count; ++section) {
    lines.push(`*${section}`);
    const text = [];
    for (let word = 0, length = 18 + Math.floor(random() * 15); word < length; ++word) {
      text.push(words[Math.floor(random() * words.length)]);
    }
    if (random() < 0.1) {
      text[3] = `<i>${text[3]}</i>`;
    }
    lines.push(text.join(' ').replace(/^./, (c) => c.toUpperCase()) + '.');
    if (section === count || section % 97 === 0) {
      lines.push('ENDE.');
    } else {
      const targets = new Set([section + 1]);
      for (let extra = Math.floor(random() * 3); extra > 0; --extra) {
        targets.add(Math.min(count, section + 1 + Math.floor(random() * 30)));
      }
      lines.push('Weiter bei ' + [...targets].map((target) => `#${target}`).join(' oder ') + '.');
    }
    lines.push('');
  }
  return lines.join('\r\n');
}

const scratch = mkdtempSync(join(tmpdir(), 'sprungel-page-bench-'));
const source = join(scratch, 'buch.txt');
writeFileSync(source, makeBook(sections));
const page = join(scratch, 'buch.html');
const barePage = join(scratch, 'nackt.html');
const bareFrame = join(scratch, 'nackt-rahmen.html');
// The book hidden, as the page hides it while it loads: what is left is parsing it.
writeFileSync(bareFrame, '<!DOCTYPE html>\n<html><head><meta charset="<!-- ZEICHENSATZ -->">\n'
  + '<title><!-- TITEL --></title></head><body><div id="abenteuer" hidden>\n<!-- ABENTEUER -->\n'
  + '</div></body></html>\n');
function build(target, frameArgs) {
  // The checker's findings on the generated book do not matter here.
  execFileSync(tool, [...frameArgs, '--titel', 'Bank', source, target], { stdio: ['ignore', 'ignore', 'ignore'] });
}
build(page, frame ? ['--rahmen', frame] : []);
build(barePage, ['--rahmen', bareFrame]);
const url = pathToFileURL(page).href;

const browser = await playwright.chromium.launch({
  executablePath: chromiumPath,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

// The first frame drawn after DOMContentLoaded (the page's script runs before it).
function markDrawn() {
  document.addEventListener('DOMContentLoaded', () => {
    requestAnimationFrame(() => setTimeout(() => performance.mark('bank-gezeichnet')));
  });
}
async function load(context, target) {
  const tab = await context.newPage();
  await tab.addInitScript(markDrawn);
  await tab.goto(target);
  await tab.waitForFunction(() => performance.getEntriesByName('bank-gezeichnet').length > 0);
  const drawn = await tab.evaluate(() => performance.getEntriesByName('bank-gezeichnet')[0].startTime);
  return { tab, drawn };
}
async function pressSwitch(tab) {
  return tab.evaluate(async () => {
    const start = performance.now();
    document.getElementById('ansicht').click();
    await new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
    return performance.now() - start;
  });
}

const figures = { bare: [], load: [], switch: [], 'switch+': [], reload: [] };
try {
  for (let run = 0; run < runs; ++run) {
    let context = await browser.newContext();
    figures.bare.push((await load(context, pathToFileURL(barePage).href)).drawn);
    await context.close();

    context = await browser.newContext();
    let { tab, drawn } = await load(context, url);
    figures.load.push(drawn);
    figures.switch.push(await pressSwitch(tab));
    // The whole book is now remembered for this context: load it again.
    await tab.close();
    ({ drawn } = await load(context, url));
    figures.reload.push(drawn);
    await context.close();

    context = await browser.newContext();
    ({ tab } = await load(context, url));
    await tab.waitForFunction(() => performance.getEntriesByName('sprungel-gegliedert').length > 0
                                    || !document.documentElement.classList.contains('lesen'),
                              null, { timeout: 10000 }).catch(() => {});
    figures['switch+'].push(await pressSwitch(tab));
    await context.close();
  }
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
console.log(`${sections} sections, ${runs} runs, times in ms (min / median / max)`);
const names = { bare: 'parse alone (bare frame)', load: 'load', switch: 'switch, right after load',
                'switch+': 'switch, after preparing', reload: 'load, whole book remembered' };
for (const [key, values] of Object.entries(figures)) {
  const f = (value) => value.toFixed(0).padStart(6);
  console.log(`${names[key].padEnd(30)}${f(Math.min(...values))}${f(median(values))}${f(Math.max(...values))}`);
}

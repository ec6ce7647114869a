// The page that sprungel-seite builds, in a real browser: Debian's Chromium, driven headless.
// Usage: node page_test.mjs SPRUNGEL_SEITE SOURCE_DIR
// With FRAME=RAHMEN in the environment, every page is built with --rahmen RAHMEN.
// Exit status 0 when every check holds, 1 otherwise, 77 when no browser is there to drive.
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

const [tool, sourceDir] = process.argv.slice(2);
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
const frameArgs = process.env.FRAME ? ['--rahmen', process.env.FRAME] : [];

let playwright;
try {
  playwright = await import('playwright-core');
} catch {
  console.log('SKIP: playwright-core fehlt (npm ci --prefix tests/browser)');
  process.exit(77);
}
if (!existsSync(chromiumPath)) {
  console.log(`SKIP: kein Chromium unter ${chromiumPath}`);
  process.exit(77);
}

let failures = 0;
function check(holds, what) {
  console.log(`${holds ? 'ok' : 'FEHLER'}: ${what}`);
  if (!holds) {
    failures += 1;
  }
}

const scratch = mkdtempSync(join(tmpdir(), 'sprungel-browser-'));
// The pages are served from the scratch folder rather than opened from disk: on a busy machine,
// Chromium sometimes keeps a file page's storage write in its renderer only, and a reload right
// after it then finds nothing stored, which no page can help.
const server = createServer((request, response) => {
  const name = basename(decodeURIComponent(new URL(request.url, 'http://localhost').pathname));
  try {
    const body = readFileSync(join(scratch, name));
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((listening) => server.listen(0, '127.0.0.1', listening));
const served = `http://127.0.0.1:${server.address().port}/`;
let pages = 0;
// Builds a page from a source file, or from the source's text (which holds line breaks);
// options come before the frame.
function buildPage(source, title, options = []) {
  pages += 1;
  let sourcePath = source;
  if (source.includes('\n')) {
    sourcePath = join(scratch, `quelle${pages}.txt`);
    writeFileSync(sourcePath, source);
  }
  const page = join(scratch, `seite${pages}.html`);
  try {
    execFileSync(tool, [...options, ...frameArgs, '--titel', title, sourcePath, page],
                 { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (failure) {
    throw new Error(`${tool} ${title}: ${failure.status}\n${failure.stderr}`);
  }
  return served + basename(page);
}
const sample = join(sourceDir, 'beispiele', 'moorturm.txt');
const sampleUrl = buildPage(sample, 'Der Turm im Moor');

const browser = await playwright.chromium.launch({
  executablePath: chromiumPath,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const plainText = (text) => text.replace(/\s+/g, ' ').trim();
// Rendered lines, for where the line breaks fall.
const lines = (text) => text.split('\n').map((line) => line.trim()).filter((line) => line !== '');
// The section headings a reader can see, in page order.
async function headings(page) {
  return page.$$eval('big', (all) =>
    all.filter((big) => big.checkVisibility()).map((big) => big.textContent.trim()));
}
async function readingText(page) {
  return plainText(await page.$eval('#abschnitt', (view) => view.innerText).catch(() => ''));
}
// The whole book as rendered, cut at the heading lines: label -> that section's text.
async function wholeBookSections(page, labels) {
  const rendered = (await page.locator('#abenteuer').innerText()).split('\n');
  const found = {};
  let from = 0;
  const starts = labels.map((label) => {
    const at = rendered.findIndex((line, index) => index >= from && line.trim() === label);
    from = at + 1;
    return at;
  });
  labels.forEach((label, index) => {
    const end = index + 1 < labels.length ? starts[index + 1] : rendered.length;
    found[label] = starts[index] < 0 ? null : plainText(rendered.slice(starts[index], end).join('\n'));
  });
  return found;
}
// Does what changes the page's fragment and waits until the page has followed (its own
// handler runs before this one); gives up after fifteen seconds, which only a slow machine or a
// page that did not follow takes.
async function jump(page, action) {
  await page.evaluate(() => {
    window.sprungGetan = new Promise((done) => {
      addEventListener('hashchange', done, { once: true });
      setTimeout(done, 15000);
    });
  });
  await action();
  await page.evaluate(() => window.sprungGetan);
}
// Two frames drawn: what a change started has been laid out.
async function settle(page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}
async function goTo(page, label) {
  if (await page.evaluate(() => location.hash) !== `#${label}`) {
    await jump(page, () => page.evaluate((hash) => { location.hash = hash; }, `#${label}`));
  }
}
async function clickJump(page, label) {
  await jump(page, () => page.click(`#abschnitt a[href="#${label}"]`));
}
// Clicks a jump in the section shown, where there is one to click: says whether there was.
async function followJump(page, label) {
  if (!(await page.locator(`#abschnitt a[href="#${label}"]`).isVisible())) {
    return false;
  }
  await clickJump(page, label);
  return true;
}
// Whether a place stands at the top of the window, just below the bar, or as near it as the
// page scrolls: words of the page, looked for in the part the selector names, or (null) the
// element the browser itself jumped to. Says where it stands.
async function landed(page, selector, words) {
  return page.evaluate(([where, text]) => {
    let box = null;
    if (text === null) {
      box = document.querySelector(':target')?.getBoundingClientRect();
    } else {
      const walker = document.createTreeWalker(document.querySelector(where), NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node !== null && box === null; node = walker.nextNode()) {
        const at = node.data.indexOf(text);
        if (at >= 0 && node.parentElement.checkVisibility()) {
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + text.length);
          box = range.getBoundingClientRect();
        }
      }
    }
    if (!box) {
      return { ok: false, at: 'nicht da' };
    }
    const bar = document.getElementById('leiste').getBoundingClientRect().bottom;
    const atBottom = scrollY + innerHeight >= document.documentElement.scrollHeight - 2;
    return { ok: box.top >= bar - 4 && (box.top <= bar + 30 || (atBottom && box.top < innerHeight)),
             at: `${Math.round(box.top)} unter ${Math.round(bar)}` };
  }, [selector, words]);
}
// The print copy: each block that is kept whole, by the first line it starts with.
async function printBlocks(page) {
  await page.emulateMedia({ media: 'print' });
  await settle(page);
  const blocks = await page.evaluate(() => [...document.querySelectorAll('body *')]
    .filter((element) => element.checkVisibility() && getComputedStyle(element).breakInside === 'avoid')
    .map((element) => element.innerText.trim().split('\n')[0].trim()));
  await page.emulateMedia({ media: 'screen' });
  return blocks;
}
// A control's box, and whether a finger gets it: at least 44 by 44 CSS pixels.
async function tooSmall(page, selector) {
  return page.$$eval(selector, (all) => all.filter((element) => element.checkVisibility())
    .map((element) => [element.textContent.trim(), element.getBoundingClientRect()])
    .filter(([, box]) => box.width < 43.5 || box.height < 43.5)
    .map(([text, box]) => `${text} ${Math.round(box.width)}x${Math.round(box.height)}`));
}

// Runs one group of checks in contexts of its own; a fault that stops the group counts as a
// failed check, and the other groups go on.
async function part(what, body) {
  const contexts = [];
  const open = async (options = {}) => {
    const context = await browser.newContext(options);
    // A bound for what does not happen; what happens goes on at once, however slow the machine.
    context.setDefaultTimeout(20000);
    contexts.push(context);
    return context;
  };
  try {
    await body(open);
  } catch (failure) {
    check(false, `${what}: abgebrochen: ${String(failure.message).split('\n')[0]}`);
  } finally {
    for (const context of contexts) {
      await context.close();
    }
  }
}
// The sample's labels, in file order, from its source.
const names = readFileSync(sample, 'utf8').split(/\r?\n/).filter((line) => line.startsWith('*'))
  .map((line) => line.slice(1).trim());

try {
  // Sections by their anchors, whatever the author's HTML: in reading mode each section shows
  // the same text as in the whole book, its own words and no other section's.
  await part('Abschnitte', async (open) => {
    const fixtures = [
      ['offenes <p>', '*1\r\n<p>Du stehst am Tor. Weiter bei #2.\r\n*2\r\n<p>Im Turm. Weiter bei #3.\r\n'
        + '*3\r\nEnde.\r\n', [['1', 'Tor'], ['2', 'Turm'], ['3', 'Ende']]],
      ['offenes <i>', '*1\r\nDu stehst am <i>Tor. Weiter bei #2.\r\n*2\r\nIm Turm. Weiter bei #3.\r\n'
        + '*3\r\nEnde.\r\n', [['1', 'Tor'], ['2', 'Turm'], ['3', 'Ende']]],
      ['offenes <font>', '*1\r\nVor dem <font color="maroon">Tor. Weiter bei #2.\r\n*2\r\nIm Turm. '
        + 'Weiter bei #3.\r\n*3\r\nEnde.\r\n', [['1', 'Tor'], ['2', 'Turm'], ['3', 'Ende']]],
      ['offenes <center>', '*1\r\n<center>Am Tor. Weiter bei #2.\r\n*2\r\nIm Turm. Weiter bei #3.\r\n'
        + '*3\r\nEnde.\r\n', [['1', 'Tor'], ['2', 'Turm'], ['3', 'Ende']]],
      ['<div> um das ganze Buch', '<div class="buch">\r\nVorweg.\r\n*1\r\nAm Tor. Weiter bei #2.\r\n'
        + '*2\r\nIm Turm. Weiter bei #3.\r\n*3\r\nEnde.\r\n</div>\r\n',
       [['1', 'Tor'], ['2', 'Turm'], ['3', 'Ende']]],
      ['Anker in einem Absatz', '<p>Vorweg.\r\n*1\r\nAm Tor. Weiter bei #2.\r\n*2\r\nIm Turm. '
        + 'Weiter bei #3.</p>\r\n*3\r\n<p>Ende.</p>\r\n', [['1', 'Tor'], ['2', 'Turm'], ['3', 'Ende']]],
      // The author's own anchors and ids, one of them named like an earlier section.
      ['eigene Anker und ids', '<p id="vorn">Vorweg.</p>\r\n*1\r\n<p>Am Tor<a name="fn1" href="&num;n1">1</a>. '
        + 'Weiter bei #2.</p>\r\n*2\r\n<div id="hof">Im Turm.</div> Weiter <a name="mitte"></a>bei #3.\r\n'
        + '*3\r\n<a name="2"></a>Ende.<p id="n1">1: Am Tor steht keiner.</p>\r\n',
       [['1', 'Weiter bei 2'], ['2', 'Turm'], ['3', 'Ende']]],
      ['Marken A und %41', '*1\r\nAm Tor. Weiter bei #%41 oder #A.\r\n*A\r\nDer Buchstabe. Weiter bei '
        + '#%41.\r\n*%41\r\nDas Prozentzeichen. Weiter bei #A.\r\n',
       [['1', 'Tor'], ['A', 'Buchstabe'], ['%41', 'Prozentzeichen']]],
    ];
    const fixtureContext = await open();
    const fixturePage = await fixtureContext.newPage();
    for (const [name, source, sections] of fixtures) {
      const labels = sections.map(([label]) => label);
      await fixturePage.goto(buildPage(source, name));
      const shown = {};
      for (const [label] of sections) {
        await goTo(fixturePage, label);
        shown[label] = { headings: await headings(fixturePage), text: await readingText(fixturePage) };
      }
      await fixturePage.click('#ansicht');
      const whole = await wholeBookSections(fixturePage, labels);
      for (const [label, word] of sections) {
        const others = sections.filter(([other]) => other !== label).map(([, otherWord]) => otherWord);
        check(same(shown[label].headings, [label]) && shown[label].text.includes(word)
              && others.every((otherWord) => !shown[label].text.includes(otherWord)),
              `${name}: #${label} zeigt genau Abschnitt ${label} (${shown[label].text})`);
        check(whole[label] !== null && shown[label].text === whole[label],
              `${name}: Abschnitt ${label} liest sich wie im ganzen Buch (${whole[label]})`);
      }
      await fixturePage.click('#ansicht');
    }
    // A link to "%41" meets the anchor "%41", not the one named "A".
    await goTo(fixturePage, '1');
    await clickJump(fixturePage, '%41');
    check(same(await headings(fixturePage), ['%41']), 'der Sprung #%41 fuehrt zu Abschnitt %41');
  });

  // The author's own anchors and ids, as pasted HTML brings them: a section starts only at the
  // anchor sprungel writes for a section line, and a jump to the author's anchor or id shows
  // the section it stands in, as the browser's own jump reaches it.
  await part('eigene Anker', async (open) => {
    const context = await open();
    const page = await context.newPage();
    const ending = () => page.locator('#ende').isVisible();

    // A footnote's anchor of the author's, with a link to a footnote that is not there.
    const footnoteUrl = buildPage('*1\r\n<p>H\u00fctte.<sup><a name="fn1" href="&num;n1">1</a></sup></p>\r\n'
      + '<p>Weiter bei #2.</p>\r\n*2\r\nFrei.\r\n', 'Fussnote');
    await page.goto(`${footnoteUrl}#1`);
    const first = await readingText(page);
    check(same(await headings(page), ['1']) && first.includes('H\u00fctte.') && first.includes('Weiter bei 2.')
          && !(await ending()), `Fussnote: #1 zeigt Abschnitt 1 ganz, ohne Ende (${first})`);
    check(await followJump(page, '2') && same(await headings(page), ['2'])
          && (await readingText(page)).includes('Frei.') && await ending(),
          'Fussnote: der Sprung zu 2 ist zu klicken und zeigt Abschnitt 2, ein Ende');
    check(same(await printBlocks(page), ['1', '2']), 'Fussnote: gedruckt zwei Abschnitte');
    await page.click('#ansicht');
    check(same(await headings(page), ['1', '2']), 'Fussnote: im ganzen Buch beide Abschnitte');
    await page.click('#ansicht');

    // A preface that opens with the author's anchor: the start is still preface and section 1.
    // The second title is an anchor with <big> inside, as sprungel writes, but with more than a
    // name: the author's, not a section.
    const prefaces = [
      ['<a name="title"></a><h2>Die H\u00fctte im Wald</h2>', []],
      ['<a name="title" class="titel"><big>Die H\u00fctte im Wald</big></a><br>', ['Die H\u00fctte im Wald']],
    ];
    for (const [title, titleHeadings] of prefaces) {
      const name = `Vorwort mit Anker ${titleHeadings.length + 1}`;
      const prefaceUrl = buildPage(`${title}\r\nEin Vorwort.\r\n*1\r\nAm Waldrand. Weiter bei #2.\r\n`
        + '*2\r\nIn der H\u00fctte. Weiter bei #1.\r\n', name);
      const atStart = async (what) => {
        const text = await readingText(page);
        check(same(await headings(page), [...titleHeadings, '1']) && text.includes('Ein Vorwort.')
              && text.includes('Am Waldrand.') && await page.locator('.vorwort').isVisible() && !(await ending()),
              `${name}: ${what} zeigt Vorwort und Abschnitt 1 (${text})`);
      };
      await page.goto(prefaceUrl);
      await atStart('der Anfang');
      check(await followJump(page, '2') && same(await headings(page), ['2']),
            `${name}: vom Anfang fuehrt der Sprung zu Abschnitt 2`);
      await jump(page, () => page.goBack());
      await atStart('Zurueck');
      await page.goto(`${prefaceUrl}#title`);
      await atStart('#title');
      await followJump(page, '2');
      const again = await context.newPage();
      await again.goto(prefaceUrl);
      const offer = await again.locator('#fortsetzen').isVisible()
        ? plainText(await again.locator('#fortsetzen').innerText()) : '';
      if (offer !== '') {
        await jump(again, () => again.click('#weiterlesen'));
      }
      check(offer.replace(/\D+/g, ' ').trim() === '2 1 2' && same(await headings(again), ['2']),
            `${name}: neu geoeffnet fuehrt Weiterlesen zu 2 (${offer})`);
      await again.close();
    }

    // Jumps into a section: the section that holds the target, with the target at the top.
    const filler = (words) => Array.from({ length: 40 }, (_, line) => `<p>${words}, Zeile ${line + 1}.</p>`);
    const deepUrl = buildPage([...filler('Vorab'), '<p>Vorweg <span id="vorn">vorn</span>.</p>', '*1', ...filler('Am Tor'),
      '<p>Die alte Karte<a name="fn1"></a> liegt hier. Weiter bei #2.</p>', '*2',
      '<div id="hof">Im Hof.</div>', ...filler('Im Hof'), '<p id="brunnen">Am Brunnen. Weiter bei #3.</p>',
      '<div id="teil3">', '*3', '<p>Im Turm<sup><a href="&num;n2">2</a></sup>.</p>', ...filler('Im Turm'),
      '<p><a name="n2"></a>2: Die Treppe ist alt.</p>', '</div>', ''].join('\r\n'), 'Tiefe Spruenge');
    const deepJumps = [
      // fragment, section shown ('1' with the preface for the start), words of it, words at the
      // top of the window (null: the section from its top), an ending
      ['fn1', '1', 'Am Tor, Zeile 1.', 'Die alte Karte', false],
      ['hof', '2', 'Am Brunnen.', 'Im Hof.', false],
      ['brunnen', '2', 'Im Hof.', 'Am Brunnen.', false],
      ['vorn', '1', 'Die alte Karte', 'Vorweg', false],
      // A <div> that starts with section 3 (the browser's jump puts that section at the top).
      ['teil3', '3', 'Die Treppe', null, true],
      // A link to a footnote is no way on.
      ['n2', '3', 'Im Turm', '2: Die Treppe', true],
    ];
    for (const [fragment, label, words, spot, end] of deepJumps) {
      // Opened with the address, reached from the section shown (a footnote's link), and
      // from another section (for the preface both are section 2).
      for (const how of ['geoeffnet', 'im Abschnitt', 'von anderswo']) {
        if (how === 'geoeffnet') {
          await page.goto('about:blank');
          await page.goto(`${deepUrl}#${fragment}`);
        } else {
          const from = how === 'von anderswo' || fragment === 'vorn' ? (label === '1' ? '2' : '1') : label;
          await goTo(page, from);
          await goTo(page, fragment);
        }
        await settle(page);
        const shown = await headings(page);
        const wrong = [];
        if (!same(shown, [label]) || !(await readingText(page)).includes(words)) {
          wrong.push(`gezeigt ${shown}`);
        }
        const where = spot === null ? { ok: await page.evaluate(() => scrollY) === 0, at: 'weiter unten' }
          : await landed(page, '#abschnitt', spot);
        if (!where.ok) {
          wrong.push(`nicht oben: ${where.at}`);
        }
        if (await page.locator('.vorwort').isVisible() !== (fragment === 'vorn')) {
          wrong.push('Vorwort');
        }
        if (await ending() !== end) {
          wrong.push('Ende');
        }
        // The copy in reading mode leaves the id or name to the book's own element.
        if (!(await page.evaluate((key) => document.querySelectorAll(`[id="${key}"], a[name="${key}"]`).length === 1
                                  && document.querySelector(':target').closest('#abenteuer') !== null, fragment))) {
          wrong.push('doppelt');
        }
        check(wrong.length === 0, `#${fragment} ${how}: Abschnitt ${label}, ${spot === null ? 'von oben'
              : `"${spot}" oben`}${end ? ', ein Ende' : ''} (${wrong})`);
      }
    }
    // The whole book: the browser's own target at the top, below the bar.
    await page.click('#ansicht');
    for (const [fragment] of deepJumps) {
      await goTo(page, '1');
      await goTo(page, fragment);
      await settle(page);
      const where = await landed(page, '#abenteuer', null);
      check(where.ok, `ganzes Buch: #${fragment} steht oben (${where.at})`);
    }
    await page.click('#ansicht');

    // The author's anchor named like a later section's label: section 1 goes on past it, and
    // the jump to 3 leads where the browser's own jump leads, to that anchor in section 1.
    const clashUrl = buildPage('*1\r\nAm Tor.<a name="3"></a> Noch am Tor. Weiter bei #2.\r\n'
      + '*2\r\nIm Hof. Weiter bei #3.\r\n*3\r\nIm Turm.\r\n', 'Anker wie ein Abschnitt');
    await page.goto(`${clashUrl}#1`);
    const clashOne = await readingText(page);
    check(same(await headings(page), ['1']) && clashOne.includes('Noch am Tor.') && clashOne.includes('Weiter bei 2.'),
          `Anker "3" in Abschnitt 1: Abschnitt 1 geht ueber ihn hinaus (${clashOne})`);
    await followJump(page, '2');
    const clashTwo = await readingText(page);
    check(same(await headings(page), ['2']) && clashTwo.includes('Im Hof.') && !clashTwo.includes('Tor'),
          `Anker "3" in Abschnitt 1: Abschnitt 2 allein (${clashTwo})`);
    await followJump(page, '3');
    const browserTarget = await page.evaluate(() => {
      const target = document.querySelector(':target');
      return target !== null && target.closest('#abenteuer') !== null && target.querySelector('big') === null;
    });
    check(browserTarget && same(await headings(page), ['1']) && (await readingText(page)).includes('Noch am Tor.'),
          'Anker "3" in Abschnitt 1: #3 zeigt Abschnitt 1, wo der Browser selbst hinspringt');
    check(same(await printBlocks(page), ['1', '2', '3']), 'Anker "3" in Abschnitt 1: gedruckt drei Abschnitte');
  });

  await part('Lesemodus', async (open) => {
    const context = await open();
    const page = await context.newPage();
    await page.goto(sampleUrl);

    const links = await page.$$eval('#abenteuer a[href^="#"]', (all) =>
      all.map((link) => decodeURIComponent(link.getAttribute('href').slice(1))));
    check(links.length > 10 && links.every((label) => names.includes(label)),
          `jeder der ${links.length} Spruenge hat sein Ziel`);

    check(same(await headings(page), ['1']), 'Lesemodus: am Anfang ist Abschnitt 1 zu sehen');
    check(await page.locator('.vorwort').isVisible()
          && (await readingText(page)).includes('Ein kurzes Abenteuer um einen alten Wachturm'),
          'Lesemodus: am Anfang sind Vorwort und Vorspann zu sehen');
    check(!(await page.locator('#fortsetzen').isVisible()) && !(await page.locator('#ende').isVisible()),
          'beim ersten Besuch: kein Angebot zum Weiterlesen, kein Ende');

    await clickJump(page, '2');
    check(same(await headings(page), ['2']), 'Lesemodus: ein Klick auf #2 zeigt genau Abschnitt 2');
    check(!(await page.locator('.vorwort').isVisible())
          && !(await readingText(page)).includes('Ein kurzes Abenteuer'),
          'Lesemodus: Vorwort und Vorspann sind dann verborgen');
    const second = (await page.$$eval('#abschnitt a[href^="#"]', (all) =>
      all.map((link) => link.getAttribute('href'))))[0];
    await clickJump(page, second.slice(1));
    check(same(await headings(page), [second.slice(1)]),
          `Lesemodus: von dort zeigt ${second} genau seinen Abschnitt`);
    await jump(page, () => page.goBack());
    check(same(await headings(page), ['2']), 'Lesemodus: Zurueck zeigt wieder Abschnitt 2');
    await jump(page, () => page.goBack());
    check(same(await headings(page), ['1']), 'Lesemodus: noch einmal Zurueck zeigt den Anfang');

    await page.click('#ansicht');
    check(same(await headings(page), names), 'ganzes Buch: alle Abschnitte sind zu sehen');
    // A jump to the last section puts it at the top of the window, below the bar, not under it.
    const last = names[names.length - 1];
    await goTo(page, last);
    await settle(page);
    const landing = await page.$eval(`a[name="${last}"] big`, (big) => {
      const box = big.getBoundingClientRect();
      return { top: box.top, free: big.contains(document.elementFromPoint(box.left + 4, box.top + 4)) };
    });
    check(landing.free && landing.top > 0 && landing.top < 100,
          `ganzes Buch: ein Sprung zum letzten Abschnitt ${last} steht oben und frei (${landing.top})`);
    // The whole-book switch stays in reach while scrolling.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 3));
    await settle(page);
    const reach = await page.$eval('#ansicht', (button) => {
      const box = button.getBoundingClientRect();
      return { inView: box.top >= 0 && box.bottom <= innerHeight && scrollY > 200,
               hit: document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === button };
    });
    check(reach.inView && reach.hit, 'ganzes Buch: der Umschalter bleibt beim Blaettern erreichbar');
    await page.click('#ansicht');
    check(same(await headings(page), [last]), 'zurueck im Lesemodus: nur der Abschnitt, bei dem man war');

    // Print: the whole book, each section a block of its own that starts with its number,
    // without the controls; from reading mode too.
    await goTo(page, '2');
    await page.emulateMedia({ media: 'print' });
    await settle(page);
    check(same(await headings(page), names), 'Druck aus dem Lesemodus: das ganze Buch, in Dateifolge');
    const blocks = await page.evaluate(() => [...document.querySelectorAll('body *')]
      .filter((element) => element.checkVisibility() && getComputedStyle(element).breakInside === 'avoid')
      .map((element) => element.innerText.trim().split('\n')[0].trim()));
    check(same(blocks, names), `Druck: jeder Abschnitt ein Block ohne Umbruch, der mit seiner Nummer beginnt (${blocks.length})`);
    const controls = ['#ansicht', '#wuerfeln', '#notizen-knopf', '#fortsetzen', '#ende'];
    const printed = [];
    for (const selector of controls) {
      if (await page.locator(selector).isVisible()) {
        printed.push(selector);
      }
    }
    check(printed.length === 0, `Druck: keine Bedienelemente (${printed})`);
    await page.emulateMedia({ media: 'screen' });
    check(same(await headings(page), ['2']), 'nach dem Druck wieder der Lesemodus');

    // The view survives a reload.
    await page.click('#ansicht');
    await page.reload();
    check(same(await headings(page), names) && (await page.textContent('#ansicht')).trim() === 'Lesemodus',
          'ganzes Buch bleibt ueber ein Neuladen');
    await page.click('#ansicht');
    await page.reload();
    check(same(await headings(page), ['2']), 'Lesemodus bleibt ueber ein Neuladen');
  });

  // Resume and restart, endings, language: the same walk in German (the default) and English.
  await part('Sprache', async (open) => {
    const languages = [
      { options: [], lang: 'de', whole: 'Ganzes Buch', blurb: 'Ein Soloabenteuer', other: 'A solo adventure',
        resume: 'Weiterlesen', startOver: 'Von vorn', again: 'Von vorn beginnen', back: 'Zur\u00fcck',
        dice: 'W\u00fcrfeln', notes: 'Notizen' },
      { options: ['--sprache', 'en'], lang: 'en', whole: 'Whole book', blurb: 'A solo adventure',
        other: 'Ein Soloabenteuer', resume: 'Continue', startOver: 'Start over', again: 'Start again',
        back: 'Back', dice: 'Roll', notes: 'Notes' },
    ];
    for (const words of languages) {
      const url = buildPage(sample, `Moor ${words.lang}`, [...words.options, '--wuerfel', 'w6']);
      const walk = await open();
      const tab = await walk.newPage();
      await tab.goto(url);
      const button = (name) => tab.getByRole('button', { name, exact: true });
      check(await tab.$eval('#ansicht', (button) => button.closest('[lang]').lang) === words.lang
            && (await tab.textContent('#ansicht')).trim() === words.whole
            && await tab.getByText(words.blurb).isVisible() && !(await tab.getByText(words.other).isVisible())
            && await button(words.dice).isVisible() && await button(words.notes).isVisible(),
            `${words.lang}: Sprache der Seite, Umschalter, Vorwort, Wuerfel und Notizen`);

      for (const label of ['3', '6']) {
        await clickJump(tab, label);
      }
      check(!(await tab.locator('#ende').isVisible()), `${words.lang}: ein Abschnitt mit Spruengen ist kein Ende`);
      await clickJump(tab, '9');
      check(same(await headings(tab), ['9']) && await button(words.again).isVisible()
            && await button(words.back).isVisible(),
            `${words.lang}: am Ende stehen "${words.again}" und "${words.back}"`);
      await tab.reload();
      check(same(await headings(tab), ['9']) && await button(words.back).isVisible(),
            `${words.lang}: nach dem Neuladen dasselbe Ende`);
      await jump(tab, () => button(words.back).click());
      check(same(await headings(tab), ['6']), `${words.lang}: "${words.back}" fuehrt den Weg zurueck zu 6`);
      await clickJump(tab, '9');

      // A new load of the page without a section: the place and the way are offered.
      const again = await walk.newPage();
      await again.goto(url);
      const offer = await again.locator('#fortsetzen').isVisible()
        ? plainText(await again.locator('#fortsetzen').innerText()) : '';
      // The place, then the way there: the step back to 6 is no longer part of it.
      check(offer.replace(/\D+/g, ' ').trim() === '9 1 3 6 9' && same(await headings(again), ['1']),
            `${words.lang}: neu geoeffnet wird Weiterlesen angeboten (${offer})`);
      await jump(again, () => again.getByRole('button', { name: words.resume, exact: true }).click());
      check(same(await headings(again), ['9']) && !(await again.locator('#fortsetzen').isVisible()),
            `${words.lang}: "${words.resume}" zeigt Abschnitt 9`);
      await jump(again, () => again.getByRole('button', { name: words.back, exact: true }).click());
      check(same(await headings(again), ['6']), `${words.lang}: auch der Weg dorthin ist geblieben`);
      await clickJump(again, '9');
      await again.getByRole('button', { name: words.again, exact: true }).click();
      check(same(await headings(again), ['1']) && await again.locator('.vorwort').isVisible()
            && !(await again.locator('#ende').isVisible()),
            `${words.lang}: "${words.again}" zeigt den Anfang`);
      await again.goto(url);
      check(!(await again.locator('#fortsetzen').isVisible()),
            `${words.lang}: nach dem Neubeginn wird nichts mehr angeboten`);

      await clickJump(again, '2');
      await tab.goto(url);
      await tab.getByRole('button', { name: words.startOver, exact: true }).click();
      check(same(await headings(tab), ['1']) && !(await tab.locator('#fortsetzen').isVisible()),
            `${words.lang}: "${words.startOver}" beginnt am Anfang`);
      await tab.reload();
      check(!(await tab.locator('#fortsetzen').isVisible()), `${words.lang}: und vergisst den alten Weg`);
    }
  });

  // The way back: "Zurueck" at an ending is the browser's Back, so that the browser's own Back
  // goes on from there; Back returns to where the reader had scrolled; a section that is not in
  // the book is said so.
  await part('Weg zurueck', async (open) => {
    const context = await open();
    const page = await context.newPage();
    // Words that stand on the page for the eye (not only for a screen reader).
    const seen = (text) => page.evaluate((wanted) => [...document.querySelectorAll('body *')].some((element) =>
      element.textContent.trim() === wanted && element.checkVisibility()
      && element.getBoundingClientRect().width > 20), text);
    for (const [options, back, missingWords] of [
      [[], 'Zur\u00fcck', 'Abschnitt 99 gibt es in diesem Buch nicht.'],
      [['--sprache', 'en'], 'Back', 'There is no section 99 in this book.'],
    ]) {
      const url = buildPage(sample, `Weg ${back}`, options);
      await page.goto(url);
      for (const label of ['2', '4', '7', '10']) {
        await clickJump(page, label);
      }
      await jump(page, () => page.getByRole('button', { name: back, exact: true }).click());
      const afterBack = await headings(page);
      await jump(page, () => page.goBack());
      const afterBrowserBack = await headings(page);
      check(same(afterBack, ['7']) && same(afterBrowserBack, ['4']),
            `${back} am Ende: 7, dann fuehrt das Zurueck des Browsers zu 4 (${afterBack}, ${afterBrowserBack})`);

      for (const [how, go] of [
        ['geoeffnet', () => page.goto(`${url}#99`)],
        ['angesprungen', () => goTo(page, '99')],
      ]) {
        await page.goto(`${url}#2`);
        await go();
        check(await seen(missingWords) && same(await headings(page), ['1']),
              `#99 ${how}: "${missingWords}" ueber dem Anfang`);
      }
      await goTo(page, '2');
      check(!(await seen(missingWords)), `#99: der Hinweis geht mit dem naechsten Sprung`);
    }

    // Back returns to where the reader had scrolled, in reading mode and in the whole book.
    const filler = Array.from({ length: 60 }, (_, line) => `<p>Am Tor, Zeile ${line + 1}.</p>`);
    const longUrl = buildPage(['*1', ...filler, '<p>Weiter bei #2.</p>', '*2', 'Im Hof. Weiter bei #1.', '']
      .join('\r\n'), 'Weit unten');
    await page.goto(longUrl);
    for (const view of ['Lesemodus', 'ganzes Buch']) {
      if (view === 'ganzes Buch') {
        await goTo(page, '1');
        await page.click('#ansicht');
      }
      const link = page.locator(view === 'ganzes Buch' ? '#abenteuer a[href="#2"]' : '#abschnitt a[href="#2"]');
      await link.scrollIntoViewIfNeeded();
      await settle(page);
      const before = await page.evaluate(() => scrollY);
      await jump(page, () => link.click());
      await settle(page);
      await jump(page, () => page.goBack());
      await settle(page);
      const after = await page.evaluate(() => scrollY);
      check(before > 500 && Math.abs(after - before) <= 2,
            `${view}: Zurueck kehrt dorthin zurueck, wo die Leserin war (${before}, ${after})`);
    }
  });

  // For a screen reader: landmarks, a heading for each section, the section in the title, the
  // focus on the new section's heading after a jump, the change said, jumps named by where they
  // go.
  await part('Vorlesen', async (open) => {
    const context = await open();
    const page = await context.newPage();
    for (const [options, sectionWord, jumpWord] of [
      [[], 'Abschnitt', 'Weiter bei Abschnitt'],
      [['--sprache', 'en'], 'Section', 'Go on at section'],
    ]) {
      const title = `Vorlesen ${sectionWord}`;
      const url = buildPage(sample, title, options);
      await page.goto(url);
      const outside = await page.evaluate(() => [...document.body.children]
        .filter((child) => !['header', 'nav', 'main', 'footer', 'script'].includes(child.localName))
        .map((child) => child.localName + (child.id ? `#${child.id}` : '')));
      check(outside.length === 0 && await page.locator('main #abschnitt').count() === 1
            && await page.locator('main #abenteuer').count() === 1,
            `${sectionWord}: alles steht in header, nav, main oder footer, das Buch in main (${outside})`);
      const startHeadings = async () => ({
        h1: await page.getByRole('heading', { level: 1 }).allTextContents(),
        h2: (await page.getByRole('heading', { level: 2 }).allTextContents()).map((text) => text.trim()),
      });
      const atStart = await startHeadings();
      check(same(atStart.h1, [title]) && same(atStart.h2, ['1']),
            `${sectionWord}: am Anfang der Titel als h1, Abschnitt 1 darunter (${JSON.stringify(atStart)})`);
      check(await page.title() === title, `${sectionWord}: am Anfang heisst die Seite wie das Buch`);

      await page.getByRole('link', { name: `${jumpWord} 2`, exact: true }).first().click();
      await page.waitForFunction((wanted) => location.hash === '#2' && document.title === wanted,
                                 `${sectionWord} 2 \u2013 ${title}`, { timeout: 5000 }).catch(() => {});
      const focused = await page.evaluate(() => {
        const element = document.activeElement;
        return [element.getAttribute('role') || element.localName, element.getAttribute('aria-level'),
                element.textContent.trim(), element.closest('#abschnitt') !== null];
      });
      const said = plainText(await page.evaluate(() =>
        [...document.querySelectorAll('[aria-live="polite"]')].map((region) => region.textContent).join(' ')));
      check(await page.title() === `${sectionWord} 2 \u2013 ${title}` && same(focused, ['heading', '2', '2', true])
            && said.includes(`${sectionWord} 2`),
            `${sectionWord}: nach dem Sprung Titel, Fokus auf der Ueberschrift 2, angesagt (${focused}; "${said}")`);
      const named = await page.$$eval('#abschnitt a[href^="#"]', (all) =>
        all.map((link) => [link.getAttribute('href').slice(1), link.getAttribute('aria-label')]));
      check(named.length > 0 && named.every(([label, name]) => name === `${jumpWord} ${label}`),
            `${sectionWord}: jeder Sprung sagt, wohin er fuehrt (${named.map(([, name]) => name)})`);
      // From a jump in the section, the keyboard's next Tab reaches the section's jumps.
      await page.keyboard.press('Tab');
      check(await page.evaluate(() => document.activeElement.closest('#abschnitt') !== null
                                && document.activeElement.localName === 'a'),
            `${sectionWord}: Tab geht von der Ueberschrift zu den Spruengen des Abschnitts`);

      // The whole book: each section a heading; a jump puts the focus on its heading.
      await page.click('#ansicht');
      const whole = (await page.getByRole('heading', { level: 2 }).allTextContents()).map((text) => text.trim());
      check(same(whole, names), `${sectionWord}: im ganzen Buch ist jeder Abschnitt eine Ueberschrift (${whole.length})`);
      await goTo(page, '5');
      check(await page.evaluate(() => document.activeElement.closest('a[name="5"]') !== null
                                && document.activeElement.getAttribute('role') === 'heading'),
            `${sectionWord}: im ganzen Buch steht der Fokus nach dem Sprung auf der Ueberschrift 5`);
      await page.click('#ansicht');

      // Started afresh: the focus is on the first section, not on the page.
      const again = await context.newPage();
      await again.goto(url);
      await again.locator('#von-vorn').click();
      check(await again.evaluate(() => document.activeElement.getAttribute('role') === 'heading'
                                 && document.activeElement.textContent.trim() === '1'),
            `${sectionWord}: nach "Von vorn" steht der Fokus auf Abschnitt 1`);
      await again.close();
      await page.evaluate(() => localStorage.clear());
    }
  });

  // Endings: a victory and a death, as the book marks them, in words and look of their own; an
  // ending without a mark keeps the plain words. A marked death that leads on is still an ending.
  await part('Sieg und Tod', async (open) => {
    const context = await open();
    const page = await context.newPage();
    const source = '<!-- sprungel: sieg -->Vorweg.\r\n*1\r\nAm Tor: #2, #3, #4, #5 oder #6.\r\n'
      + '*2\r\nFrei! <!-- sprungel: sieg -->\r\n*3\r\nVersunken. <!-- sprungel: tod -->\r\n'
      + '*4\r\nVerirrt.\r\n*5\r\nGefallen. Nochmal: #1 <!--Sprungel :TOD-->\r\n'
      + '*6\r\nNoch am Tor. Weiter bei #1.\r\n';
    const rows = [
      // label, the mark the ending shows ('' for none, null for no ending)
      ['2', 'sieg'], ['3', 'tod'], ['4', ''], ['5', 'tod'], ['6', null], ['1', null],
    ];
    for (const [options, endings] of [
      [[], { sieg: 'Gewonnen! Hier endet dein Abenteuer mit einem Sieg.',
             tod: 'Verloren. Hier endet dein Abenteuer mit dem Tod.', '': 'Hier endet dieser Weg.' }],
      [['--sprache', 'en'], { sieg: 'You have won! Your adventure ends here in victory.',
                              tod: 'You have lost. Your adventure ends here in death.',
                              '': 'This way ends here.' }],
    ]) {
      await page.goto(buildPage(source, `Enden ${options.length}`, options));
      const stripes = {};  // the colour of the ending's stripe, by mark
      for (const [label, mark] of rows) {
        await goTo(page, label);
        const shown = await page.locator('#ende').isVisible();
        if (shown) {
          stripes[mark] = await page.evaluate(() => {
            const style = getComputedStyle(document.getElementById('ende'));
            return style.borderLeftWidth === '0px' ? 'none' : style.borderLeftColor;
          });
        }
        const text = shown ? plainText(await page.locator('#ende-text').innerText()) : '';
        const classes = await page.getAttribute('#ende', 'class');
        const wrong = mark === null ? shown
          : !shown || text !== endings[mark] || ['sieg', 'tod'].some((kind) =>
            classes.split(' ').includes(kind) !== (kind === mark));
        check(!wrong, `Ende ${label} (${options.join(' ') || 'de'}): ${mark === null ? 'keins' : `"${endings[mark]}"`}`
              + ` (${shown ? `"${text}", ${classes}` : 'keins'})`);
      }
      // A victory and a death look apart from each other and from a plain ending.
      check(new Set([stripes.sieg, stripes.tod, stripes['']]).size === 3,
            `Sieg, Tod und Ende sehen verschieden aus (${JSON.stringify(stripes)})`);
    }
  });

  // Languages: the frame's words in the language of --sprache, the book in its own (German,
  // sprungel's language, unless the author says otherwise in the book).
  await part('Sprache des Buchs', async (open) => {
    const context = await open();
    const page = await context.newPage();
    const languageOf = (selector) => page.$eval(selector, (element) => element.closest('[lang]').lang);
    for (const [options, frame] of [[[], 'de'], [['--sprache', 'en'], 'en']]) {
      await page.goto(buildPage(sample, `Sprachen ${frame}`, options));
      const blurb = await page.$eval('.vorwort', (words) =>
        [...words.children].filter((child) => child.checkVisibility()).map((child) => child.lang).join());
      const jump = await languageOf('#abschnitt a[href="#2"]');
      await clickJump(page, '3');
      await clickJump(page, '6');
      await clickJump(page, '9');
      const found = {
        blurb, jump, book: await languageOf('#abschnitt big'), text: await page.$eval('#abschnitt', (view) =>
          [...view.childNodes].find((node) => node.nodeType === 3 && /\w/.test(node.data)).parentElement
            .closest('[lang]').lang),
        title: await languageOf('h1'), bar: await languageOf('#ansicht'), ending: await languageOf('#ende-text'),
        button: await languageOf('#neu-beginnen'),
      };
      check(found.book === 'de' && found.text === 'de' && found.title === 'de' && found.bar === frame
            && found.ending === frame && found.button === frame && found.blurb === frame && found.jump === frame,
            `--sprache ${frame}: das Buch deutsch, die Woerter des Rahmens ${frame} (${JSON.stringify(found)})`);
    }
  });

  // The whole book of a long book: the room kept for the pieces not yet drawn is near the room
  // they take when drawn, so that the scrollbar does not jump.
  await part('Platz im ganzen Buch', async (open) => {
    const context = await open();
    const page = await context.newPage();
    const prose = 'Der Nebel liegt schwer \u00fcber dem Moor, als du den alten Wachturm erreichst. Die T\u00fcr '
      + 'h\u00e4ngt schief in den Angeln, und aus dem oberen Fenster f\u00e4llt ein schwaches Licht.';
    for (const [shape, line] of [
      ['Prosa', (section) => `${prose} ${prose}\r\nWillst du zu #${section % 600 + 1} oder zu #${(section * 7) % 600 + 1}?`],
      ['kurz', (section) => `Weiter bei #${section % 600 + 1}.`],
    ]) {
      const source = [];
      for (let section = 1; section <= 600; ++section) {
        source.push(`*${section}`, line(section), '');
      }
      await page.goto(buildPage(source.join('\r\n'), `Platz ${shape}`));
      await page.waitForFunction(() => performance.getEntriesByName('sprungel-gegliedert').length > 0,
                                 null, { timeout: 15000 });
      await page.click('#ansicht');
      await settle(page);
      await page.waitForTimeout(300);
      await settle(page);
      const kept = await page.evaluate(() => document.documentElement.scrollHeight);
      await page.addStyleTag({ content: '* { content-visibility: visible !important; }' });
      await settle(page);
      const drawn = await page.evaluate(() => document.documentElement.scrollHeight);
      check(kept / drawn > 0.85 && kept / drawn < 1.15,
            `${shape}: der Platz fuer das ganze Buch ist fast der gezeichnete (${kept} zu ${drawn})`);
    }
  });

  // Dice: each kind in its range, shown, and a new throw shows a new result; none where the
  // author asks for none. Thrown by keyboard first.
  await part('Wuerfel', async (open) => {
    const dice = [
      ['keine', null],
      ['w6', (text) => /^[1-6]$/.test(text)],
      ['2w6', (text) => {
        const parts = /^([1-6]) \+ ([1-6]) = (\d+)$/.exec(text);
        return parts !== null && Number(parts[1]) + Number(parts[2]) === Number(parts[3]);
      }],
      ['w10', (text) => /^[0-9]$/.test(text)],
    ];
    const diceContext = await open();
    const dicePage = await diceContext.newPage();
    for (const [kind, valid] of dice) {
      await dicePage.goto(buildPage(sample, `Wuerfel ${kind}`, ['--wuerfel', kind]));
      if (valid === null) {
        check(!(await dicePage.locator('#wuerfeln').isVisible()) && !(await dicePage.locator('#wurf').isVisible()),
              `Wuerfel ${kind}: kein Wuerfel zu sehen`);
        continue;
      }
      await dicePage.focus('#wuerfeln');
      await dicePage.keyboard.press('Enter');
      const results = [(await dicePage.textContent('#wurf')).trim()];
      for (let roll = 0; roll < 60 && results.every((result) => result === results[0]); ++roll) {
        await dicePage.click('#wuerfeln');
        results.push((await dicePage.textContent('#wurf')).trim());
      }
      check(results.every(valid) && new Set(results).size > 1,
            `Wuerfel ${kind}: ${results.length} Wuerfe, jeder gueltig, das Ergebnis wechselt (${results.slice(-2)})`);
    }
  });

  // Keyboard: the controls in the bar are reached with Tab, and the focus can be seen.
  await part('Tastatur und Notizen', async (open) => {
    const keys = await open();
    const keyPage = await keys.newPage();
    await keyPage.goto(buildPage(sample, 'Tasten', ['--wuerfel', '2w6']));
    const reached = [];
    let outlined = true;
    for (let step = 0; step < 8; ++step) {
      await keyPage.keyboard.press('Tab');
      const [id, outline] = await keyPage.evaluate(() =>
        [document.activeElement.id, getComputedStyle(document.activeElement).outlineStyle]);
      reached.push(id);
      if (['ansicht', 'wuerfeln', 'notizen-knopf'].includes(id) && outline === 'none') {
        outlined = false;
      }
    }
    check(['ansicht', 'wuerfeln', 'notizen-knopf'].every((id) => reached.includes(id)) && outlined,
          `Tastatur: Umschalter, Wuerfel und Notizen erreichbar und sichtbar im Fokus (${reached})`);

    // Notes: kept per book across a reload, and not shown in another book.
    // The page keeps the notes as they are typed; what it kept and what it shows after the
    // reload are both said, so that a failure tells which side lost them.
    const notes = 'Lebenspunkte 12, Schluessel';
    await keyPage.click('#notizen-knopf');
    await keyPage.getByLabel('Deine Notizen').fill(notes);
    const kept = await keyPage.waitForFunction((text) => Object.keys(localStorage).some((key) => {
      try {
        return key.startsWith('sprungel:') && JSON.parse(localStorage.getItem(key)).notizen === text;
      } catch {
        return false;
      }
    }), notes, { timeout: 5000 }).then(() => true, () => false);
    await keyPage.reload();
    const readyAgain = await keyPage.waitForFunction(
      () => performance.getEntriesByName('sprungel-bereit').length > 0, null, { timeout: 5000 })
      .then(() => true, () => false);
    await keyPage.click('#notizen-knopf');
    const shown = await keyPage.getByLabel('Deine Notizen').inputValue();
    check(kept && readyAgain && shown === notes,
          `Notizen bleiben ueber ein Neuladen (gespeichert: ${kept}, Skript bereit: ${readyAgain}, `
          + `gezeigt: "${shown}")`);
    await clickJump(keyPage, '2');
    const otherBook = buildPage(sample, 'Ein anderes Buch');
    await keyPage.goto(otherBook);
    await keyPage.click('#notizen-knopf');
    check(await keyPage.getByLabel('Deine Notizen').inputValue() === ''
          && !(await keyPage.locator('#fortsetzen').isVisible()),
          'ein anderes Buch im selben Browser: eigene Notizen, kein fremder Weg');
  });

  // A long book: the whole book reads as without script, and sections shown alone read as in
  // it, across the places where the page divides a long book for speed.
  await part('langes Buch', async (open) => {
    const longSource = ['<div class="buch">', 'Vorweg.'];
    for (let section = 1; section <= 400; ++section) {
      longSource.push(`*${section}`);
      const text = `Text ${section} hier. Weiter bei #${Math.min(section + 1, 400)}.`;
      // Open paragraphs first, then an <i> left open around the rest of the book.
      longSource.push(section <= 150 && section % 3 === 0 ? `<p>${text}`
        : section === 151 ? `Offen <i>${text}` : text, '');
    }
    longSource.push('</div>');
    const longUrl = buildPage(longSource.join('\r\n'), 'Langes Buch');
    const plainLong = await open({ javaScriptEnabled: false });
    const plainLongPage = await plainLong.newPage();
    await plainLongPage.goto(longUrl);
    const withoutScript = lines(await plainLongPage.locator('#abenteuer').innerText());
    const longContext = await open();
    const longPage = await longContext.newPage();
    await longPage.goto(longUrl);
    const probe = ['1', '32', '33', '150', '151', '152', '250', '400'];
    const alone = {};
    for (const label of probe) {
      await goTo(longPage, label);
      alone[label] = await readingText(longPage);
    }
    await longPage.click('#ansicht');
    // Draw every part, also those off screen, to read the whole text.
    await longPage.addStyleTag({ content: '* { content-visibility: visible !important; }' });
    const withScript = lines(await longPage.locator('#abenteuer').innerText());
    check(same(withScript, withoutScript) && withScript.includes('400'),
          'langes Buch: das ganze Buch liest sich Zeile fuer Zeile wie ohne JavaScript');
    const longWhole = await wholeBookSections(longPage, Array.from({ length: 400 }, (_, i) => String(i + 1)));
    const differing = probe.filter((label) => alone[label] !== longWhole[label]
                                   || !alone[label].includes(`Text ${label} hier`));
    check(differing.length === 0, `langes Buch: Abschnitte allein wie im ganzen Buch (${differing})`);
    await longPage.reload();
    await goTo(longPage, '390');
    await settle(longPage);
    const deep = await longPage.$eval('a[name="390"] big', (big) => big.getBoundingClientRect().top);
    check(deep > 0 && deep < 100, `langes Buch: ein Sprung zu 390 steht oben (${deep})`);
  });

  // Without script: the whole book.
  await part('ohne JavaScript', async (open) => {
    const plain = await open({ javaScriptEnabled: false });
    const plainPage = await plain.newPage();
    await plainPage.goto(sampleUrl);
    check(same(await headings(plainPage), names), 'ohne JavaScript: alle Abschnitte sind zu sehen');
    check(!(await plainPage.locator('#ansicht').isVisible()) && !(await plainPage.locator('#notizen-knopf').isVisible()),
          'ohne JavaScript: keine Bedienelemente');
  });

  // On a phone: nothing wider than the screen, and every jump and control a finger's size.
  await part('Telefon', async (open) => {
    const phone = await open({ viewport: { width: 360, height: 640 }, isMobile: true,
                                             hasTouch: true });
    const phonePage = await phone.newPage();
    await phonePage.goto(buildPage(sample, 'Telefon', ['--wuerfel', '2w6']));
    const widths = await phonePage.evaluate(() =>
      [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
    check(widths[0] <= widths[1], `Telefon: die Seite ist nicht breiter als der Schirm (${widths})`);
    await phonePage.click('#wuerfeln');
    const small = [...await tooSmall(phonePage, '#abschnitt a[href], button')];
    for (const label of ['3', '6', '9']) {
      await jump(phonePage, () => phonePage.tap(`#abschnitt a[href="#${label}"]`));
    }
    small.push(...await tooSmall(phonePage, 'button'));
    await phonePage.goto(phonePage.url().replace(/#.*/, ''));
    small.push(...await tooSmall(phonePage, 'button'));
    check(small.length === 0 && same(await headings(phonePage), ['1']),
          `Telefon: Spruenge und Knoepfe mindestens 44 px (${small})`);
  });

  // A source in Windows-1252: the umlauts as rendered text, and the title given in UTF-8.
  await part('Windows-1252', async (open) => {
    const windowsSource = join(scratch, 'windows.txt');
    writeFileSync(windowsSource,
                  Buffer.from('*1\r\nK\xe4se, Br\xfccke und Gr\xf6\xdfe. Weiter bei #2.\r\n*2\r\nEnde\r\n',
                              'latin1'));
    const windows = await open();
    const windowsPage = await windows.newPage();
    await windowsPage.goto(buildPage(windowsSource, 'Gr\u00f6\u00dfe'));
    await windowsPage.click('#ansicht');
    const text = await windowsPage.locator('#abenteuer').innerText();
    check(text.includes('K\u00e4se, Br\u00fccke und Gr\u00f6\u00dfe'),
          'Windows-1252: die Umlaute sind zu lesen');
    check((await windowsPage.title()) === 'Gr\u00f6\u00dfe', 'der Titel ist zu lesen');
  });

  // On a phone, what the author puts in a section is no wider than the screen: a wide picture
  // shrinks to the column, keeping its shape, and a wide table scrolls inside its own box.
  await part('Telefon: breite Bilder und Tabellen', async (open) => {
    const picture = "data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='900' height='300'/>";
    const cells = (word) => Array.from({ length: 5 }, (_, i) => `<td>${word}${i}</td>`).join('');
    const wide = buildPage(`*1\nEin Bild: <img src="${picture}" width="900" height="300" alt="Karte">\n`
                           + `<table><tr>${cells('Lebenspunkteabzug')}</tr><tr>${cells('Gewandtheitswurf')}</tr></table>\n`
                           + 'Weiter bei #2.\n*2\nEnde.\n', 'Breit');
    const phone = await open({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    const phonePage = await phone.newPage();
    for (const [view, scope] of [['ein Abschnitt', '#abschnitt'], ['ganzes Buch', '#abenteuer']]) {
      await phonePage.goto(wide);
      if (scope === '#abenteuer') {
        await phonePage.click('#ansicht');
      }
      await settle(phonePage);
      const seen = await phonePage.evaluate((where) => {
        const image = document.querySelector(`${where} img`).getBoundingClientRect();
        const table = document.querySelector(`${where} table`);
        return { page: [document.documentElement.scrollWidth, 390],
                 image: [Math.round(image.right), Math.round(image.width / image.height * 100) / 100],
                 table: [table.getBoundingClientRect().right, table.scrollWidth, table.clientWidth] };
      }, scope);
      check(seen.page[0] === seen.page[1], `Telefon, ${view}: die Seite ist so breit wie der Schirm (${seen.page})`);
      check(seen.image[0] <= seen.page[1] && seen.image[1] === 3,
            `Telefon, ${view}: das Bild passt in die Spalte und behaelt seine Form (${seen.image})`);
      check(seen.table[0] <= seen.page[1] && seen.table[1] > seen.table[2],
            `Telefon, ${view}: die Tabelle laesst sich in ihrem Kasten verschieben (${seen.table})`);
    }
  });

  // Tables: cells stand apart, and the author's own rule for cells wins over the page's.
  await part('Tabellen', async (open) => {
    const table = '<table><tr><td>0</td><td>+1</td></tr><tr><td>6</td><td>5</td></tr></table>';
    const context = await open();
    const page = await context.newPage();
    for (const [what, source, gap] of [
      ['ohne eigene Regel', `*1\n${table}\n`, (space) => space >= 8],
      ['mit eigener Regel', `*1\n<style>td { padding: 0 }</style>${table}\n`, (space) => space < 4],
    ]) {
      await page.goto(buildPage(source, 'Tabelle'));
      await page.click('#ansicht');
      const space = await page.evaluate(() => {
        const row = document.querySelectorAll('#abenteuer tr')[1];
        const text = (cell) => { const range = document.createRange(); range.selectNodeContents(cell);
                                  return range.getBoundingClientRect(); };
        return Math.round(text(row.cells[1]).left - text(row.cells[0]).right);
      });
      check(gap(space), `Tabelle ${what}: Abstand zwischen "6" und "5" ${space} px`);
    }
  });

  // Light and dark: the page follows the reader's choice, and every kind of text keeps at least
  // 4.5:1 against what stands behind it.
  await part('hell und dunkel', async (open) => {
    const context = await open();
    const page = await context.newPage();
    const kinds = ['body', 'h1', '.vorwort p', 'big', 'a[href^="#"]', 'button', '#wurf', 'footer small',
                   '#notizen-text', '#notizen label'];
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.goto(buildPage(sample, 'Farben', ['--wuerfel', 'w6']));
      await page.click('#wuerfeln');
      await page.click('#notizen-knopf');
      const seen = await page.evaluate((selectors) => {
        const parse = (colour) => colour.match(/[\d.]+/g).map(Number);
        const light = ([r, g, b]) => [r, g, b].map((c) => c / 255)
          .map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
          .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
        const behind = (element) => {
          for (let at = element; at; at = at.parentElement) {
            const colour = parse(getComputedStyle(at).backgroundColor);
            if (colour.length < 4 || colour[3] > 0) {
              return colour;
            }
          }
          return [255, 255, 255];
        };
        const ratio = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
        const low = selectors.map((selector) => {
          const element = [...document.querySelectorAll(selector)].find((e) => e.checkVisibility());
          if (!element) {
            return `${selector} fehlt`;
          }
          const contrast = ratio(light(parse(getComputedStyle(element).color)), light(behind(element)));
          return contrast < 4.5 ? `${selector} ${contrast.toFixed(2)}` : null;
        }).filter((found) => found !== null);
        return { low, page: light(behind(document.body)), scheme: getComputedStyle(document.documentElement).colorScheme };
      }, kinds);
      check(seen.scheme.includes('dark') && seen.scheme.includes('light'),
            `${scheme}: die Seite nennt beide Farbschemata (${seen.scheme})`);
      check(scheme === 'light' ? seen.page > 0.8 : seen.page < 0.05,
            `${scheme}: der Grund folgt dem Schema (Helligkeit ${seen.page.toFixed(2)})`);
      check(seen.low.length === 0, `${scheme}: jeder Text mindestens 4,5:1 (${seen.low})`);
    }
  });

  // Print: no section shorter than a page is split over two pages, and no page but the last
  // stays near empty; with and without script, on two paper sizes. Read back from the PDF.
  await part('Druck', async (open) => {
    let reader = null;
    try {
      reader = execFileSync('sh', ['-c', 'command -v pdftotext'], { encoding: 'utf8' }).trim();
    } catch {
      console.log('SKIP: Druck: pdftotext fehlt (poppler-utils)');
      return;
    }
    for (const javaScriptEnabled of [true, false]) {
      const context = await open({ javaScriptEnabled });
      const page = await context.newPage();
      await page.goto(sampleUrl);
      for (const format of ['A4', 'A5']) {
        const what = `Druck ${format} ${javaScriptEnabled ? 'mit' : 'ohne'} JavaScript`;
        const pdf = join(scratch, 'druck.pdf');
        writeFileSync(pdf, await page.pdf({ format }));
        const sheets = execFileSync(reader, [pdf, '-'], { encoding: 'utf8' }).split('\f')
          .map(lines).filter((sheet, index, all) => sheet.length > 0 || index < all.length - 1);
        // Each section's lines, by the pages they stand on.
        const on = {};
        let section = null;
        let next = 0;
        sheets.forEach((sheet, number) => sheet.forEach((line) => {
          if (line === names[next]) {
            section = names[next];
            next += 1;
          }
          if (section !== null) {
            (on[section] ||= new Set()).add(number + 1);
          }
        }));
        const split = names.filter((label) => on[label]?.size !== 1);
        check(next === names.length && split.length === 0,
              `${what}: kein Abschnitt auf zwei Seiten (${split.map((label) => `${label}:${[...(on[label] || [])]}`)})`);
        const fullest = Math.max(...sheets.map((sheet) => sheet.length));
        const thin = sheets.map((sheet, index) => [index + 1, sheet.length])
          .filter(([number, count]) => number < sheets.length && count < fullest / 2);
        check(thin.length === 0, `${what}: keine Seite vor der letzten halb leer (${sheets.map((sheet) => sheet.length)})`);
      }
    }
  });

  // axe-core with the WCAG 2.2 AA rules, on the states the page's style shapes: light, dark, a
  // phone, without script, and a wide table, which scrolls in a box the keyboard can reach.
  // Nothing may be found, of colours and sizes or of the page's structure.
  await part('axe-core', async (open) => {
    let axeSource;
    try {
      axeSource = readFileSync(join(import.meta.dirname, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
    } catch {
      console.log('SKIP: axe-core: fehlt (npm ci --prefix tests/browser)');
      return;
    }
    const styleRules = new Set(['color-contrast', 'target-size', 'meta-viewport', 'link-in-text-block',
                                'avoid-inline-spacing']);
    const tableBook = buildPage('*1\n<table><tr><td>Lebenspunkteabzug</td><td>Gewandtheitswurf</td>'
                                + '<td>Lebenspunkteabzug</td><td>Gewandtheitswurf</td></tr></table>\nWeiter bei #2.\n*2\nEnde.\n',
                                'Tabelle', ['--wuerfel', 'w6']);
    const phone = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true };
    for (const [what, options, scheme, url] of [
      ['hell', {}, 'light', sampleUrl],
      ['dunkel', {}, 'dark', sampleUrl],
      ['Telefon dunkel', phone, 'dark', tableBook],
      ['Telefon hell', phone, 'light', tableBook],
      ['ohne JavaScript hell', { ohneSkript: true }, 'light', sampleUrl],
      ['ohne JavaScript dunkel', { ohneSkript: true }, 'dark', sampleUrl],
    ]) {
      const { ohneSkript, ...contextOptions } = options;
      const context = await open({ ...contextOptions, colorScheme: scheme });
      const page = await context.newPage();
      if (ohneSkript) {
        // axe needs script of its own: the page's scripts are taken out on the way instead.
        await page.route('**/*', async (route) => {
          const response = await route.fetch();
          const body = (await response.text()).replace(/<script>[^]*?<\/script>/g, '');
          await route.fulfill({ response, body });
        });
      }
      await page.goto(url);
      await settle(page);
      if (ohneSkript && await page.evaluate(() => document.documentElement.classList.contains('mit-skript'))) {
        check(false, `axe-core ${what}: die Skripte der Seite liefen doch`);
      }
      await page.evaluate(axeSource);
      const found = await page.evaluate(() => axe.run(document, {
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
      }).then((result) => result.violations.map((violation) =>
        ({ id: violation.id, where: violation.nodes.map((node) => node.target.join(' ')).slice(0, 3) }))));
      const ours = found.filter((violation) => styleRules.has(violation.id));
      check(ours.length === 0, `axe-core ${what}: nichts an Farben und Groessen (${JSON.stringify(ours)})`);
      const rest = found.filter((violation) => !styleRules.has(violation.id))
        .map((violation) => `${violation.id} (${violation.where})`);
      check(rest.length === 0, `axe-core ${what}: nichts am Aufbau der Seite (${rest.join(', ')})`);
    }
  });
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}

console.log(failures === 0 ? 'alle Pruefungen bestanden' : `${failures} Pruefungen fehlgeschlagen`);
process.exit(failures === 0 ? 0 : 1);

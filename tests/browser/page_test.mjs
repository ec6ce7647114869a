// The page that sprungel-seite builds, in a real browser: Debian's Chromium, driven headless.
// Usage: node page_test.mjs SPRUNGEL_SEITE SOURCE_DIR
// Exit status 0 when every check holds, 1 otherwise, 77 when no browser is there to drive.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [tool, sourceDir] = process.argv.slice(2);
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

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
function buildPage(source, page, title) {
  execFileSync(tool, ['--titel', title, source, page], { stdio: 'inherit' });
  return pathToFileURL(page).href;
}

const sampleUrl = buildPage(join(sourceDir, 'beispiele', 'moorturm.txt'),
                            join(scratch, 'moorturm.html'), 'Der Turm im Moor');
// A source in Windows-1252: its umlauts must read right on the page.
const windowsSource = join(scratch, 'windows.txt');
writeFileSync(windowsSource,
              Buffer.from('*1\r\nK\xe4se, Br\xfccke und Gr\xf6\xdfe. Weiter bei #2.\r\n*2\r\nEnde\r\n',
                          'latin1'));
const windowsUrl = buildPage(windowsSource, join(scratch, 'windows.html'), 'Gr\u00f6\u00dfe');

const browser = await playwright.chromium.launch({
  executablePath: chromiumPath,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

// The labels of the sections that can be seen, in page order.
async function visibleSections(page) {
  return page.$$eval('#abenteuer a[name]', (anchors) =>
    anchors.filter((anchor) => anchor.checkVisibility()).map((anchor) => anchor.getAttribute('name')));
}

try {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(sampleUrl);

  const links = await page.$$eval('#abenteuer a[href^="#"]', (all) =>
    all.map((link) => decodeURIComponent(link.getAttribute('href').slice(1))));
  const names = await page.$$eval('a[name]', (all) => all.map((anchor) => anchor.getAttribute('name')));
  check(links.length > 10 && links.every((label) => names.includes(label)),
        `jeder der ${links.length} Spruenge hat sein Ziel`);

  check(JSON.stringify(await visibleSections(page)) === JSON.stringify(['1']),
        'Lesemodus: am Anfang ist Abschnitt 1 zu sehen');
  check(await page.locator('.vorwort').isVisible() && await page.locator('.vorspann').isVisible(),
        'Lesemodus: am Anfang sind Vorwort und Vorspann zu sehen');

  await page.click('#abenteuer .abschnitt.gezeigt a[href="#2"]');
  check(JSON.stringify(await visibleSections(page)) === JSON.stringify(['2']),
        'Lesemodus: ein Klick auf #2 zeigt genau Abschnitt 2');
  check(!(await page.locator('.vorwort').isVisible()), 'Lesemodus: das Vorwort ist dann verborgen');
  const second = (await page.$$eval('.abschnitt.gezeigt a[href^="#"]', (all) =>
    all.map((link) => link.getAttribute('href'))))[0];
  await page.click(`#abenteuer .abschnitt.gezeigt a[href="${second}"]`);
  check(JSON.stringify(await visibleSections(page)) === JSON.stringify([second.slice(1)]),
        `Lesemodus: von dort zeigt ${second} genau seinen Abschnitt`);
  await page.goBack();
  check(JSON.stringify(await visibleSections(page)) === JSON.stringify(['2']),
        'Lesemodus: Zurueck zeigt wieder Abschnitt 2');
  await page.goBack();
  check(JSON.stringify(await visibleSections(page)) === JSON.stringify(['1']),
        'Lesemodus: noch einmal Zurueck zeigt den Anfang');

  await page.click('#ansicht');
  check(JSON.stringify(await visibleSections(page)) === JSON.stringify(names),
        'ganzes Buch: alle Abschnitte sind zu sehen');
  // A jump to the last section puts it at the top of the window.
  const last = names[names.length - 1];
  await page.evaluate((label) => { location.hash = '#' + label; }, last);
  await page.waitForTimeout(100);
  const top = await page.$eval(`a[name="${last}"]`, (anchor) => anchor.getBoundingClientRect().top);
  check(Math.abs(top) < 2, `ganzes Buch: ein Sprung zum letzten Abschnitt ${last} steht oben (${top})`);
  await page.click('#ansicht');
  check(JSON.stringify(await visibleSections(page)) === JSON.stringify([last]),
        'zurueck im Lesemodus: nur der Abschnitt, bei dem man war');
  await context.close();

  // Without script: the whole book.
  const plain = await browser.newContext({ javaScriptEnabled: false });
  const plainPage = await plain.newPage();
  await plainPage.goto(sampleUrl);
  check(JSON.stringify(await visibleSections(plainPage)) === JSON.stringify(names),
        'ohne JavaScript: alle Abschnitte sind zu sehen');
  check(!(await plainPage.locator('#ansicht').isVisible()), 'ohne JavaScript: kein Umschalter');
  await plain.close();

  // On a phone: nothing wider than the screen.
  const phone = await browser.newContext({ viewport: { width: 360, height: 640 }, isMobile: true,
                                           hasTouch: true });
  const phonePage = await phone.newPage();
  await phonePage.goto(sampleUrl);
  const widths = await phonePage.evaluate(() =>
    [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  check(widths[0] <= widths[1], `Telefon: die Seite ist nicht breiter als der Schirm (${widths})`);
  await phone.close();

  // A Windows-1252 source: the umlauts as rendered text, and the title given in UTF-8.
  const windows = await browser.newContext();
  const windowsPage = await windows.newPage();
  await windowsPage.goto(windowsUrl);
  const text = await windowsPage.locator('#abenteuer').innerText();
  check(text.includes('K\u00e4se, Br\u00fccke und Gr\u00f6\u00dfe'),
        'Windows-1252: die Umlaute sind zu lesen');
  check((await windowsPage.title()) === 'Gr\u00f6\u00dfe', 'der Titel ist zu lesen');
  await windows.close();
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}

console.log(failures === 0 ? 'alle Pruefungen bestanden' : `${failures} Pruefungen fehlgeschlagen`);
process.exit(failures === 0 ? 0 : 1);

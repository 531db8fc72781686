// The HTML report in Debian's Chromium, headless: the demo's page and a
// generated 12,000-item plant's page show the same totals and worst groups
// as the JSON output of the same report, sort and filter their tables, fit
// 1,280 px without sideways scrolling, print the first screen on a page of
// its own and the summaries, all within the width of A4, and log no script
// error. Keeps a screenshot of the demo page.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');

const { demoReport, launchChromium, openPage, plantReport, sreqReport } = require('./page_harness.cjs');

const work = process.env.SREQ_WORK_DIR;
assert.ok(work, 'SREQ_WORK_DIR is not set: run the tests through ctest');
fs.mkdirSync(work, { recursive: true });

const PLANT_ITEMS = 12000;
// A4 less the page's 12 mm margins, in CSS pixels (96 a inch): what a printout lays out on.
const PRINT_WIDTH = ((210 - 2 * 12) / 25.4) * 96;
const PRINT_HEIGHT = ((297 - 2 * 12) / 25.4) * 96;
const KINDS = ['item', 'scope', 'characteristic'];
const ID_FIELD = { item: 'item_id', scope: 'scope_id', characteristic: 'characteristic_id' };

function readJson(file) { return JSON.parse(fs.readFileSync(file, 'utf8')); }

// The group id in a table cell: "7", or "7 Pump housing" with the store's name.
function idOf(label) {
  const match = /^(-?\d+)( |$)/.exec(label.trim());
  assert.ok(match, `no id in the label '${label}'`);
  return Number(match[1]);
}

// The groups of a kind, worst first: lowest compliance, most missed, lowest id.
function worstFirst(report, kind) {
  return report.rows.filter((row) => row.kind === kind).sort((a, b) =>
    a.compliance_ratio - b.compliance_ratio || b.missed_count - a.missed_count || a[ID_FIELD[kind]] - b[ID_FIELD[kind]]);
}

async function cells(page, table) {
  return page.$$eval(`#table-${table} tbody tr`, (rows) => rows.map((row) => [...row.cells].map((c) => c.textContent)));
}

async function rangeText(page, table) {
  return page.$eval(`#table-${table} .range`, (element) => element.textContent);
}

async function clickHeader(page, table, title) {
  await page.locator(`#table-${table} thead th`).filter({ hasText: new RegExp(`^${title}`) }).first().click();
}

async function headerSort(page, table, title) {
  return page.locator(`#table-${table} thead th`).filter({ hasText: new RegExp(`^${title}`) }).first()
    .getAttribute('aria-sort');
}

async function setFilter(page, kind, text) {
  const before = await rangeText(page, 'detail');
  await page.fill(`#filter-${kind}`, text);
  await page.waitForFunction((old) => document.querySelector('#table-detail .range').textContent !== old, before);
}

// Every check below, over one page and the JSON of the same report.
function pageChecks(name, make) {
  describe(name, () => {
    let browser, page, errors, report, files;
    before(async () => {
      files = make();
      report = readJson(files.json);
      browser = await launchChromium();
      ({ page, errors } = await openPage(browser, files.html));
    });
    after(async () => { if (browser) await browser.close(); });

    test('the totals shown are those of the JSON output', async () => {
      const total = report.rows.find((row) => row.kind === 'total');
      const text = async (id) => page.$eval(`#${id}`, (element) => element.textContent);
      assert.equal(Number(await text('total-due')), total.expected_count);
      assert.equal(Number(await text('total-taken')), total.taken_count);
      assert.equal(Number(await text('total-missed')), total.missed_count);
      const compliance = await text('total-compliance');
      assert.match(compliance, /^\d+\.\d%$/);
      assert.ok(Math.abs(parseFloat(compliance) - total.compliance_ratio * 100) <= 0.05 + 1e-9, compliance);
      const ppm = Number(await text('total-ppm'));
      assert.ok(Math.abs(ppm - total.out_of_spec_fraction * 1e6) <= 0.5 + 1e-9, String(ppm));
      const audit = await page.$eval('#audit', (element) => element.textContent);
      assert.ok(audit.includes(report.window_start), audit);
      assert.ok(audit.includes(report.clock), audit);
    });

    test('each chart shows the worst groups first, as many as asked, and how many more there are', async () => {
      for (const kind of KINDS) {
        const expected = worstFirst(report, kind).map((row) => row[ID_FIELD[kind]]);
        const shown = await page.$$eval(`#chart-${kind} g.bar`, (bars) => bars.map((bar) => Number(bar.dataset.id)));
        assert.deepEqual(shown, expected.slice(0, 20), kind);
        const note = await page.$eval(`#chart-${kind} .more`, (element) => element.textContent);
        assert.equal(note, expected.length > 20
          ? `The worst 20 of ${expected.length}; ${expected.length - 20} more in the table below.`
          : `All ${expected.length} shown.`, kind);
      }
    });

    test('the summary tables list every group and sort by any column', async () => {
      for (const kind of KINDS) {
        const count = report.rows.filter((row) => row.kind === kind).length;
        assert.match(await rangeText(page, kind), new RegExp(` of ${count}$`), kind);
      }
      const ids = report.rows.filter((row) => row.kind === 'item').map((row) => row.item_id);
      const worst = worstFirst(report, 'item')[0];
      assert.equal(await headerSort(page, 'item', 'compliance'), 'ascending');
      assert.ok(Math.abs(parseFloat((await cells(page, 'item'))[0][4]) - worst.compliance_ratio * 100) <= 0.05 + 1e-9);
      // A summary's summed interval lengths are no hours of production: the summary tables show none.
      for (const kind of KINDS) {
        const titles = await page.$$eval(`#table-${kind} thead th`, (list) => list.map((th) => th.textContent));
        assert.ok(!titles.some((title) => /hours/.test(title)), `${kind}: ${titles.join(', ')}`);
      }

      await clickHeader(page, 'item', 'item');
      assert.equal(await headerSort(page, 'item', 'item'), 'ascending');
      assert.equal(await headerSort(page, 'item', 'compliance'), 'none');
      assert.equal(idOf((await cells(page, 'item'))[0][0]), Math.min(...ids));
      await clickHeader(page, 'item', 'item');
      assert.equal(await headerSort(page, 'item', 'item'), 'descending');
      assert.equal(idOf((await cells(page, 'item'))[0][0]), Math.max(...ids));

      const details = report.rows.filter((row) => row.kind === 'detail');
      await clickHeader(page, 'detail', 'missed');
      assert.equal(Number((await cells(page, 'detail'))[0][10]), Math.min(...details.map((row) => row.missed_count)));
      await clickHeader(page, 'detail', 'missed');
      const sorted = (await cells(page, 'detail')).map((row) => Number(row[10]));
      assert.equal(sorted[0], Math.max(...details.map((row) => row.missed_count)));
      assert.deepEqual(sorted, [...sorted].sort((a, b) => b - a), 'the page shown is in order');
    });

    test('filters by item, scope and characteristic narrow every table to the matching rows', async () => {
      const details = report.rows.filter((row) => row.kind === 'detail');
      const item = worstFirst(report, 'item')[0].item_id;
      await setFilter(page, 'item', String(item));
      const itemRows = await cells(page, 'item');
      assert.equal(itemRows.length, 1);
      assert.equal(idOf(itemRows[0][0]), item);
      const ofItem = details.filter((row) => row.item_id === item).length;
      assert.match(await rangeText(page, 'detail'), new RegExp(`^rows 1\u2013${Math.min(50, ofItem)} of ${ofItem} `));
      for (const row of await cells(page, 'detail')) assert.equal(idOf(row[0]), item);
      const scopes = report.rows.filter((row) => row.kind === 'scope').length;
      assert.match(await rangeText(page, 'scope'), new RegExp(` of ${scopes}$`), 'no scope filter given');

      await setFilter(page, 'item', '');
      const characteristic = worstFirst(report, 'characteristic')[0].characteristic_id;
      await setFilter(page, 'characteristic', String(characteristic));
      const ofCharacteristic = details.filter((row) => row.characteristic_id === characteristic).length;
      assert.match(await rangeText(page, 'detail'), new RegExp(` of ${ofCharacteristic} `));
      for (const row of await cells(page, 'detail')) assert.equal(idOf(row[2]), characteristic);

      await setFilter(page, 'characteristic', 'no group has this name');
      assert.equal(await rangeText(page, 'detail'), 'no rows match');
      assert.equal((await cells(page, 'detail')).length, 0);
      await page.click('#filter-clear');
      assert.equal(await rangeText(page, 'detail'), `rows 1\u2013${Math.min(50, details.length)} of ${details.length}`);

      // By scope: the scope table keeps that scope, the detail rows are that scope's, the item table has no
      // scope column and keeps every item.
      const scopeRow = worstFirst(report, 'scope')[0];
      const ofScope = details.filter((row) => row.scope_id === scopeRow.scope_id).length;
      assert.ok(ofScope > 0 && ofScope < details.length, `scope ${scopeRow.scope_id} holds ${ofScope} rows`);
      await setFilter(page, 'scope', String(scopeRow.scope_id));
      const scopeRows = await cells(page, 'scope');
      assert.equal(scopeRows.length, 1);
      assert.equal(idOf(scopeRows[0][0]), scopeRow.scope_id);
      assert.match(await rangeText(page, 'detail'), new RegExp(`^rows 1\u2013${Math.min(50, ofScope)} of ${ofScope} `));
      for (const row of await cells(page, 'detail')) assert.equal(idOf(row[1]), scopeRow.scope_id);
      const items = report.rows.filter((row) => row.kind === 'item').length;
      assert.match(await rangeText(page, 'item'), new RegExp(` of ${items}$`), 'no item filter given');
      await setFilter(page, 'scope', '');
      if (scopeRow.scope_name) {
        // By name: every scope whose name holds the text, whatever its case.
        const needle = scopeRow.scope_name.toUpperCase();
        const named = new Set(report.rows.filter((row) => row.kind === 'scope' &&
          `${row.scope_id} ${row.scope_name}`.toUpperCase().includes(needle)).map((row) => row.scope_id));
        const ofName = details.filter((row) => named.has(row.scope_id)).length;
        await setFilter(page, 'scope', needle);
        assert.deepEqual(new Set((await cells(page, 'scope')).map((row) => idOf(row[0]))), named);
        assert.match(await rangeText(page, 'detail'), new RegExp(` of ${ofName} `));
        for (const row of await cells(page, 'detail')) {
          assert.ok(named.has(idOf(row[1])), row.join(' | '));
          assert.ok(row[1].endsWith(scopeRow.scope_name), row[1]);
        }
      }
      await page.click('#filter-clear');
    });

    test('the detail rows are laid out a page at a time, interval starts as the JSON writes them', async () => {
      const details = report.rows.filter((row) => row.kind === 'detail').length;
      assert.equal((await cells(page, 'detail')).length, Math.min(50, details));
      const starts = new Set(report.rows.filter((row) => row.kind === 'detail').map((row) =>
        `${row.item_id} ${row.characteristic_id} ${row.interval_start}`));
      // A row counted from before the window carries a mark after its interval start.
      const before = new Set(report.rows.filter((row) => row.kind === 'detail' && row.interval_start < report.window_start)
        .map((row) => `${row.item_id} ${row.characteristic_id} ${row.interval_start}`));
      for (const row of await cells(page, 'detail')) {
        const start = row[5].replace(/ \u25C0$/, '');
        const key = `${idOf(row[0])} ${idOf(row[2])} ${start}`;
        assert.ok(starts.has(key), row.join(' | '));
        assert.equal(row[5].endsWith(' \u25C0'), before.has(key), row.join(' | '));
      }
      if (details > 50) {
        await page.click('#table-detail .pager [data-go="last"]');
        const last = details - Math.floor((details - 1) / 50) * 50;
        assert.equal((await cells(page, 'detail')).length, last);
        assert.match(await rangeText(page, 'detail'), new RegExp(`\u2013${details} of ${details}$`));
      }
    });

    test('nothing scrolls sideways at 1280 px', async () => {
      const widths = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth,
        view: document.documentElement.clientWidth,
        tables: [...document.querySelectorAll('.table-place')].map((place) => place.scrollWidth - place.clientWidth),
      }));
      assert.ok(widths.page <= widths.view, JSON.stringify(widths));
      for (const overflow of widths.tables) assert.ok(overflow <= 0, JSON.stringify(widths));
    });

    test('print shows the first screen and every summary row, without controls or detail rows', async () => {
      await page.emulateMedia({ media: 'print' });
      await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
      const shown = await page.evaluate(() => Object.fromEntries(
        ['.first-screen', '#tables', '#filters', '#details', '#table-item .pager'].map((selector) =>
          [selector, getComputedStyle(document.querySelector(selector)).display !== 'none'])));
      assert.deepEqual(shown, { '.first-screen': true, '#tables': true, '#filters': false, '#details': false,
        '#table-item .pager': false });
      const items = report.rows.filter((row) => row.kind === 'item').length;
      assert.equal((await cells(page, 'item')).length, items);
      await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
      await page.emulateMedia({ media: 'screen' });
      assert.equal((await cells(page, 'item')).length, Math.min(25, items));
    });

    test('printed on A4, nothing is wider than the paper and the first screen fits on the first page alone', async () => {
      // Chromium prints at the width between the page's margins: laid out at that width for print media,
      // the page shows what the paper gets.
      const { page: paper, errors: paperErrors } = await openPage(browser, files.html,
        { width: Math.floor(PRINT_WIDTH), height: Math.floor(PRINT_HEIGHT) });
      try {
        await paper.emulateMedia({ media: 'print' });
        await paper.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
        const layout = await paper.evaluate(() => {
          const wide = [];
          for (const element of document.body.querySelectorAll('*')) {
            if (element.getClientRects().length === 0) continue;  // not laid out, as what print hides
            const box = element.getBoundingClientRect();
            if (box.left < -0.5 || box.right > document.documentElement.clientWidth + 0.5)
              wide.push(`${element.tagName.toLowerCase()}.${element.getAttribute('class') || ''} ` +
                `${Math.round(box.left)}..${Math.round(box.right)}`);
          }
          const first = document.querySelector('.first-screen').getBoundingClientRect();
          return { scrollWidth: document.documentElement.scrollWidth, view: document.documentElement.clientWidth,
            wide: wide.slice(0, 10), firstTop: first.top, firstBottom: first.bottom,
            timelines: [...document.querySelectorAll('svg.timeline')].map((svg) => svg.getBoundingClientRect().width),
            breakAfter: getComputedStyle(document.querySelector('.first-screen')).breakAfter };
        });
        assert.equal(layout.view, Math.floor(PRINT_WIDTH));
        assert.deepEqual(layout.wide, [], 'laid out past the printable width');
        assert.ok(layout.scrollWidth <= layout.view, JSON.stringify(layout));
        assert.ok(layout.timelines.length > 0, 'the drill-down is printed');
        for (const width of layout.timelines) assert.ok(width > 0 && width <= PRINT_WIDTH, String(width));
        assert.ok(layout.firstTop >= 0 && layout.firstBottom <= PRINT_HEIGHT,
          `the first screen runs ${Math.round(layout.firstBottom)} px down a ${Math.round(PRINT_HEIGHT)} px page`);
        assert.equal(layout.breakAfter, 'page', 'the tables start on a page of their own');
        assert.deepEqual(paperErrors, []);

        // The real printout is A4: one page for the first screen, then the summaries and the drill-down.
        const pdf = await paper.pdf({ preferCSSPageSize: true, printBackground: true });
        const text = pdf.toString('latin1');
        const sizes = new Set([...text.matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g)]
          .map((match) => `${Math.round(match[1])}x${Math.round(match[2])}`));
        assert.deepEqual([...sizes], ['595x842'], 'every page is A4 (points)');
        assert.ok((text.match(/\/Type\s*\/Page[^s]/g) || []).length >= 2, 'the first screen has a page of its own');
      } finally {
        await paper.close();
      }
    });

    test('the page logged no script error', () => {
      assert.deepEqual(errors, []);
    });
  });
}

pageChecks('the demo page', () => demoReport(work));
pageChecks(`the page of a ${PLANT_ITEMS}-item plant`, () => plantReport(work, PLANT_ITEMS));

describe('the demo page as a person sees it', () => {
  let browser;
  before(async () => { browser = await launchChromium(); });
  after(async () => { if (browser) await browser.close(); });

  test('a screenshot of its first screen is kept', async () => {
    const { page, errors } = await openPage(browser, demoReport(work).html, { width: 1280, height: 800 });
    const file = path.join(work, 'demo-page.png');
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10000, 'the screenshot is not blank');
    assert.deepEqual(errors, []);
  });

  test('thresholds and chart length from the command line reach the page', async () => {
    const files = demoReport(work, ['--good', '99', '--warn', '93', '--worst', '3']);
    const report = readJson(files.json);
    const { page, errors } = await openPage(browser, files.html);
    const legend = await page.$eval('#legend', (element) => element.textContent);
    assert.ok(legend.includes('at least 99.0%') && legend.includes('below 93.0%'), legend);
    const bars = await page.$$eval('#chart-item g.bar', (list) => list.map((bar) => ({
      id: Number(bar.dataset.id), band: bar.classList.contains('good') ? 'good' : bar.classList.contains('warn')
        ? 'warn' : 'bad' })));
    const worst = worstFirst(report, 'item').slice(0, 3);
    assert.deepEqual(bars, worst.map((row) => ({ id: row.item_id,
      band: row.compliance_ratio >= 0.99 ? 'good' : row.compliance_ratio >= 0.93 ? 'warn' : 'bad' })));
    const cellBands = await page.$$eval('#table-item tbody tr td:nth-child(5)', (list) => list.map((cell) => cell.className));
    assert.ok(cellBands.every((name) => /^n (good|warn|bad)$/.test(name)), cellBands.join());
    assert.deepEqual(errors, []);
  });

  test('the trend drawn is trend\'s JSON: a point per day, the total and each scope, in the bands', async () => {
    const files = demoReport(work);
    const report = readJson(files.json);
    const trendFile = path.join(work, 'demo-trend.json');
    assert.equal(sreqReport(['trend', '--db', path.join(work, 'demo.db'), '--from', report.window_start, '--to',
      report.window_end, '--now', report.clock, '--format', 'json', '-o', trendFile]), 0);
    const trend = readJson(trendFile);
    const expected = trend.periods.filter((p) => !p.before_window && !p.after_window && p.compliance !== null)
      .map((p) => `${p.group} ${p.id === null ? 0 : p.id} ${p.start} ${p.compliance}`).sort();
    const { page, errors } = await openPage(browser, files.html);
    assert.equal(await page.$eval('#trend', (element) => element.dataset.per), 'day');
    const drawn = await page.$$eval('#trend g.trend-line circle.point', (points) => points.map((point) => {
      const line = point.closest('g.trend-line');
      return `${line.dataset.group} ${line.dataset.id} ${point.dataset.start} ${Number(point.dataset.compliance)}`;
    }));
    assert.deepEqual(drawn.sort(), expected);
    const scopes = report.rows.filter((row) => row.kind === 'scope').length;
    assert.equal(await page.$$eval('#trend g.trend-line', (lines) => lines.length), 1 + scopes);
    assert.equal(expected.length, 7 * (1 + scopes), 'every day of the week has a point on every line');
    assert.deepEqual((await page.$$eval('#trend rect.band', (bands) => bands.map((band) => band.classList[1]))),
      ['good', 'warn', 'bad']);
    // In the first screen, above the worst-first charts.
    assert.ok(await page.$eval('.first-screen', (screen) => screen.contains(document.getElementById('trend'))));
    assert.deepEqual(errors, []);

    // A week's window holds one week, no two: no trend; --per none leaves it out too.
    for (const per of ['week', 'none']) {
      const other = demoReport(work, ['--per', per]);
      const { page: plain, errors: plainErrors } = await openPage(browser, other.html);
      assert.equal(await plain.$('#trend'), null, per);
      assert.deepEqual(plainErrors, []);
      await plain.close();
    }
  });

  test('rows counted from before the window are said so by the totals and drawn so in the drill-down', async () => {
    const files = demoReport(work);
    const report = readJson(files.json);
    const { page, errors } = await openPage(browser, files.html);
    const rows = report.detail_rows_counted_from_before_window;
    assert.ok(rows > 0, 'the demo has intervals that began before its window');
    const note = await page.$eval('#counted-span', (element) => element.textContent);
    assert.ok(note.includes(`${rows} detail rows count from their interval start, before the window start ` +
      report.window_start), note);
    const drills = await page.$$eval('.drill', (list) => list.map((drill) => ({
      marked: drill.querySelector('p .before-window') !== null,
      drawn: drill.querySelector('svg .window-start') !== null,
      start: /interval from (\S+)/.exec(drill.querySelector('p').textContent)[1] })));
    assert.ok(drills.some((drill) => drill.marked) && drills.some((drill) => !drill.marked));
    for (const drill of drills) {
      assert.equal(drill.marked, drill.start < report.window_start, drill.start);
      assert.equal(drill.drawn, drill.marked, drill.start);
    }
    assert.deepEqual(errors, []);
  });

  test('a cancelled run keeps its incomplete banner', async () => {
    // A cancelled run's page goes beside the file asked for, as FILE.partial; the file itself is not written.
    const file = path.join(work, 'demo-cancelled.html');
    for (const stale of [file, `${file}.partial`]) fs.rmSync(stale, { force: true });
    const code = sreqReport(['demo', '--db', path.join(work, 'demo.db'), '--format', 'html', '-o', file,
      '--cancel-after-polls', '2']);
    assert.equal(code, 3);
    assert.ok(!fs.existsSync(file), 'the cancelled run wrote the file asked for');
    const shown = path.join(work, 'demo-cancelled-partial.html');  // a browser takes a page by its name's ending
    fs.copyFileSync(`${file}.partial`, shown);
    const { page, errors } = await openPage(browser, shown);
    assert.ok(await page.isVisible('#incomplete'));
    assert.match(await page.$eval('#incomplete p.incomplete', (element) => element.textContent),
      /^Incomplete: the run was cancelled/);
    assert.deepEqual(errors, []);
  });
});

// The HTML report of a generated plant in headless Chromium: the page's
// size and the time from navigation to its first screen drawn (the grand
// total, the legend and the three worst-first charts on screen, one frame
// after the last chart's note exists), its first contentful paint, and the
// time until the tables are laid out. Every figure is the median of the
// runs, each in a new browser page.
//   node page_benchmark.cjs [ITEMS [RUNS]]   (scripts/bench.sh page sets the environment)
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const { launchChromium, plantReport } = require('../tests/browser/page_harness.cjs');

const items = Number(process.argv[2] || 12000);
const runs = Number(process.argv[3] || 5);
const work = process.env.SREQ_WORK_DIR;
if (!work) throw new Error('SREQ_WORK_DIR is not set: run through scripts/bench.sh page');
fs.mkdirSync(work, { recursive: true });

const SIZE_TARGET = 4 * 1024 * 1024;
const FIRST_SCREEN_TARGET_MS = 2000;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

async function measure(browser, file) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto('file://' + file, { waitUntil: 'commit' });
  await page.waitForSelector('#chart-characteristic .more');
  const firstScreen = await page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())))));
  await page.waitForSelector('body[data-tables="ready"]', { timeout: 60000 });
  const tables = await page.evaluate(() => performance.now());
  const paint = await page.evaluate(() =>
    (performance.getEntriesByName('first-contentful-paint')[0] || { startTime: NaN }).startTime);
  await page.close();
  return { firstScreen, paint, tables };
}

(async () => {
  const files = plantReport(work, items);
  const bytes = fs.statSync(files.html).size;
  const browser = await launchChromium();
  try {
    await measure(browser, files.html);  // warm-up: file cache and the browser's first start
    const results = [];
    for (let run = 0; run < runs; ++run) results.push(await measure(browser, files.html));
    const firstScreen = median(results.map((r) => r.firstScreen));
    const paint = median(results.map((r) => r.paint));
    const tables = median(results.map((r) => r.tables));
    console.log(`page ${items} items: ${path.basename(files.html)}, chromium ${browser.version()}, ${runs} runs`);
    console.log(`page size ${items} = ${bytes} bytes (${(bytes / 1048576).toFixed(2)} MiB; target at most 4 MiB: ` +
                `${bytes <= SIZE_TARGET ? 'met' : 'MISSED'})`);
    console.log(`page first screen ${items} = ${firstScreen.toFixed(0)} ms (median; target at most ` +
                `${FIRST_SCREEN_TARGET_MS} ms: ${firstScreen <= FIRST_SCREEN_TARGET_MS ? 'met' : 'MISSED'})`);
    console.log(`page first contentful paint ${items} = ${paint.toFixed(0)} ms (median)`);
    console.log(`page tables laid out ${items} = ${tables.toFixed(0)} ms (median)`);
    console.log(`page runs first screen ms: ${results.map((r) => r.firstScreen.toFixed(0)).join(' ')}`);
  } finally {
    await browser.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});

// The guides' pictures of the HTML page, taken in Debian's Chromium,
// headless: the demo page's first screen, its trend and the drill-down's
// first timeline. Run by scripts/screenshots.sh, which builds the program and
// installs what this needs.
//   node scripts/screenshots.cjs DOCS_DIR
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { launchChromium, openPage } = require('../tests/browser/page_harness.cjs');

// The page's full width from the top of the first element `from` finds to
// the bottom of the first element `to` finds, with a margin around.
async function shootBand(page, file, from, to) {
  const top = await page.locator(from).first().boundingBox();
  const bottom = await page.locator(to).first().boundingBox();
  const margin = 6;
  const clip = { x: 0, y: top.y - margin, width: 1280, height: bottom.y + bottom.height - top.y + 2 * margin };
  await page.screenshot({ path: file, clip, fullPage: true });
}

async function main() {
  const docs = path.resolve(process.argv[2] || 'docs');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'sreq-screenshots-'));
  try {
    // The store is named as a reader's would be, not by a path of this machine.
    execFileSync(process.env.SREQ_REPORT, ['demo', '-q', '--db', 'demo.db', '--format', 'html', '-o', 'demo.html'],
      { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] });
    const browser = await launchChromium();
    try {
      const { page, errors } = await openPage(browser, path.join(work, 'demo.html'), { width: 1280, height: 800 });
      await page.screenshot({ path: path.join(docs, 'demo-page.png') });
      await shootBand(page, path.join(docs, 'trend.png'), '#trend', '#trend');
      // The drill-down's heading, its key of marks and its first timeline.
      await shootBand(page, path.join(docs, 'drill-down.png'), '#drill-down', '#drill-down ~ .drill');
      if (errors.length) throw new Error(errors.join('\n'));
    } finally {
      await browser.close();
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => { console.error(error.message); process.exit(1); });

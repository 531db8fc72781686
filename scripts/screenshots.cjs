// The guides' pictures of the HTML page, taken in Debian's Chromium,
// headless: the demo page's first screen and the drill-down's first
// timeline. Run by scripts/screenshots.sh, which builds the program and
// installs what this needs.
//   node scripts/screenshots.cjs DOCS_DIR
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { launchChromium, openPage } = require('../tests/browser/page_harness.cjs');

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
      // The drill-down's heading, its key of marks and its first timeline.
      const top = await page.locator('#drill-down').boundingBox();
      const first = await page.locator('#drill-down ~ .drill').first().boundingBox();
      const clip = { x: 0, y: top.y - 8, width: 1280, height: first.y + first.height - top.y + 16 };
      await page.screenshot({ path: path.join(docs, 'drill-down.png'), clip, fullPage: true });
      if (errors.length) throw new Error(errors.join('\n'));
    } finally {
      await browser.close();
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => { console.error(error.message); process.exit(1); });

// Shared by the page tests and the page benchmark: writes report pages with
// the real sreq-report and opens them in Debian's Chromium, headless,
// through playwright-core (which downloads no browser of its own).
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

// playwright-core is installed by `npm ci` into the directory named by
// SREQ_NODE_MODULES (the build tree), not into the source tree.
function loadPlaywright() {
  const modules = process.env.SREQ_NODE_MODULES;
  if (!modules) throw new Error('SREQ_NODE_MODULES is not set: run the tests through ctest');
  return require(path.join(modules, 'playwright-core'));
}

function chromiumPath() {
  if (process.env.SREQ_CHROMIUM) return process.env.SREQ_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, 'chromium');
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error('chromium is not on PATH: scripts/test.sh installs it');
}

async function launchChromium() {
  const { chromium } = loadPlaywright();
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  // Chromium's sandbox refuses to start as root; as any other user it stays on.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

function program(variable) {
  const file = process.env[variable];
  if (!file || !fs.existsSync(file)) throw new Error(`${variable} does not name a program: run through ctest`);
  return file;
}

// Runs sreq-report with `args`; returns its exit code.
function sreqReport(args) {
  try {
    execFileSync(program('SREQ_REPORT'), args, { stdio: ['ignore', 'ignore', 'pipe'] });
    return 0;
  } catch (error) {
    if (typeof error.status === 'number') return error.status;
    throw error;
  }
}

// The demo's page and JSON in `dir`: { html, json }.
function demoReport(dir, extra = []) {
  const db = path.join(dir, 'demo.db');
  const html = path.join(dir, extra.length ? 'demo-extra.html' : 'demo.html');
  const json = html.replace(/\.html$/, '.json');
  for (const [format, file] of [['html', html], ['json', json]]) {
    const code = sreqReport(['demo', '--db', db, '--format', format, '-o', file, ...extra]);
    if (code !== 0) throw new Error(`sreq-report demo --format ${format} exited ${code}`);
  }
  return { html, json };
}

// A generated plant of `items` items (kept in `dir` between runs), its page
// and its JSON: { html, json }.
function plantReport(dir, items) {
  const db = path.join(dir, `plant-${items}.db`);
  const runOptions = execFileSync(program('SREQ_PLANT_STORE'), [db, String(items)], { encoding: 'utf8' })
    .trim().split(/\s+/);
  const html = path.join(dir, `plant-${items}.html`);
  const json = path.join(dir, `plant-${items}.json`);
  for (const [format, file] of [['html', html], ['json', json]]) {
    const code = sreqReport(['run', '--db', db, ...runOptions, '--format', format, '-o', file]);
    if (code !== 0) throw new Error(`sreq-report run --format ${format} exited ${code}`);
  }
  return { html, json };
}

// A new page at `width` x `height` that records every script error and
// console error in `errors`.
async function openPage(browser, file, { width = 1280, height = 900 } = {}) {
  const page = await browser.newPage({ viewport: { width, height } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console error: ${message.text()}`);
  });
  await page.goto('file://' + file);
  try {
    await page.waitForSelector('body[data-tables="ready"]', { timeout: 30000 });
  } catch (error) {
    throw new Error(`the tables of ${file} were not laid out: ${errors.join('; ') || error.message}`);
  }
  return { page, errors };
}

module.exports = { launchChromium, demoReport, plantReport, openPage, sreqReport };

// The README and the guides in docs/ hold together: every link between them
// (and to files of the repository) finds its file and, with #anchor, its
// heading; every fenced block opens and closes on a line of its own; the
// README links every guide and stays an entry page that shows
// a plant's import and run first; each guide's contents list names its
// sections, in order, with their anchors.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const { contentsEntries, headings, links, readPage } = require('./markdown.cjs');

const root = process.env.SREQ_SOURCE_DIR;
assert.ok(root, 'SREQ_SOURCE_DIR is not set: run the tests through ctest');

const guides = fs.readdirSync(path.join(root, 'docs')).filter((name) => name.endsWith('.md')).sort()
  .map((name) => path.join(root, 'docs', name));
const pages = [path.join(root, 'README.md'), ...guides];

// The headings' anchors and those an HTML anchor (<a id="...">) sets.
function anchorsOf(file) {
  const text = readPage(file);
  const anchors = new Set(headings(text).map((heading) => heading.anchor));
  for (const match of text.matchAll(/<a (?:id|name)="([^"]+)"/g)) anchors.add(match[1]);
  return anchors;
}

// Every link of a page whose target cannot be found, as "line: target (why)".
function brokenLinks(file) {
  const broken = [];
  for (const { line, target } of links(readPage(file))) {
    if (/^[a-z][a-z0-9+.-]*:/i.test(target)) continue;  // https:, mailto: and the like
    const [filePart, anchor] = target.split('#');
    const linked = filePart === '' ? file : path.resolve(path.dirname(file), decodeURIComponent(filePart));
    if (!linked.startsWith(root + path.sep)) { broken.push(`${line}: ${target} (outside the repository)`); continue; }
    if (!fs.existsSync(linked)) { broken.push(`${line}: ${target} (no such file)`); continue; }
    if (anchor === undefined) continue;
    if (!linked.endsWith('.md')) { broken.push(`${line}: ${target} (an anchor in a file that is no page)`); continue; }
    if (!anchorsOf(linked).has(anchor)) broken.push(`${line}: ${target} (no heading with that anchor)`);
  }
  return broken;
}

describe('links', () => {
  test('there are guides', () => {
    assert.ok(guides.length >= 3, `docs/ holds ${guides.length} guides`);
  });
  for (const page of pages) {
    test(`every link of ${path.relative(root, page)} resolves`, () => {
      assert.deepEqual(brokenLinks(page), []);
    });
  }
  test('the README links every guide', () => {
    const linked = new Set(links(readPage(pages[0])).map(({ target }) =>
      path.resolve(root, target.split('#')[0])));
    assert.deepEqual(guides.filter((guide) => !linked.has(guide)).map((guide) => path.relative(root, guide)), []);
  });
});

describe('fences', () => {
  for (const page of pages) {
    test(`the fenced blocks of ${path.relative(root, page)} open and close on lines of their own`, () => {
      const fences = readPage(page).split('\n').map((line, index) => ({ line, number: index + 1 }))
        .filter(({ line }) => line.startsWith('```'));
      assert.deepEqual(fences.filter(({ line }) => !/^```[a-z]*$/.test(line)).map(({ number, line }) => `${number}: ${line}`), []);
      assert.equal(fences.length % 2, 0, 'a block is left open');
      fences.forEach(({ line, number }, index) => {
        if (index % 2 === 1) assert.equal(line, '```', `line ${number} closes a block and names no language`);
      });
    });
  }
});

describe('the README', () => {
  const lines = readPage(pages[0]).split('\n');
  test('is an entry page of at most 400 lines', () => {
    assert.ok(lines.length <= 400, `${lines.length} lines`);
  });
  test('shows the import and the run of the example plant in its first 60 lines', () => {
    const first = lines.slice(0, 60).join('\n');
    assert.match(first, /<!-- example plant: begin -->[\s\S]*sreq-report import [\s\S]*sreq-report run [\s\S]*<!-- example plant: end -->/);
  });
});

describe('contents', () => {
  for (const guide of guides) {
    test(`the contents of ${path.relative(root, guide)} list its sections`, () => {
      const entries = contentsEntries(readPage(guide));
      assert.ok(entries, 'no "## Contents"');
      const sections = headings(readPage(guide))
        .filter((heading) => (heading.level === 2 || heading.level === 3) && heading.text !== 'Contents')
        .map((heading) => ({ text: heading.text, anchor: heading.anchor }));
      assert.deepEqual(entries, sections);
    });
  }
});

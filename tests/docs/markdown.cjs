// What the documentation tests read in a Markdown page: its fenced blocks
// with the comment line before each, its headings with the anchors a
// Markdown viewer gives them, its contents list and its links.
'use strict';

const fs = require('node:fs');

// The lines of a page, each with its number and whether it lies inside a
// fenced block (the fence lines themselves count as inside).
function pageLines(text) {
  const lines = [];
  let inside = false;
  text.split('\n').forEach((line, index) => {
    const fence = /^```/.test(line);
    if (fence) inside = !inside;
    lines.push({ number: index + 1, text: line, inFence: inside || fence });
  });
  return lines;
}

// The fenced blocks: info string, body lines, the line number of the opening
// fence, and the HTML comment on the nearest non-blank line before it.
function fencedBlocks(text) {
  const blocks = [];
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) {
    const open = /^```(.*)$/.exec(lines[i]);
    if (!open) continue;
    let end = i + 1;
    while (end < lines.length && !/^```\s*$/.test(lines[end])) end++;
    let before = i - 1;
    while (before >= 0 && lines[before].trim() === '') before--;
    const comment = before >= 0 ? /^<!--\s*(.*?)\s*-->$/.exec(lines[before].trim()) : null;
    blocks.push({ line: i + 1, info: open[1].trim(), body: lines.slice(i + 1, end), marker: comment ? comment[1] : null });
    i = end;
  }
  return blocks;
}

// A heading's anchor as GitHub makes it: lower case, the inline code marks
// and every other punctuation dropped, blanks turned into hyphens.
function slug(heading) {
  return heading.toLowerCase().replace(/[^\p{L}\p{N}\- _]/gu, '').replace(/ /g, '-');
}

// The headings outside fenced blocks, each with its level, text and anchor;
// a repeated anchor gets -1, -2, ... as the viewer numbers it.
function headings(text) {
  const seen = new Map();
  const result = [];
  for (const line of pageLines(text)) {
    if (line.inFence) continue;
    const match = /^(#{1,6}) (.*?)\s*$/.exec(line.text);
    if (!match) continue;
    const base = slug(match[2]);
    const count = seen.get(base) || 0;
    seen.set(base, count + 1);
    result.push({ level: match[1].length, text: match[2], anchor: count === 0 ? base : `${base}-${count}` });
  }
  return result;
}

// The links and images outside fenced blocks and inline code: their target
// and the line they stand on.
function links(text) {
  const result = [];
  for (const line of pageLines(text)) {
    if (line.inFence) continue;
    const plain = line.text.replace(/`[^`]*`/g, 'code');
    for (const match of plain.matchAll(/!?\[[^\]]*\]\(([^)\s]+)\)/g))
      result.push({ line: line.number, target: match[1] });
  }
  return result;
}

// The entries of the list under "## Contents": text and target, in order.
function contentsEntries(text) {
  const lines = text.split('\n');
  const start = lines.indexOf('## Contents');
  if (start < 0) return null;
  const entries = [];
  for (let i = start + 1; i < lines.length && !/^#/.test(lines[i]); i++) {
    const match = /^\s*- \[(.*)\]\(#([^)]*)\)$/.exec(lines[i]);
    if (match) entries.push({ text: match[1], anchor: match[2] });
  }
  return entries;
}

function readPage(file) { return fs.readFileSync(file, 'utf8'); }

module.exports = { contentsEntries, fencedBlocks, headings, links, readPage, slug };

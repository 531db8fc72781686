// The user guide's commands work as it shows them. Its blocks run in order,
// in one scratch directory that stands in for the repository's root, as a
// reader following the guide would run them:
//   <!-- run -->          a shell block that must succeed;
//   <!-- transcript -->   "$ command" and its output: the command runs and
//                         prints exactly that output ("..." stands for any
//                         lines);
//   <!-- not run: why --> a shell block left alone, for the reason given;
//   <!-- sreq-report help ... --> the command reference, which
//                         sreq_report_readme_help holds to the program's help.
// Any other block that runs the program is a fault of the guide.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, describe, test } = require('node:test');

const { fencedBlocks, readPage } = require('./markdown.cjs');

const root = process.env.SREQ_SOURCE_DIR;
const program = process.env.SREQ_REPORT;
assert.ok(root && program, 'SREQ_SOURCE_DIR and SREQ_REPORT are not set: run the tests through ctest');

const guide = path.join(root, 'docs', 'user-guide.md');
const blocks = fencedBlocks(readPage(guide));

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'sreq-guide-'));
fs.mkdirSync(path.join(work, 'build', 'bin'), { recursive: true });
fs.symlinkSync(path.resolve(program), path.join(work, 'build', 'bin', 'sreq-report'));
fs.symlinkSync(path.join(root, 'examples'), path.join(work, 'examples'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

const RUNS_THE_PROGRAM = /^\s*(\$\s+)?(\S*\/)?sreq-report(\s|$)/m;

function shell(script) {
  return spawnSync('bash', ['-eu', '-c', script], { cwd: work, encoding: 'utf8', env: { ...process.env, TZ: 'UTC' } });
}

// A transcript's command (its "$ " line and the lines its backslashes carry
// on to) and the output shown after it.
function transcript(body) {
  assert.ok(body.length > 0 && body[0].startsWith('$ '), 'a transcript starts with "$ command"');
  let end = 0;
  while (body[end].endsWith('\\') && end + 1 < body.length) end++;
  const command = body.slice(0, end + 1).join('\n').slice(2);
  return { command, shown: body.slice(end + 1) };
}

// Whether the printed lines are the shown lines, where a shown "..." takes
// any number of printed lines.
function matches(shown, printed) {
  if (shown.length === 0) return printed.length === 0;
  if (shown[0] === '...') {
    for (let skip = 0; skip <= printed.length; skip++)
      if (matches(shown.slice(1), printed.slice(skip))) return true;
    return false;
  }
  return printed.length > 0 && printed[0] === shown[0] && matches(shown.slice(1), printed.slice(1));
}

describe('the user guide\'s blocks', () => {
  test('the guide runs the program somewhere', () => {
    assert.ok(blocks.some((block) => block.marker === 'transcript'));
  });
  for (const block of blocks) {
    const where = `block at line ${block.line}`;
    if (block.marker === 'run') {
      test(`${where} runs`, () => {
        assert.equal(block.info, 'sh', 'a block to run is a shell block');
        const result = shell(block.body.join('\n'));
        assert.equal(result.status, 0, result.stderr);
      });
    } else if (block.marker === 'transcript') {
      test(`${where} prints what it shows`, () => {
        const { command, shown } = transcript(block.body);
        const result = shell(command);
        assert.equal(result.status, 0, result.stderr);
        const printed = result.stdout.replace(/\n$/, '').split('\n');
        if (!matches(shown, printed)) assert.deepEqual(printed, shown, `${command}\nprints otherwise`);
      });
    } else if (block.marker && /^sreq-report help\b/.test(block.marker)) {
      test(`${where} is the command reference`, () => {
        assert.equal(block.info, 'text', 'the generated help is a text block');
      });
    } else if (block.marker && /^not run: \S/.test(block.marker)) {
      test(`${where} is not run: ${block.marker.slice(9)}`, () => {
        assert.equal(block.info, 'sh', 'a block left alone is a shell block');
      });
    } else {
      test(`${where} runs nothing`, () => {
        assert.notEqual(block.info, 'sh', 'a shell block needs <!-- run --> or <!-- not run: why -->');
        assert.notEqual(block.info, 'console', 'a transcript needs <!-- transcript -->');
        assert.doesNotMatch(block.body.join('\n'), RUNS_THE_PROGRAM, 'it runs the program: mark it');
      });
    }
  }
});

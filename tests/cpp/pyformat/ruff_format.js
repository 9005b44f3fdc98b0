// Reference formatting for the differential tests: reads a JSON array of [module text, line
// width] pairs on standard input and prints a JSON array with, for each, the formatted text
// or {"error": message}, using the formatter options of the template formatter.
'use strict';
const path = require('path');
const ruff = require(path.join(process.argv[2], 'node_modules', '@astral-sh', 'ruff-wasm-nodejs'));

const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const workspaces = new Map();
function workspace(width) {
  if (!workspaces.has(width)) {
    workspaces.set(width, new ruff.Workspace({
      'line-length': width,
      'indent-width': 2,
      'target-version': 'py310',
      format: { 'indent-style': 'space', 'quote-style': 'preserve', 'line-ending': 'lf' },
    }, ruff.PositionEncoding.Utf8));
  }
  return workspaces.get(width);
}
const results = input.map(([text, width]) => {
  try {
    return workspace(width).format(text);
  } catch (err) {
    return { error: String(err) };
  }
});
process.stdout.write(JSON.stringify(results));

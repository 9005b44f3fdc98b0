// Reference parse for the differential tests: reads a JSON array of source texts on standard
// input and prints a JSON array with, for each text, its syntax errors and the ranges of its
// syntax-tree nodes in field order, as the reference parser reports them (module mode).
'use strict';
const path = require('path');
const ruff = require(path.join(process.argv[2], 'node_modules', '@astral-sh', 'ruff-wasm-nodejs'));

const workspace = new ruff.Workspace({ 'target-version': 'py314' }, ruff.PositionEncoding.Utf8);
const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const nodePattern = /(\w+) \{\n\s*(?:node_index: NodeIndex\([^)]*\),\n\s*)?range: (\d+)\.\.(\d+)/g;

const results = input.map((source) => {
  const errors = workspace.check(source)
    .filter((d) => d.code === 'invalid-syntax')
    .map((d) => d.message);
  const tree = workspace.parse(source);
  const nodes = [];
  let m;
  nodePattern.lastIndex = 0;
  while ((m = nodePattern.exec(tree)) !== null) nodes.push([m[1], Number(m[2]), Number(m[3])]);
  return { errors, nodes };
});
process.stdout.write(JSON.stringify(results));

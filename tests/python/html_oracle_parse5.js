// The HTML standard's reading of documents and fragments, by parse5, for tests/python/html_oracle.py.
// stdin: JSON [[html, context], ...], context null (a whole document) or an element name
// ("tbody", "svg:foreignObject", "math:mi"; "svg" and "math" are foreign themselves); an item
// may add a third member, false, to read as a browser with scripting off (on by default).
// stdout: JSON {"provider": "parse5@X.Y.Z", "results": [{"mode": document mode or null,
// "events": [...]}, ...]}, the events flat (the DOM may be deeper than any recursion allows):
// ["<", namespace, name, [[attribute, value], ...]], [">"], ["t", text], ["c", comment],
// ["d", name, public id, system id]. argv[2] is the folder whose node_modules holds parse5.
'use strict';
const path = require('path');
const parse5 = require(path.join(process.argv[2], 'node_modules', 'parse5'));
const { version } = require(path.join(process.argv[2], 'node_modules', 'parse5', 'package.json'));

const NS = parse5.html.NS;
const PREFIXES = { svg: NS.SVG, math: NS.MATHML };
const ATTRIBUTE_PREFIXES = { [NS.XLINK]: 'xlink', [NS.XML]: 'xml', [NS.XMLNS]: 'xmlns' };
const adapter = parse5.defaultTreeAdapter;

function contextElement(context) {
  const colon = context.indexOf(':');
  if (colon > 0 && PREFIXES[context.slice(0, colon)]) {
    return adapter.createElement(context.slice(colon + 1), PREFIXES[context.slice(0, colon)], []);
  }
  if (PREFIXES[context]) return adapter.createElement(context, PREFIXES[context], []);
  return adapter.createElement(context, NS.HTML, []);
}

function attributeName(a) {
  if (!a.namespace) return a.name;
  const prefix = ATTRIBUTE_PREFIXES[a.namespace];
  // xmlns itself has no prefix: its local name is "xmlns".
  return a.name === 'xmlns' && a.namespace === NS.XMLNS ? 'xmlns' : prefix + ':' + a.name;
}

function events(root) {
  const out = [];
  const stack = [[root.childNodes, 0]];
  while (stack.length) {
    const top = stack[stack.length - 1];
    if (top[1] === top[0].length) {
      stack.pop();
      if (stack.length) out.push(['>']);
      continue;
    }
    const node = top[0][top[1]++];
    if (node.nodeName === '#text') out.push(['t', node.value]);
    else if (node.nodeName === '#comment') out.push(['c', node.data]);
    else if (node.nodeName === '#documentType') {
      out.push(['d', node.name || '', node.publicId || '', node.systemId || '']);
    } else {
      out.push(['<', node.namespaceURI, node.tagName, node.attrs.map((a) => [attributeName(a), a.value])]);
      // A template's children live in its content: the tree shows them as its own.
      stack.push([node.content ? node.content.childNodes : node.childNodes, 0]);
    }
  }
  return out;
}

const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const results = input.map(([html, context, scripting]) => {
  const options = { scriptingEnabled: scripting !== false };
  if (context === null) {
    const document = parse5.parse(html, options);
    return { mode: document.mode, events: events(document) };
  }
  return { mode: null, events: events(parse5.parseFragment(contextElement(context), html, options)) };
});
process.stdout.write(JSON.stringify({ provider: 'parse5@' + version, results }));

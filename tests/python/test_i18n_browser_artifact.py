"""Browser artifacts against @fluent/bundle.

A four-locale catalog (fallbacks, message references, a private term, attributes, plural,
ordinal and exact selectors, number profiles, block-form lines, string literals), once
compiled from FTL and once written by hand in the compiler's forms, is loaded by the catalog
driver, which writes the browser artifact of every locale with all its messages, one artifact
per output key, and resolves a table of cases with our own resolver. Under Node, every
bundle of every artifact is parsed by @fluent/syntax (no junk) and loaded into a
FluentBundle (no errors), with JavaScript equivalents of the four message functions; each
case is then resolved from the full artifact and from the artifact of its output alone (so
each reduced text must carry its own closure), and must give our text. NUMBER's digits come
from our own formatter (the driver's number table), so the comparison is about the compiled
text, not about two CLDR copies.
"""

import hashlib
import json
import os
import subprocess

import pytest

from fluent_support import NODE
from repo_paths import ORACLES, build_dir

TOOL = os.path.join(build_dir(), "tests", "cpp", "i18n", "catalog", "catalog_tool")


def internal_id(locale, key, term=False):
    digest = hashlib.sha256(f"{locale}|{key}".encode()).hexdigest()[:20]
    return ("velto-term-" if term else "velto-") + digest


def exact(canonical):
    return "exact-" + hashlib.sha256(canonical.encode()).hexdigest()


# Compiled entries in the compiler's written forms: VELTO_TEXT and SLOT around variables,
# NUMBER with profiles, VELTO_PLURAL selectors with exact keys and ordinal mode, block-form
# continuation lines, " }" closing selects, string literals kept as written, and message
# references (private terms included) by internal id.
def english():
    brand, product = internal_id("en", "brand"), internal_id("en", "-product", term=True)
    zero = exact("0")
    count = '{ NUMBER($count, profile: "count") }'
    place = '{ NUMBER($place, profile: "count") }'
    return {
        "hello": "Hello, { VELTO_TEXT($name) }!",
        "brand": "Velto",
        "-product": "Velto Studio",
        "welcome": f"Welcome to {{ {brand} }}, {{ VELTO_TEXT($name) }}.",
        "welcome.title": f"{{ {product} }} by {{ {brand} }}",
        "about": f"About {{ {product} }}",
        "items": f'{{ VELTO_PLURAL($count, exact: "0:{zero}") ->\n    [{zero}] No items\n    [one] One item\n'
                 f"    *[other] {count} items\n }}",
        "place": f'{{ VELTO_PLURAL($place, mode: "ordinal") ->\n    [one] {place}st\n    [two] {place}nd\n'
                 f"    [few] {place}rd\n    *[other] {place}th\n }}",
        "total": 'Total: { NUMBER($amount, profile: "money") }',
        "terms": "Read { SLOT($link) } first.",
        "multiline": "\n    First line\n      indented line\n\n    after a blank line",
        "quote": 'Braces { "{" } and quotes { "\\"" } stay { "text" }\u00a0\u2028x',
        "nested": "{ $kind ->\n    [a] \n        Line a\n        { VELTO_TEXT($kind) }\n    *[b] B\n }",
    }


LOCAL = {
    "fr": {
        "hello": "Bonjour, { VELTO_TEXT($name) } !",
        "items": '{ VELTO_PLURAL($count) ->\n    [one] Un article\n    *[other] { NUMBER($count, profile: "count") } '
                 "articles\n }",
        "multiline": "\n    Première ligne\n    deuxième ligne",
    },
    "de": {"hello": "Hallo, { VELTO_TEXT($name) }!"},
    "ar": {
        "items": "{ VELTO_PLURAL($count) ->\n    [zero] لا عناصر\n    [one] عنصر واحد\n    [two] عنصران\n"
                 '    [few] { NUMBER($count, profile: "count") } عناصر\n'
                 '    [many] { NUMBER($count, profile: "count") } عنصرًا\n'
                 '    *[other] { NUMBER($count, profile: "count") } عنصر\n }',
    },
}
FALLBACKS = {"en": [], "fr": ["en"], "de": ["fr", "en"], "ar": ["en"]}
CONTRACTS = {"hello": {"name": "str"}, "welcome": {"name": "str"}, "items": {"count": "int"},
             "place": {"place": "int"}, "total": {"amount": "Decimal"}, "terms": {"link": "Slot"},
             "nested": {"kind": "str"}}
LOCALES = sorted(FALLBACKS)


def artifact_spec():
    sources = {"en": english(), **LOCAL}
    artifacts = {bundle: "".join(f"{internal_id(bundle, key, key.startswith('-'))} = {text}\n"
                                 for key, text in entries.items())
                 for bundle, entries in sources.items()}
    manifest = {}
    for locale in LOCALES:
        manifest[locale] = {}
        for key in english():
            if key.startswith("-"):
                continue
            bundle = next(b for b in [locale] + FALLBACKS[locale] if key in sources[b])
            manifest[locale][key] = [bundle, internal_id(bundle, key), CONTRACTS.get(key, {})]
    return {"artifacts": artifacts, "manifest": manifest, "formats": {"number": {"count": {}, "money": {}}}}



# The same catalog as authored FTL, through the compiler.
def catalog_spec(path, locale, source):
    return {"path": path, "package": "app", "layer": "base", "precedence": 0, "locale": locale, "source": source}


EN_FTL = """\
# @param {str} $name - who is greeted
hello = Hello, { $name }!
brand = Velto
-product = Velto Studio
# @param {str} $name
welcome = Welcome to { brand }, { $name }.
    .title = { -product } by { brand }
about = About { -product }
# @param {int} $count
items = { $count ->
    [0] No items
    [one] One item
   *[other] { NUMBER($count, profile: "count") } items
}
# @param {int} $place
place = { NUMBER($place, type: "ordinal") ->
    [one] { NUMBER($place, profile: "count") }st
    [two] { NUMBER($place, profile: "count") }nd
    [few] { NUMBER($place, profile: "count") }rd
   *[other] { NUMBER($place, profile: "count") }th
}
# @param {Decimal} $amount
total = Total: { NUMBER($amount, profile: "money") }
# @param {Slot} $link
terms = Read { $link } first.
multiline =
    First line
      indented line

    after a blank line
quote = Braces {"{"} and quotes {"\\""} stay { "text" }
"""
FR_FTL = """\
hello = Bonjour, { $name } !
items = { $count ->
    [one] Un article
   *[other] { NUMBER($count, profile: "count") } articles
}
multiline =
    Première ligne
    deuxième ligne
"""
DE_FTL = """\
hello = Hallo, { $name }!
"""
AR_FTL = """\
items = { $count ->
    [zero] لا عناصر
    [one] عنصر واحد
    [two] عنصران
    [few] { NUMBER($count, profile: "count") } عناصر
    [many] { NUMBER($count, profile: "count") } عنصرًا
   *[other] { NUMBER($count, profile: "count") } عنصر
}
"""
COMPILE_REQUEST = {
    "schema_version": 1,
    "active_locales": LOCALES,
    "fallbacks": {locale: chain for locale, chain in FALLBACKS.items() if chain},
    "packages": [{"name": "app", "source_locale": "en"}],
    "catalogs": [catalog_spec("app/en.ftl", "en", EN_FTL), catalog_spec("app/fr.ftl", "fr", FR_FTL),
                 catalog_spec("app/de.ftl", "de", DE_FTL), catalog_spec("app/ar.ftl", "ar", AR_FTL)],
    "formats": {"number": {"count": {}, "money": {}}},
}


def arg(type_, value):
    return {"type": type_, "value": value}


COUNTS = ("0", "1", "2", "3", "11", "100", "1000000")
AMOUNTS = ("0", "1234.5", "-0.50", "1000000")
ARGS = {
    "hello": [{"name": arg("str", "Ada")}, {"name": arg("str", "O'Brien & <b> {x}")}],
    "welcome": [{"name": arg("str", "Bob")}],
    "welcome.title": [{}],
    "about": [{}],
    "brand": [{}],
    "items": [{"count": arg("int", n)} for n in COUNTS],
    "place": [{"place": arg("int", n)} for n in COUNTS],
    "total": [{"amount": arg("decimal", v)} for v in AMOUNTS],
    "terms": [{"link": arg("slot", "__VELTO_SLOT_link__")}],
    "multiline": [{}],
    "quote": [{}],
    "nested": [{"kind": arg("str", "a")}, {"kind": arg("str", "zzz")}],
}
NUMBERS = [[locale, profile, v] for locale in LOCALES for profile in ("count", "money") for v in COUNTS + AMOUNTS]

NODE_SCRIPT = r"""
const {FluentBundle, FluentResource} = require('@fluent/bundle');
const {parse} = require('@fluent/syntax');
const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const numbers = new Map(input.numbers.map(([k, v]) => [k, v]));
const FSI = '\u2068', PDI = '\u2069';
const text = v => (typeof v === 'string' ? v : String(v.valueOf()));
function canonical(t) {
  const m = /^(-?)(\d+)(?:\.(\d+))?$/.exec(t);
  if (!m) return null;
  const int = m[2].replace(/^0+(?=\d)/, ''), frac = (m[3] || '').replace(/0+$/, '');
  const body = frac ? int + '.' + frac : int;
  return body === '0' ? '0' : m[1] + body;
}
function functions(locale) {
  return {
    VELTO_TEXT: ([v]) => FSI + text(v) + PDI,
    SLOT: ([v]) => text(v),
    NUMBER: ([v], {profile}) => {
      const key = locale + '|' + text(profile) + '|' + text(v);
      if (!numbers.has(key)) throw new Error('no number for ' + key);
      return FSI + numbers.get(key) + PDI;
    },
    VELTO_PLURAL: ([v], {mode, exact}) => {
      const t = text(v), c = canonical(t);
      if (exact !== undefined) {
        for (const piece of text(exact).split(',')) {
          const i = piece.indexOf(':');
          if (canonical(piece.slice(0, i)) === c) return piece.slice(i + 1);
        }
      }
      const fraction = (t.split('.')[1] || '').length;
      const type = mode === undefined ? 'cardinal' : text(mode);
      return new Intl.PluralRules(locale, {type, minimumFractionDigits: fraction}).select(Number(t));
    },
  };
}
const out = {bundles: {}, results: [], single_results: []};
function load(name, artifactText) {
  const artifact = JSON.parse(artifactText);
  const bundles = {};
  for (const [bundleLocale, source] of Object.entries(artifact.bundles)) {
    const junk = parse(source, {withSpans: false}).body.filter(e => e.type !== 'Message');
    const bundle = new FluentBundle(bundleLocale, {useIsolating: false, functions: functions(bundleLocale)});
    const errors = bundle.addResource(new FluentResource(source));
    const ids = Object.values(artifact.messages).filter(m => m.bundle_locale === bundleLocale).map(m => m.internal_id);
    out.bundles[name + '/' + bundleLocale] = {
      junk: junk.map(e => e.type), errors: errors.map(String),
      missing: ids.filter(id => !bundle.hasMessage(id)),
    };
    bundles[bundleLocale] = bundle;
  }
  return {artifact, bundles};
}
function resolve({artifact, bundles}, key, args) {
  const entry = artifact.messages[key];
  if (!entry) return [false, 'no entry'];
  const bundle = bundles[entry.bundle_locale];
  const message = bundle.getMessage(entry.internal_id);
  const errors = [];
  const value = bundle.formatPattern(message.value, args, errors);
  return errors.length ? [false, errors.map(String).join('; ')] : [true, value];
}
const loaded = {};
for (const [locale, text] of Object.entries(input.artifacts)) loaded[locale] = load(locale, text);
const singles = {};
for (const [locale, byKey] of Object.entries(input.singles))
  for (const [key, text] of Object.entries(byKey)) singles[locale + ' ' + key] = load(locale + ' ' + key, text);
for (const [locale, key, args] of input.cases) {
  out.results.push(resolve(loaded[locale], key, args));
  out.single_results.push(resolve(singles[locale + ' ' + key], key, args));
}
console.log(JSON.stringify(out));
"""


def run_driver(catalog, cases):
    payload = {**catalog, "cases": cases, "numbers": NUMBERS}
    out = subprocess.run([TOOL], input=json.dumps(payload).encode(), capture_output=True)
    assert out.returncode == 0, out.stderr.decode()
    return json.loads(out.stdout)


@pytest.mark.parametrize("catalog, keys", [
    pytest.param({"request": COMPILE_REQUEST}, [k for k in ARGS if k != "nested"], id="compiled"),
    pytest.param(artifact_spec(), list(ARGS), id="written"),
])
def test_browser_bundles_load_and_resolve_like_ours(catalog, keys):
    if NODE is None:
        pytest.skip("node is not installed")
    assert os.path.isdir(os.path.join(ORACLES, "node_modules", "@fluent", "bundle")), \
        "reference tools are not installed: cd tools/oracles && npm ci"
    cases = []
    for locale in LOCALES:
        for key in keys:
            message_id, _, attribute = key.partition(".")
            for args in ARGS[key]:
                cases.append([locale, message_id, attribute or None, json.dumps(args)])
    ours = run_driver(catalog, cases)
    number_table = {f"{l}|{p}|{v}": text for (l, p, v), text in zip(NUMBERS, ours["numbers"])}
    assert not any(t.startswith("I18N_") for t in number_table.values()), number_table

    # Every case resolves on our side, and the artifacts hold several bundle locales.
    assert [(c, r) for c, r in zip(cases, ours["results"]) if not r[0]] == []
    artifacts = {locale: json.loads(text) for locale, text in ours["artifacts"].items()}
    assert sorted(artifacts["de"]["bundles"]) == ["de", "en", "fr"]

    node_cases = [[c[0], c[1] + ("." + c[2] if c[2] else ""),
                   {name: a["value"] for name, a in json.loads(c[3]).items()}] for c in cases]
    env = dict(os.environ, NODE_PATH=os.path.join(ORACLES, "node_modules"))
    node = subprocess.run([NODE, "-e", NODE_SCRIPT], capture_output=True, env=env,
                          input=json.dumps({"artifacts": ours["artifacts"], "singles": ours["singles"],
                                            "cases": node_cases,
                                            "numbers": list(number_table.items())}).encode())
    assert node.returncode == 0, node.stderr.decode()
    theirs = json.loads(node.stdout)
    for name, report in theirs["bundles"].items():
        assert report == {"junk": [], "errors": [], "missing": []}, name
    mismatches = [(case, mine, other) for case, (_, mine), other in zip(cases, ours["results"], theirs["results"])
                  if other != [True, mine]]
    assert mismatches == []
    # Each output alone: its reduced texts hold exactly what it reaches, and nothing else.
    mismatches = [(case, mine, other) for case, (_, mine), other in zip(cases, ours["results"], theirs["single_results"])
                  if other != [True, mine]]
    assert mismatches == []
    welcome = json.loads(ours["singles"]["de"]["welcome"])
    assert sorted(welcome["messages"]) == ["welcome"]
    assert welcome["bundles"]["en"].count(" = ") == 2  # the message and the brand it names

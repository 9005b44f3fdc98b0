"""prepare_embedded_format and finish_embedded_format: the plan, its requests and notices,
the checks of provider replies, composition, and a round trip through prettier."""

import hashlib
import json
import os
import shutil
import subprocess

import pytest

from velto_core._rust import template_formatter as tf

from repo_paths import ORACLES, ROOT
from small_stack import run_on_small_stack

prepare = tf.prepare_embedded_format
finish = tf.finish_embedded_format
TemplateFormatError = tf.TemplateFormatError
Plan = tf._EmbeddedFormatPlan

ORACLES = os.environ.get("VELTO_ORACLES", ORACLES)
PRETTIER_RUNNER = os.path.join(ROOT, "tests", "python", "embedded_prettier.js")

SUPPRESSED = ("velto.format.embedded-suppressed", "embedded body is protected by a formatter directive")
ALTERNATE = ("velto.format.embedded-language-unsupported", "embedded body has an alternate or dynamic language")
INTERPOLATION = ("velto.format.embedded-interpolation-unsupported",
                 "embedded body contains Velto interpolation or comment syntax without a context-safe "
                 "placeholder adapter")
MULTILINE = ("velto.format.embedded-language-unsupported",
             "embedded body contains a multiline whitespace-sensitive token that cannot be reindented safely")
SENTINEL = ("velto.format.embedded-language-unsupported",
            "embedded body starts with a position-sensitive language sentinel that cannot be reframed safely")


def outcomes(source):
    """Each region's outcome in plan order: ("request", id) or (code, message, id, language)."""
    plan = prepare(source)
    out = [("request", r[0]) for r in plan.requests] + list(plan.notices)
    return sorted(out, key=lambda o: int((o[1] if o[0] == "request" else o[2]).rsplit("-", 1)[1]))


def provider_error(plan, results):
    with pytest.raises(TemplateFormatError) as info:
        finish(plan, results)
    e = info.value
    assert e.code == "velto.format.provider-invalid"
    assert e.diagnostic is None
    assert str(e) == e.message
    return e.message, e.range


def reply(plan, region, status="formatted", text=None, provider=None, message=None):
    return (status, plan.id, region, text, provider, message)


# ---- the plan ------------------------------------------------------------------------------


def test_plan_without_embedded_bodies():
    source = "<div><p>{{x}}</p></div>\n"
    plan = prepare(source)
    formatted = tf.format_template(source)
    assert plan.formatted_source == formatted
    assert plan.requests == [] and plan.notices == []
    digest = hashlib.sha256(b"velto-embedded-format-plan-v1\0" + formatted.encode()).hexdigest()
    assert plan.id == "sha256:" + digest and len(plan.id) == 71
    # the id depends on the formatted text only
    assert prepare("<div><p>{{ x }}</p></div>\n").id == plan.id
    assert prepare("<div><p>{{y}}</p></div>\n").id != plan.id


@pytest.mark.parametrize(
    "source, expected",
    [
        # index counts every region, silent blank ones included
        ("<script>a()</script><script>b()</script><style>p{}</style>",
         [("request", "script-body-0"), ("request", "script-body-1"), ("request", "style-body-2")]),
        ("<script> \n\t</script><script>b()</script><style>p{}</style><script></script>",
         [("request", "script-body-1"), ("request", "style-body-2")]),
        # suppression comes first, even before an alternate language (whose language is then None)
        ("{# fmt: off #}<script>a()</script>{# fmt: on #}",
         [SUPPRESSED + ("script-body-0", "javascript")]),
        ("{# fmt: off #}<script type=\"text/x\">a</script>{# fmt: on #}", [SUPPRESSED + ("script-body-0", None)]),
        ("{# fmt: skip #}<style>p{}</style>", [SUPPRESSED + ("style-body-0", "css")]),
        # an alternate or dynamic language comes before interpolation
        ("<script type=\"text/x-template\">{{ a }}</script>", [ALTERNATE + ("script-body-0", None)]),
        ("<style type=\"{{ t }}\">p{}</style>", [ALTERNATE + ("style-body-0", None)]),
        ("<script type=\"module\">a()</script>", [("request", "script-body-0")]),
        # interpolation: an expression element, or the delimiters anywhere (even in a JS string)
        ("<script>f({{ a }})</script>", [INTERPOLATION + ("script-body-0", "javascript")]),
        ("<style>{# note #}p{}</style>", [INTERPOLATION + ("style-body-0", "css")]),
        ("<script>var s = \"{# x #}\"</script>", [INTERPOLATION + ("script-body-0", "javascript")]),
        # ... and before the multiline test
        ("<script>`a\n{{ b }}`</script>", [INTERPOLATION + ("script-body-0", "javascript")]),
        # multiline whitespace-sensitive tokens
        ("<script>\nvar t = `a\nb`\n</script>", [MULTILINE + ("script-body-0", "javascript")]),
        ("<script>/* a\nb */</script>", [MULTILINE + ("script-body-0", "javascript")]),
        ("<style>p { content: \"a\\\nb\" }</style>", [MULTILINE + ("style-body-0", "css")]),
        ("<script>var t = `a b`</script>", [("request", "script-body-0")]),
        # ... which come before the sentinel
        ("<script>#!x\n`a\nb`</script>", [MULTILINE + ("script-body-0", "javascript")]),
        # sentinels, tested on the prepared body
        ("<script>\n    #!/usr/bin/env node\n    run()\n</script>", [SENTINEL + ("script-body-0", "javascript")]),
        ("<style>\n  @CHARSET \"utf-8\";\n</style>", [SENTINEL + ("style-body-0", "css")]),
        ("<style>\ufeffp{}</style>", [SENTINEL + ("style-body-0", "css")]),
        ("<style>#!x{}</style>", [("request", "style-body-0")]),
        ("<script>@charset</script>", [("request", "script-body-0")]),
    ],
)
def test_region_outcomes_in_order(source, expected):
    assert outcomes(source) == expected


def test_request_fields():
    source = "<div>\n<section>\n<script>\n      let a = 1\n        f(a)\n\n</script>\n</section>\n</div>"
    plan = prepare(source)
    (request,) = plan.requests
    region_id, language, kind, body, prepared, (start, end), indentation, newline = request
    assert (region_id, language, kind, newline) == ("script-body-0", "javascript", "script-body", "\n")
    assert plan.formatted_source[start:end] == body == "\n      let a = 1\n        f(a)\n\n"
    assert prepared == "let a = 1\n  f(a)"
    # the element stands at column 4 in the formatted text, whatever the body's own indentation
    assert plan.formatted_source[:start].endswith("\n    <script>")
    assert indentation == 6


def test_crlf_plan():
    source = "<div>\r\n<style>\r\n  p {}\r\n  a {}\r\n</style>\r\n<script>x()\r\n</script></div>"
    plan = prepare(source)
    assert [r[7] for r in plan.requests] == ["\r\n", "\r\n"]
    assert plan.requests[0][3] == "\r\n  p {}\r\n  a {}\r\n"
    assert plan.requests[0][4] == "p {}\na {}"
    assert prepare("<style>\rp{}</style>").requests[0][7] == "\r"


def test_byte_ranges_with_wide_characters():
    plan = prepare("<p>é€😀</p>\n<script>var s = \"é\"</script>")
    (request,) = plan.requests
    start, end = request[5]
    assert plan.formatted_source.encode()[start:end].decode() == request[3] == 'var s = "é"'


def test_plan_class():
    plan = prepare("<script>a()</script>")
    assert isinstance(plan, Plan)
    assert Plan.__name__ == "_EmbeddedFormatPlan"
    assert Plan.__doc__ == "Opaque source-bound handle used to finish an embedded-formatting pass."
    with pytest.raises(TypeError):
        Plan()
    for name in ("id", "formatted_source", "requests", "notices"):
        assert getattr(Plan, name).__doc__ is None
        with pytest.raises(AttributeError):
            setattr(plan, name, None)
    assert not [n for n in dir(plan) if not n.startswith("__") and n not in
                ("id", "formatted_source", "requests", "notices")]
    # every access builds new objects
    first = plan.requests
    first.clear()
    assert plan.requests != [] and plan.requests is not plan.requests
    assert plan.requests == plan.requests and plan.notices is not plan.notices


def test_binding_surface():
    assert tf.__all__ == ["format_template", "python_expression_provider", "prepare_embedded_format",
                          "finish_embedded_format", "_EmbeddedFormatPlan", "TemplateFormatError"]
    assert prepare.__text_signature__ == "(source)"
    assert finish.__text_signature__ == "(plan, results)"
    assert prepare.__doc__ == "Prepare structural Velto output and discover safe embedded provider regions."
    assert finish.__doc__ == "Validate provider replies and atomically compose the prepared plan."
    assert prepare.__module__ == finish.__module__ == "template_formatter"
    assert prepare(source="<p></p>").formatted_source == "<p></p>"
    with pytest.raises(TypeError, match="argument 'source'"):
        prepare(b"<p></p>")
    plan = prepare("<p></p>")
    assert finish(plan=plan, results=[]) == ("<p></p>", [], [])


def test_prepare_refusals():
    with pytest.raises(TemplateFormatError) as info:
        prepare("<div>")
    e = info.value
    assert e.code == "velto.format.syntax" and e.message.startswith("Parse error: ")
    assert e.diagnostic is not None and e.range == (e.diagnostic.start_index, e.diagnostic.end_index)
    with pytest.raises(TemplateFormatError) as info:
        prepare("<div>" * 250 + "</div>" * 250)
    assert info.value.code == "velto.format.invariant"


def test_hostile_input_on_a_small_stack():
    results = []

    def run():
        for source in ["<div>" * 600 + "<script>a()</script>" + "</div>" * 600,
                       "<script>" + "`${" * 3000 + "</script>",
                       "<script>" + "(" * 20000 + "</script>",
                       "<style>" + "/*" * 5000 + "</style>"]:
            try:
                plan = prepare(source)
                results.append([n[0] for n in plan.notices] + [r[0] for r in plan.requests])
            except TemplateFormatError as e:
                results.append(e.code)

    run_on_small_stack(run)
    assert results == ["velto.format.syntax", ["velto.format.embedded-language-unsupported"],
                       ["script-body-0"], ["style-body-0"]]


def test_hostile_replies_on_a_small_stack():
    plan = prepare("<div><script>a()</script><style>p{}</style></div>")
    script, style = (r[0] for r in plan.requests)
    cases = [
        (script, "`${" * 3000, "refused"),
        (script, "(" * 20000 + ")" * 20000, "composed"),
        (script, "/*" * 5000, "composed"),
        (script, "a\n" * 50000, "composed"),
        (style, "p{" * 20000 + "}" * 20000, "composed"),
        (style, "{" * 20000, "refused"),
        (style, "a{b:c}\r" * 20000, "composed"),
    ]

    def run():
        out = []
        for region, text, _ in cases:
            results = [reply(plan, r[0], "unchanged") for r in plan.requests if r[0] != region]
            try:
                source, _, _ = finish(plan, results + [reply(plan, region, text=text)])
                assert tf.format_template(source) == source
                out.append("composed")
            except TemplateFormatError as e:
                assert e.code == "velto.format.provider-invalid"
                out.append("refused")
        return out

    assert run_on_small_stack(run) == [expected for _, _, expected in cases]


# ---- replies ---------------------------------------------------------------------------------

TWO = "<div>\n<script>\na()\n</script>\n<style>\np{}\n</style>\n<script>x</script>\n</div>"


@pytest.fixture
def plan():
    p = prepare(TWO)
    assert [r[0] for r in p.requests] == ["script-body-0", "style-body-1", "script-body-2"]
    return p


def test_reply_argument_types(plan):
    cases = [
        (dict(plan="x", results=[]), TypeError,
         "argument 'plan': 'str' object cannot be cast as '_EmbeddedFormatPlan'"),
        (dict(plan=plan, results="abc"), TypeError, "argument 'results': "),
        (dict(plan=plan, results=5), TypeError, "argument 'results': "),
        (dict(plan=plan, results=[["unchanged", plan.id, "script-body-0", None, None, None]]), TypeError,
         "argument 'results': 'list' object cannot be cast as 'tuple'"),
        (dict(plan=plan, results=[("unchanged", plan.id, "script-body-0", None, None)]), ValueError,
         "expected tuple of length 6, but got tuple of length 5"),
        (dict(plan=plan, results=[("unchanged", plan.id, None, None, None, None)]), TypeError,
         "argument 'results': 'NoneType' object cannot be cast as 'str'"),
        (dict(plan=plan, results=[("formatted", plan.id, "script-body-0", 1, None, None)]), TypeError,
         "argument 'results': 'int' object cannot be cast as 'str'"),
        # conversion errors come before any reply is interpreted
        (dict(plan=plan, results=[("bogus", "x", "y", None, None, None), 7]), TypeError, "argument 'results': "),
    ]
    for kwargs, error, message in cases:
        with pytest.raises(error) as info:
            finish(**kwargs)
        assert not isinstance(info.value, TemplateFormatError)
        assert str(info.value).startswith(message), (kwargs, str(info.value))
    with pytest.raises(UnicodeEncodeError):
        finish(plan, [("formatted", plan.id, "script-body-0", "\ud800", None, None)])
    # a tuple subclass and any sequence of replies are accepted
    assert finish(plan, tuple(reply(plan, r[0], "unchanged") for r in plan.requests))[0] == plan.formatted_source


@pytest.mark.parametrize(
    "status, text, provider, message, expected",
    [
        ("error", "t", None, "m", "an error embedded result cannot carry formatted output"),
        ("error", None, "p", "m", "an error embedded result cannot carry formatted output"),
        ("error", None, None, None, "an error embedded result requires a message"),
        ("formatted", "t", "p", "m", "a formatted embedded result cannot carry an error message"),
        ("formatted", None, "p", None, "a formatted embedded result requires text"),
        ("unchanged", "t", None, None, "an unchanged embedded result cannot carry output fields"),
        ("unchanged", None, "p", None, "an unchanged embedded result cannot carry output fields"),
        ("unchanged", None, None, "m", "an unchanged embedded result cannot carry output fields"),
        ("unavailable", "t", None, "m", "an unavailable embedded result cannot carry formatted output"),
        ("unavailable", None, "p", "m", "an unavailable embedded result cannot carry formatted output"),
        ("unavailable", None, None, None, "an unavailable embedded result requires a message"),
        ("Formatted", "t", None, None, 'unknown embedded result status "Formatted"'),
        ("", None, None, None, 'unknown embedded result status ""'),
        ('a"\\\n\x01', None, None, None, 'unknown embedded result status "a\\"\\\\\\n\\u{1}"'),
    ],
)
def test_reply_fields(plan, status, text, provider, message, expected):
    # field checks run reply by reply before the count and the ids are looked at
    results = [("unchanged", "other plan", "nowhere", None, None, None),
               (status, plan.id, "script-body-0", text, provider, message)]
    assert provider_error(plan, results) == (expected, None)


def test_reply_matching(plan):
    ok = [reply(plan, r[0], "unchanged") for r in plan.requests]
    cases = [
        (ok[:2], "embedded result count 2 does not match request count 3"),
        (ok + ok[:1], "embedded result count 4 does not match request count 3"),
        # the count is checked before the plan id
        ([("unchanged", "sha256:0", "script-body-0", None, None, None)],
         "embedded result count 1 does not match request count 3"),
        (ok[:2] + [("unchanged", "sha256:0", "script-body-2", None, None, None)],
         "embedded result belongs to a different plan"),
        (ok[:2] + [reply(plan, "script-body-3", "unchanged")], 'unknown embedded region ID "script-body-3"'),
        (ok[:2] + [reply(plan, "\u00e9\t", "unchanged")], 'unknown embedded region ID "\u00e9\\t"'),
        (ok[:2] + [reply(plan, "script-body-0", "unchanged")], 'duplicate embedded result for "script-body-0"'),
        # reply by reply: a duplicate before a foreign plan id
        ([ok[0], ok[0], ("unchanged", "x", "script-body-2", None, None, None)],
         'duplicate embedded result for "script-body-0"'),
    ]
    for results, message in cases:
        assert provider_error(plan, results) == (message, None)
    empty = prepare("<p></p>")
    assert provider_error(empty, [reply(empty, "script-body-0", "unchanged")]) == (
        "embedded result count 1 does not match request count 0", None)


def test_reply_texts(plan):
    script, style, last = plan.requests
    ok = {r[0]: reply(plan, r[0], "unchanged") for r in plan.requests}

    def check(region, **fields):
        results = dict(ok)
        results[region] = reply(plan, region, **fields)
        return provider_error(plan, list(results.values()))

    sr, yr = script[5], style[5]
    assert check("script-body-0", status="error", message="boom: x") == (
        'provider failed for "script-body-0": boom: x', sr)
    assert check("script-body-0", text="a()\n</SCRIPT >") == (
        'provider output for "script-body-0" contains forbidden delimiter </script', sr)
    assert check("style-body-1", text="p{}</sTyle") == (
        'provider output for "style-body-1" contains forbidden delimiter </style', yr)
    assert check("script-body-0", text="f('{{')") == (
        'provider output for "script-body-0" contains forbidden Velto delimiter {{', sr)
    assert check("style-body-1", text="/* {# */") == (
        'provider output for "style-body-1" contains forbidden Velto delimiter {#', yr)
    assert check("script-body-0", text="{#{{") == (
        'provider output for "script-body-0" contains forbidden Velto delimiter {{', sr)
    for region, rng, text in [("script-body-0", sr, "#!/bin/node\nrun()"),
                              ("script-body-0", sr, "\n\n   #!x"),
                              ("script-body-0", sr, "var t = `a\nb`;"),
                              ("script-body-0", sr, "\ufeffa()"),
                              ("style-body-1", yr, "@charset 'x';"),
                              ("style-body-1", yr, "p { content: 'a\\\nb' }")]:
        assert check(region, text=text) == (
            f'provider output for "{region}" contains language bytes that cannot be reframed safely', rng)
    # the requests are checked in plan order, whatever the order of the replies
    results = [reply(plan, "script-body-2", status="error", message="late"),
               reply(plan, "style-body-1", text="{{"), ok["script-body-0"]]
    assert provider_error(plan, results)[0] == 'provider output for "style-body-1" contains forbidden Velto delimiter {{'


def test_closing_tag_of_the_other_kind_passes(plan):
    results = [reply(plan, "script-body-0", text="var s = '</style>';"),
               reply(plan, "style-body-1", text="p { content: '</script>' }"),
               reply(plan, "script-body-2", "unchanged")]
    source, notices, providers = finish(plan, results)
    assert "    var s = '</style>';\n  </script>" in source
    assert "    p { content: '</script>' }\n  </style>" in source
    assert tf.format_template(source) == source
    # and a script reply may hold the other markup a body may hold
    results[0] = reply(plan, "script-body-0", text="if (a<b) f('<script>')")
    assert "if (a<b) f('<script>')" in finish(plan, results)[0]


def test_script_reply_may_not_open_a_markup_comment(plan):
    # After "<!--" a later "<script" keeps browsers reading script past "</script>", while the
    # template parser still ends the element there: a provider may not bring the first "<!--".
    ok = {r[0]: reply(plan, r[0], "unchanged") for r in plan.requests}
    sr = plan.requests[0][5]
    for text in ['var s = "<!--<script>";', "if (a<!--b) f('<script>')", "<!--"]:
        results = dict(ok, **{"script-body-0": reply(plan, "script-body-0", text=text)})
        assert provider_error(plan, list(results.values())) == (
            'provider output for "script-body-0" contains forbidden delimiter <!--', sr)
    # a style reply may hold it, and so may a script reply whose body held one already
    results = dict(ok, **{"style-body-1": reply(plan, "style-body-1", text="/* <!-- */")})
    assert "/* <!-- */" in finish(plan, list(results.values()))[0]
    commented = prepare("<div>\n<script>\n<!-- a() -->\n</script>\n</div>")
    (request,) = commented.requests
    source = finish(commented, [reply(commented, request[0], text="<!--\na();\n-->")])[0]
    assert "<!--\n    a();\n    -->" in source


def test_composition(plan):
    results = [reply(plan, "style-body-1", text="p {\n  color: red;\n}\n", provider="css@2"),
               reply(plan, "script-body-2", text="\n\n  x;\n\n", provider="js@1"),
               reply(plan, "script-body-0", text="A\n\n  B", provider="js@1")]
    source, notices, providers = finish(plan, results)
    # every line of the reply stands at the request's indentation, blank ones included
    assert source == ("<div>\n  <script>\n    A\n    \n      B\n  </script>\n"
                      "  <style>\n    p {\n      color: red;\n    }\n  </style>\n"
                      "  <script>\n    x;\n  </script>\n</div>")
    assert (notices, providers) == ([], ["css@2", "js@1"])
    # replies in any order give the same result; the plan is unchanged and may be finished again
    assert finish(plan, results[::-1]) == (source, notices, providers)
    unchanged = [reply(plan, r[0], "unchanged") for r in plan.requests]
    assert finish(plan, unchanged) == (plan.formatted_source, [], [])


def test_blank_reply_empties_the_body():
    plan = prepare("<script>\n  a()\n</script>")
    assert finish(plan, [reply(plan, "script-body-0", text="\n \n\t\n")]) == ("<script></script>", [], [])
    assert finish(plan, [reply(plan, "script-body-0", text="")])[0] == "<script></script>"


def test_crlf_composition():
    plan = prepare("<div>\r\n<script>a()</script>\r\n</div>")
    source, _, _ = finish(plan, [reply(plan, "script-body-0", text="a();\nb();\n")])
    assert source == "<div>\r\n  <script>\r\n    a();\r\n    b();\r\n  </script>\r\n</div>"


def test_unavailable_notices_follow_the_plans():
    plan = prepare("<script>{{ a }}</script><style>p{}</style><script>b()</script>")
    assert [n[2] for n in plan.notices] == ["script-body-0"]
    results = [reply(plan, "script-body-2", "unavailable", message="no js formatter"),
               reply(plan, "style-body-1", "unavailable", message="no css formatter")]
    source, notices, providers = finish(plan, results)
    assert source == plan.formatted_source and providers == []
    assert notices == [INTERPOLATION + ("script-body-0", "javascript"),
                       ("velto.format.provider-unavailable", "no css formatter", "style-body-1", "css"),
                       ("velto.format.provider-unavailable", "no js formatter", "script-body-2", "javascript")]


def test_composed_text_must_keep_the_outer_layout():
    # With its body emptied, the end tag counts towards the start tag's width, which then no
    # longer fits one line: the outer layout would change.
    attrs = " ".join(f'data-k{i}="{"v" * 7}"' for i in range(5))
    source = f"<script {attrs}>\n  go()\n</script>"
    assert len(source.split("\n")[0]) < 100
    plan = prepare(source)
    assert plan.formatted_source == source
    assert provider_error(plan, [reply(plan, "script-body-0", text="")]) == (
        "composed embedded output changed the stable outer Velto layout", None)
    assert finish(plan, [reply(plan, "script-body-0", text="go();")])[0] == source.replace("go()", "go();")


# ---- a round trip through a real formatter ------------------------------------------------------

PAGE = """<!doctype html>
<html>
<head>
<style>
  body{margin:0;font-family:system-ui,sans-serif}
  .card > h2 {color : #333;padding:4px 8px}
  @media (max-width:600px){.card{display:none}}
</style>
<script type="module">
  import {mount} from "./app.js"
  const state = {count:0, items:[1,2,3], label:'Items'}
  mount(document.querySelector("#app"),state)
</script>
</head>
<body>
<h1 class="title">{{ title }}</h1>
<div id="app" class="page">
<y-for each="item in items">
<p class="card">{{ item.name|upper }}</p>
</y-for>
</div>
<section>
<script>
window.addEventListener("load",()=>{console.log("ready");for(let i=0;i<3;i++){ping(i)}})
</script>
<style media="print">.page{color:black}</style>
</section>
<script>var user = {{ user_json }};</script>
<script type="text/template"><b>raw</b></script>
</body>
</html>
"""


def run_prettier(plan):
    if shutil.which("node") is None:
        pytest.skip("node is not installed: prettier cannot run")
    if not os.path.isdir(os.path.join(ORACLES, "node_modules", "prettier")):
        message = "prettier is not installed: run `npm ci` in tools/oracles"
        # CI installs the reference tools, so there a missing one is a failure, not a skip.
        if os.environ.get("CI") == "true":
            pytest.fail(message)
        pytest.skip(message)
    items = [(r[0], r[1], r[4]) for r in plan.requests]
    proc = subprocess.run(["node", PRETTIER_RUNNER, ORACLES], input=json.dumps(items), capture_output=True,
                          text=True, timeout=120, check=False)
    assert proc.returncode == 0, proc.stderr
    out = json.loads(proc.stdout)
    return out["provider"], [("formatted", plan.id, region, text, out["provider"], None)
                             for region, text in out["replies"]]


def test_round_trip_through_prettier():
    plan = prepare(PAGE)
    assert [(r[0], r[1]) for r in plan.requests] == [
        ("style-body-0", "css"), ("script-body-1", "javascript"), ("script-body-2", "javascript"),
        ("style-body-3", "css")]
    assert [(n[0], n[2]) for n in plan.notices] == [
        ("velto.format.embedded-interpolation-unsupported", "script-body-4"),
        ("velto.format.embedded-language-unsupported", "script-body-5")]
    provider, results = run_prettier(plan)
    assert provider.startswith("prettier@")
    source, notices, providers = finish(plan, results)
    assert tf.format_template(source) == source
    assert notices == plan.notices and providers == [provider]
    assert "\n    <style>\n      body {\n        margin: 0;\n" in source
    assert '\n      import { mount } from "./app.js";\n' in source
    assert "\n          for (let i = 0; i < 3; i++) {\n            ping(i);\n" in source
    assert '\n      <style media="print">\n        .page {\n          color: black;\n        }\n      </style>' in source
    # the parts prettier did not see are as the outer formatter left them
    assert "<script>var user = {{ user_json }};</script>" in source
    assert '<script type="text/template"><b>raw</b></script>' in source
    # formatting the composed template again is a fixed point
    again = prepare(source)
    provider, results = run_prettier(again)
    assert finish(again, results)[0] == source

import inspect

import pytest

from velto_core._rust import template_parser as tp

TagRules = tp.TagRules

EMPTY_REPR = (
    "TagRules(allowed_attrs=None, required_attrs=[], allowed_slots=None, "
    "required_slots=[], slot_data_fields={})"
)


def fields(rules):
    return (
        rules.allowed_attrs,
        rules.required_attrs,
        rules.allowed_slots,
        rules.required_slots,
        rules.slot_data_fields,
    )


def test_registered_after_template_and_before_the_constants():
    names = tp.__all__
    assert names.index("TagRules") == names.index("HTML_VOID_ELEMENTS") - 1
    assert tp.TagRules.__name__ == "TagRules"
    assert tp.TagRules.__module__ == "builtins"


@pytest.mark.parametrize(
    "make",
    [lambda: TagRules(), lambda: TagRules(None), lambda: TagRules(allowed_attrs=None),
     lambda: TagRules(None, allowed_slots=None)],
)
def test_defaults(make):
    rules = make()
    assert fields(rules) == (None, [], None, [], {})
    assert repr(rules) == EMPTY_REPR


def test_all_fields_by_position_and_keyword():
    args = ([["id", "y-id"], []], [["id"]], ["default", ""], ["default"], {"default": ["a"]})
    for rules in (
        TagRules(*args),
        TagRules(
            allowed_attrs=args[0], required_attrs=args[1], allowed_slots=args[2],
            required_slots=args[3], slot_data_fields=args[4],
        ),
    ):
        assert fields(rules) == args


def test_sequences_other_than_lists_are_accepted_and_stored_unchanged():
    rules = TagRules(allowed_attrs=(("a", "a"), ("a",)), allowed_slots=("x", "x"),
                     slot_data_fields={"nowhere": ("f",)})
    assert rules.allowed_attrs == [["a", "a"], ["a"]]
    assert rules.allowed_slots == ["x", "x"]
    assert rules.slot_data_fields == {"nowhere": ["f"]}


def test_slot_data_fields_come_back_in_key_byte_order():
    rules = TagRules(slot_data_fields={"b": ["x"], "a": [], "ab": ["y"], "é": [], "z": []})
    assert list(rules.slot_data_fields) == ["a", "ab", "b", "z", "é"]


def test_dict_subclass_is_accepted_for_slot_data_fields():
    class D(dict):
        pass

    assert TagRules(slot_data_fields=D(x=["a"])).slot_data_fields == {"x": ["a"]}


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"required_attrs": None}, "required_attrs"),
        ({"required_slots": None}, "required_slots"),
        ({"allowed_slots": "default"}, "allowed_slots"),
        ({"allowed_attrs": ["id"]}, "allowed_attrs"),
        ({"allowed_attrs": "id"}, "allowed_attrs"),
        ({"allowed_attrs": [[1]]}, "allowed_attrs"),
        ({"allowed_attrs": 3}, "allowed_attrs"),
        ({"required_attrs": [["a"], "b"]}, "required_attrs"),
        ({"slot_data_fields": [("default", [])]}, "slot_data_fields"),
        ({"slot_data_fields": None}, "slot_data_fields"),
        ({"slot_data_fields": {1: []}}, "slot_data_fields"),
        ({"slot_data_fields": {"a": "xy"}}, "slot_data_fields"),
        ({"slot_data_fields": {"a": [None]}}, "slot_data_fields"),
    ],
)
def test_wrong_types_name_the_argument(kwargs, name):
    with pytest.raises(TypeError) as info:
        TagRules(**kwargs)
    assert str(info.value).startswith(f"argument '{name}': ")


def test_first_failing_argument_in_parameter_order_is_reported():
    with pytest.raises(TypeError, match=r"^argument 'required_attrs': "):
        TagRules(allowed_slots=1, required_attrs=1, slot_data_fields=1)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: TagRules(None, [], None, [], {}, 1),
         "TagRules.__new__() takes from 0 to 5 positional arguments but 6 were given"),
        (lambda: TagRules(bogus=1), "TagRules.__new__() got an unexpected keyword argument 'bogus'"),
        (lambda: TagRules(None, allowed_attrs=None),
         "TagRules.__new__() got multiple values for argument 'allowed_attrs'"),
    ],
)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_repr_of_every_form():
    rules = TagRules([["id", "y-id"]], [["a"], []], [], ["x"], {"s": ["f", "g"], "e": []})
    assert repr(rules) == (
        'TagRules(allowed_attrs=Some([["id", "y-id"]]), required_attrs=[["a"], []], '
        'allowed_slots=Some([]), required_slots=["x"], slot_data_fields={"e": [], "s": ["f", "g"]})'
    )


def test_repr_escapes_texts():
    rules = TagRules(required_slots=['a"b', "c\\d", "e\nf", "\x01", "é"])
    assert repr(rules).endswith(
        'required_slots=["a\\"b", "c\\\\d", "e\\nf", "\\u{1}", "é"], slot_data_fields={})'
    )


def test_getters_return_fresh_objects():
    rules = TagRules([["a"]], [["b"]], ["c"], ["d"], {"e": ["f"]})
    rules.required_slots.append("x")
    rules.allowed_attrs[0].append("x")
    rules.slot_data_fields["e"].append("x")
    rules.slot_data_fields["new"] = []
    assert fields(rules) == ([["a"]], [["b"]], ["c"], ["d"], {"e": ["f"]})
    assert rules.required_slots is not rules.required_slots


def test_caller_values_are_copied():
    groups = [["a"]]
    rules = TagRules(groups)
    groups[0].append("b")
    assert rules.allowed_attrs == [["a"]]


@pytest.mark.parametrize(
    "attr", ["allowed_attrs", "required_attrs", "allowed_slots", "required_slots", "slot_data_fields"]
)
def test_attributes_are_read_only(attr):
    rules = TagRules()
    with pytest.raises(AttributeError):
        setattr(rules, attr, None)


def test_no_comparison_hash_is_identity_and_no_match_args():
    a, b = TagRules(), TagRules()
    assert a != b and a == a
    assert hash(a) != hash(b) or a is b
    assert not hasattr(TagRules, "__match_args__")
    with pytest.raises(AttributeError):
        a.other = 1


def test_docstrings():
    doc = TagRules.__doc__
    lines = doc.split("\n")
    assert lines[0] == "Attribute validation rules for special tags"
    assert lines[1] == ""
    assert lines[2] == "Used to define custom attribute validation rules for user-defined tags."
    assert "my-tag" in doc and '"y-id"' in doc
    assert TagRules.__text_signature__ == (
        "(allowed_attrs=None, required_attrs=..., allowed_slots=None, required_slots=..., "
        "slot_data_fields=...)"
    )
    assert list(inspect.signature(TagRules).parameters) == [
        "allowed_attrs", "required_attrs", "allowed_slots", "required_slots", "slot_data_fields"
    ]
    firsts = {
        "required_slots": "Required slot names.",
        "slot_data_fields": "Statically known slot-data fields, keyed by slot name.",
        "allowed_slots": "Allowed slot names (for `<y-fill>` tags).",
    }
    for attr, first in firsts.items():
        assert getattr(TagRules, attr).__doc__.split("\n")[0] == first
    req = TagRules.required_attrs.__doc__.split("\n")
    assert req[1] == "(at least one from each inner list must be present)."
    for attr in ("allowed_attrs", "required_attrs", "allowed_slots", "required_slots",
                 "slot_data_fields"):
        bullets = [l for l in getattr(TagRules, attr).__doc__.split("\n") if l.startswith("- ")]
        assert len(bullets) >= 3

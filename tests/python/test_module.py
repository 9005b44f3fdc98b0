import velto_core
from velto_core import _rust


def test_submodules_in_registration_order():
    assert _rust.__all__ == [
        "html_transform", "i18n", "safe_eval", "template_formatter", "template_parser",
    ]
    for name in _rust.__all__:
        assert getattr(_rust, name).__name__ == name
    assert velto_core._rust is _rust

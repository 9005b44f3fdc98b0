"""The growth check's verdict: a row that passes the limit is measured twice more, with its
runs interleaved, and fails only when every measurement passes the limit."""

import os
import sys

import pytest

from repo_paths import ROOT

sys.path.insert(0, os.path.join(ROOT, "bench"))
import growth_check  # noqa: E402


class Clock:
    """A clock that only the calls move: a call at size n costs `cost(n)` seconds."""

    def __init__(self, cost):
        self.cost = cost
        self.now = 0.0
        self.sizes = []

    def __call__(self):
        return self.now

    def make(self, n):
        def call():
            self.sizes.append(n)
            self.now += self.cost(n)

        return call


def test_measured_again_in_turns():
    clock = Clock(lambda n: n * 1e-3)
    small, large = growth_check.measure_interleaved(clock.make(1), clock.make(16), 3, clock)
    assert clock.sizes == [1] * 3 + [16] * 3 + [1] * 3 + [16] * 3
    assert (small, large) == pytest.approx((0.003, 0.048))


# The ratios that the first measurement and the interleaved ones give, in turn; the ratios
# the check takes, and whether the row fails (the limit is 64).
@pytest.mark.parametrize("given, taken, fails", [
    ([16.0], [16.0], False),
    ([64.0], [64.0], False),
    ([100.0, 16.0], [100.0, 16.0], False),
    ([100.0, 90.0, 20.0], [100.0, 90.0, 20.0], False),
    ([100.0, 90.0, 70.0], [100.0, 90.0, 70.0], True),
    ([256.0, 256.0, 256.0, 16.0], [256.0, 256.0, 256.0], True),
])
def test_a_row_fails_only_when_every_measurement_fails(monkeypatch, given, taken, fails):
    ratios = iter(given)
    monkeypatch.setattr(growth_check, "measure", lambda *args: (4, 1.0, next(ratios)))
    monkeypatch.setattr(growth_check, "measure_interleaved", lambda *args: (1.0, next(ratios)))
    calls, small, large, found, failed = growth_check.check_row(lambda n: None, 10, 64.0)
    assert (calls, small, large) == (4, 1.0, given[0])
    assert (found, failed) == (taken, fails)


def test_a_quadratic_row_still_fails_and_a_linear_one_passes():
    # Timed for real, on work that grows by 16 and by 256 times at 16n: the verdicts only.
    def linear(n):
        data = bytes(n)
        return lambda: data.count(0)

    def quadratic(n):
        return lambda: [x for x in range(n) for y in range(n)]

    *_, ratios, failed = growth_check.check_row(quadratic, 50, 64.0, min_seconds=0.0005)
    assert failed and len(ratios) == 3, ratios
    *_, ratios, failed = growth_check.check_row(linear, 20000, 64.0, min_seconds=0.0005)
    assert not failed, ratios

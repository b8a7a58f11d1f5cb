"""Every callable of the module driven with arbitrary arguments: each call
gives a value or the binding layer's TypeError, and never crashes."""

import os

import kadrix
import pytest
from conftest import open_and_close
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

INT32 = st.integers(-(2**31), 2**31 - 1)
anything = st.deferred(lambda: st.one_of(
    st.integers(-(2**70), 2**70),
    st.sampled_from([-(2**31) - 1, -(2**31), -1, 0, 255, 256, 511, 512, 2**31 - 1, 2**31]),
    st.floats(allow_nan=True, allow_infinity=True),
    st.text(alphabet=st.characters(codec="utf-8")),
    st.binary(),
    st.none(),
    st.booleans(),
    st.complex_numbers(allow_nan=True),
    st.builds(object),
    st.lists(st.integers(-300, 300), max_size=6),
    st.tuples(st.integers(-300, 300), st.integers(-300, 300), st.integers(-300, 300)),
    st.lists(anything, max_size=5).map(tuple),
))
arguments = st.lists(anything, max_size=7)
# Under emulation, where each example costs several times as much, fewer: the
# binding layer's conversions are the same code on every architecture.
FUZZ = settings(max_examples=75 if os.environ.get("KADRIX_EMULATED") else 300, deadline=None,
                suppress_health_check=[HealthCheck.function_scoped_fixture])


@pytest.fixture(scope="module")
def closed_renderer_once(x_display):
    return open_and_close(x_display)


def call(fn, args):
    """Calls fn; returns ("value", result) or ("TypeError", message)."""
    try:
        return "value", fn(*args)
    except TypeError as err:
        assert "incompatible" in str(err) or "No constructor defined" in str(err), err
        return "TypeError", str(err)


def wrap32(n: int) -> int:
    return (n + 2**31) % 2**32 - 2**31


@FUZZ
@given(arguments)
def test_dodaj(args):
    kind, result = call(kadrix.dodaj, args)
    if kind == "value":
        assert result == wrap32(args[0] + args[1])


@FUZZ
@given(st.tuples(INT32, INT32))
def test_dodaj_wraps_every_pair(pair):
    assert kadrix.dodaj(*pair) == wrap32(pair[0] + pair[1])


@FUZZ
@given(arguments, arguments, arguments)
def test_input(ctor_args, key_args, update_args):
    kind, state = call(kadrix.Input, ctor_args)
    if kind != "value":
        return
    call(state.update, update_args)
    kind, pressed = call(state.is_key_pressed, key_args)
    if kind == "value":
        assert pressed is False
    for getter in (state.get_mouse_x, state.get_mouse_y):
        assert call(getter, []) == ("value", 0)


@FUZZ
@given(arguments)
def test_renderer(args):
    assert call(kadrix.Renderer, args)[0] == "TypeError"


@FUZZ
@given(st.lists(anything, min_size=5, max_size=5), st.one_of(anything, st.integers()),
       arguments, arguments)
def test_rect(closed_renderer_once, fields, colour, angle_args, draw_args):
    kind, rect = call(kadrix.Rect, [closed_renderer_once, *fields, colour])
    if kind != "value":
        return
    call(rect.Set_Angle, angle_args)
    call(rect.Draw, draw_args)
    call(rect.Rotate, draw_args)


@FUZZ
@given(st.lists(anything, min_size=5, max_size=5),
       st.one_of(st.integers(), st.none(), st.floats(), st.lists(st.text()), st.builds(object)))
def test_create_window_refuses_without_opening(fields, title):
    # The title never converts, so no window may open.
    assert call(kadrix.create_window, [*fields, title])[0] == "TypeError"

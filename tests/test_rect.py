"""Rect from Python: the colour forms it takes, the ones it refuses, and its
hold on the Renderer it was made with. Pixels are checked natively."""

import gc
import weakref

import kadrix
import pytest
from conftest import ROOT

try:
    import numpy as np
except ImportError:
    np = None

COLOUR_FORM = "tuple[int, int, int] | tuple[int, int, int, int] | list[int]"


def numpy_cases(make) -> list:
    """The cases `make` builds from numpy, or one skipped case without it."""
    if np is None:
        return [pytest.param(None, marks=pytest.mark.skip(
            reason="numpy is not installed (the run under Wine goes without it: its Windows "
                   "wheel calls ucrtbase's crealf on import, which Wine 8 lacks)"))]
    return make(np)


class Index:
    """An integer-like object, as operator.index takes it."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __repr__(self):
        # A stable name: parallel workers must collect the same test ids.
        return f"Index({self.value})"


@pytest.mark.parametrize(
    "colour",
    [(1, 2, 3), [1, 2, 3], (1, 2, 3, 4), [0, 0, 0, 0], (255, 255, 255, 255), (True, 0, 0),
     (Index(1), Index(2), Index(3), Index(255)),
     *numpy_cases(lambda np: [
         tuple(np.array([10, 20, 30], dtype=np.int64)), list(np.array([0, 128, 255, 9], np.uint8)),
         (np.int32(255), np.int16(0), np.uint64(7))])],
    ids=repr)
def test_accepts_three_or_four_channels(closed_renderer, colour):
    rect = kadrix.Rect(closed_renderer(), 10, 20, 30, 40, colour)
    assert rect.Draw() is None


@pytest.mark.parametrize(
    "colour",
    [(1, 2), (1, 2, 3, 4, 5), (), (256, 0, 0), (-1, 0, 0), (0, 0, 0, 256), (1.0, 2, 3),
     (1, 2, "3"), "abc", b"\x01\x02\x03", None, {1, 2, 3}, 0xFF0000, (1, 2, None),
     range(3), (2**64, 0, 0), (Index(-1), 0, 0), (Index(2**70), 0, 0),
     *numpy_cases(lambda np: [
         (np.float64(1.0), 2, 3), (np.int64(256), 0, 0), np.array([1, 2, 3])])],
    ids=repr,
)
def test_refuses_every_other_colour(closed_renderer, colour):
    with pytest.raises(TypeError, match="incompatible constructor arguments") as err:
        kadrix.Rect(closed_renderer(), 10, 20, 30, 40, colour)
    assert COLOUR_FORM in str(err.value)


class Refusing:
    def __index__(self):
        raise OverflowError("kanał poza zakresem")


def test_an_index_that_raises_lets_its_exception_through(closed_renderer):
    with pytest.raises(OverflowError, match="kanał poza zakresem"):
        kadrix.Rect(closed_renderer(), 1, 2, 3, 4, (1, Refusing(), 3))


class Shrinking:
    """Empties the list it stands in while the list is being read."""

    def __init__(self, owner: list):
        self.owner = owner

    def __index__(self):
        self.owner.clear()
        return 5


@pytest.mark.parametrize("at", [0, 1, 2])
def test_a_channel_that_empties_its_list_does_not_crash(closed_renderer, at):
    colour = [1, 2, 3]
    colour[at] = Shrinking(colour)
    rect = kadrix.Rect(closed_renderer(), 1, 2, 3, 4, colour)
    assert rect.Draw() is None and colour == []


@pytest.mark.parametrize("renderer", [None, 0, "renderer", object()],
                         ids=["None", "0", "'renderer'", "object()"])
def test_needs_a_renderer(renderer):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        kadrix.Rect(renderer, 1, 2, 3, 4, (1, 2, 3))


def test_signature_names_the_colour_form():
    first = kadrix.Rect.__init__.__doc__.splitlines()[0]
    assert first.endswith(f"arg5: {COLOUR_FORM}) -> None")
    assert "arg0: kadrix.Renderer" in first


def test_keeps_its_renderer_alive(closed_renderer):
    renderer = closed_renderer()
    rect = kadrix.Rect(renderer, 10, 10, 5, 5, (1, 2, 3))
    watcher = weakref.ref(renderer)
    del renderer
    gc.collect()
    assert watcher() is not None, "the Rect holds the Renderer"
    rect.Set_Angle(30.0)
    assert (rect.Draw(), rect.Rotate()) == (None, None)
    del rect
    gc.collect()
    assert watcher() is None, "and lets it go with itself"


@pytest.mark.parametrize("angle", [0.0, 45.0, -720.5, float("nan"), float("inf"), 1e300])
def test_draw_and_rotate_on_a_closed_window_do_nothing(closed_renderer, angle):
    renderer = closed_renderer()
    rect = kadrix.Rect(renderer, 32, 24, 10, 10, (255, 0, 0, 128))
    rect.Set_Angle(angle)
    assert (rect.Draw(), rect.Rotate()) == (None, None)
    assert (renderer.clear(), renderer.present()) == (None, None)


@pytest.mark.parametrize("angle", ["45", None, 1j])
def test_set_angle_takes_a_number(closed_renderer, angle):
    rect = kadrix.Rect(closed_renderer(), 1, 1, 1, 1, (0, 0, 0))
    with pytest.raises(TypeError, match="incompatible function arguments"):
        rect.Set_Angle(angle)


def test_rect_example_runs(spawn, find_window):
    child = spawn([str(ROOT / "examples" / "rect.py")])
    find_window(child, shows=(320, 240, (30, 30, 60))).request_close()
    assert child.finish() == (0, "Okno zamknięte. Prostokąty powstały dopiero po jego zamknięciu, "
                              "więc Draw() i Rotate() niczego nie pokazały.\n".encode(), b"")

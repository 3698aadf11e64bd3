"""Testing a scale's display firmware against the glass, with pytest and the vitrel package.

The "firmware" here is show_weight(): it turns a weight and its unit into the bytes of data
memory that drive the scale's LCD, wired as the demo panel file wires it. Each test reports
those bytes to a real Vitrel display and asserts what the glass reads, exactly as a person
would read it off the screen.

It uses the vitrel pytest plugin: each test gets a display of its own (the fixture
vitrel_display) with the demo panel file loaded (the mark vitrel_panel). With the Debian package
installed the plugin loads by itself:
    python3 -m pytest /usr/share/doc/vitrel/examples --vitrel-report report
From a build, put the package on PYTHONPATH and name the plugin (the package finds the display
of its build, and draws offscreen when there is no screen). A 20 ms refresh tick makes each check
wait about 50 ms instead of one to two seconds:
    PYTHONPATH=build/release/python python3 -m pytest examples -p vitrel.pytest_plugin \
        --vitrel-tick 20 --vitrel-report report

The reference picture of test_the_glass_looks_as_it_should is written with
--vitrel-update-references (or VITREL_UPDATE_REFERENCES=1) and then compared pixel for pixel.
"""

import os
import pathlib

import pytest

HERE = pathlib.Path(__file__).resolve().parent


def find_demo_panel():
    """The demo panel file: $VITREL_DEMO_PANEL, the source tree's, or the installed one."""
    for candidate in (os.environ.get("VITREL_DEMO_PANEL"), HERE.parent / "demo" / "scale.panel.xml",
                      "/usr/share/vitrel/demo/scale.panel.xml"):
        if candidate and os.path.isfile(candidate):
            return str(candidate)
    return "scale.panel.xml"


DEMO_PANEL = find_demo_panel()
pytestmark = pytest.mark.vitrel_panel(DEMO_PANEL)

# The demo panel's wiring: digit i (1..6, left to right) is the byte at 0x1F + i, segments a..g
# on bits 0..6; the status byte 0x30 holds Auto, Round, minus, g, kg, OZ, Sec on bits 0..6; the
# point after digit i is bit i-1 of 0x32, the colon bit i-1 of 0x31.
DIGIT_ADDRESSES = range(0x20, 0x26)
STATUS, COLONS, POINTS = 0x30, 0x31, 0x32
SEGMENTS = {"0": 0x3F, "1": 0x06, "2": 0x5B, "3": 0x4F, "4": 0x66, "5": 0x6D,
            "6": 0x7D, "7": 0x07, "8": 0x7F, "9": 0x6F, "-": 0x40, " ": 0x00}
AUTO, MINUS = 0x01, 0x04
UNITS = {"g": (0x08, 0), "kg": (0x10, 3), "OZ": (0x20, 2)}  # status bit, decimals shown


def show_weight(weight, unit, auto_zero=False):
    """The firmware under test: memory bytes that show weight in unit on six digits.

    Right-aligned, with the unit's decimals and a point before them, a minus for a negative
    weight, Auto while auto-zero tracking is on; a weight too large for six digits shows
    six dashes and nothing else (overload).
    """
    unit_bit, decimals = UNITS[unit]
    figures = f"{abs(weight):.{decimals}f}".replace(".", "")
    status = (AUTO if auto_zero else 0)
    points = 0
    if len(figures) > 6:
        figures = "------"
    else:
        status |= unit_bit | (MINUS if weight < 0 else 0)
        if decimals:
            points = 1 << (5 - decimals)  # the point after digit 6 - decimals
    figures = figures.rjust(6)
    memory = {address: SEGMENTS[figure] for address, figure in zip(DIGIT_ADDRESSES, figures)}
    memory.update({STATUS: status, COLONS: 0, POINTS: points})
    return memory


@pytest.mark.parametrize("weight, unit, auto_zero, glass", [
    (0, "g", False, "0 g"),
    (1.25, "kg", False, "1.250 kg"),
    (-0.5, "kg", False, "-0.500 kg"),
    (12.5, "OZ", False, "12.50 OZ"),
    (123456, "g", True, "Auto 123456 g"),
    (1234567, "g", False, "------"),
])
def test_the_glass_reads_the_weight(vitrel_display, weight, unit, auto_zero, glass):
    vitrel_display.memory(show_weight(weight, unit, auto_zero))
    vitrel_display.expect(glass)


def test_the_glass_looks_as_it_should(vitrel_display):
    # Text says what is lit; the picture also catches a segment drawn in the wrong place.
    vitrel_display.memory(show_weight(-1.25, "kg", auto_zero=True))
    vitrel_display.expect("Auto -1.250 kg")
    vitrel_display.expect_image(HERE / "references" / "auto-minus-1.250-kg.png")


def test_the_demo_panel_is_wired_cleanly(vitrel_display):
    report = vitrel_display.selftest()
    assert report.clean, str(report)
    # Every digit segment and picture was found on the bit the firmware above relies on.
    parts = {part.name: part for part in report.parts}
    assert (parts["Number6.a"].address, parts["Number6.a"].bit) == (0x25, 0)
    assert (parts["Dot3"].address, parts["Dot3"].bit) == (POINTS, 2)
    assert (parts["Negative"].address, parts["Negative"].bit) == (STATUS, 2)

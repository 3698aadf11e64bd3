"""vitrel.Mcu with the simulator's test firmware: a crash, a halt, the session it drives, and
multiplexed LED digits seen through mux7seg parts on a panel file vitrel-avr --wire-digits wrote."""

import os
import subprocess
import warnings

import pytest

import vitrel

FIRMWARE = {name: os.environ.get(f"VITREL_TEST_{name.upper()}_ELF") for name in ("twin", "halt", "crash", "button")}
pytestmark = pytest.mark.skipif(not hasattr(vitrel, "Mcu") or not all(FIRMWARE.values()),
                                reason="built without the AVR simulator or its test firmware")


def test_a_crash_raises_with_the_reason_every_time():
    mcu = vitrel.Mcu(FIRMWARE["crash"])
    with pytest.raises(vitrel.FirmwareCrash, match=r"crashed at PC 0x[0-9A-F]{4}: address fault"):
        mcu.run(0.1)
    assert mcu.uart() == ["crashing"]
    with pytest.raises(vitrel.FirmwareCrash):
        mcu.run(0.1)
    assert isinstance(vitrel.FirmwareCrash("x"), RuntimeError)


def test_a_halt_stops_the_clock_and_keeps_the_bytes():
    mcu = vitrel.Mcu(FIRMWARE["halt"])
    assert mcu.run(0.1) < 0.1
    assert mcu.halted
    assert mcu.uart() == ["halting"]
    assert mcu.peek("first+5") == b"\x07"
    assert mcu.peek(mcu.symbol("first"), 9)[5] == 0x07


@pytest.mark.skipif(not os.environ.get("VITREL_TEST_CALIBRATED_ELF"), reason="built without the calibrated firmware")
def test_the_firmware_starts_with_the_eeprom_it_is_given(tmp_path):
    firmware = os.environ["VITREL_TEST_CALIBRATED_ELF"]
    # The ELF's own .eeprom: zero 512, span 1000; the firmware counts its start at 0x10.
    mcu = vitrel.Mcu(firmware)
    mcu.run(0.05)
    assert mcu.uart() == ["zero 512 span 1000 start 1"]
    assert mcu.peek("eeprom:0x10") == b"\x01"
    assert mcu.peek("eeprom:0", 4) == b"\x00\x02\xe8\x03"
    with pytest.raises(ValueError, match="past the end of the EEPROM"):
        mcu.peek("eeprom:0x3FF", 2)

    mcu = vitrel.Mcu(firmware, eeprom=b"\x34\x12\x10\x27")
    mcu.run(0.05)
    assert mcu.uart() == ["zero 4660 span 10000 start 1"]

    eep = tmp_path / "calibration.eep"
    eep.write_text(":0100100005EA\n:00000001FF\n")
    mcu = vitrel.Mcu(firmware, eeprom=eep)
    mcu.run(0.05)
    assert mcu.uart() == ["zero 512 span 1000 start 6"]

    eep.write_text(":0100100005EB\n:00000001FF\n")
    with pytest.raises(ValueError, match="line 1: the checksum is wrong"):
        vitrel.Mcu(firmware, eeprom=eep)
    with pytest.raises(ValueError, match="do not fit the EEPROM of the atmega328p"):
        vitrel.Mcu(firmware, eeprom=bytes(1025))

    # Another MCU than the file's own runs as asked, with a warning; the file's own, none.
    with pytest.warns(UserWarning, match=r"runs as the atmega168 as asked, though .* was built for the atmega328p"):
        vitrel.Mcu(firmware, mcu="atmega168")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vitrel.Mcu(firmware, mcu="atmega328p")


@pytest.mark.skipif(not os.environ.get("VITREL_TEST_LOADCELL_ELF"), reason="built without the load-cell firmware")
def test_a_scale_firmware_weighs_what_its_hx711_measures():
    firmware = os.environ["VITREL_TEST_LOADCELL_ELF"]
    # Zero at 5000 counts, 50 counts a gram, kept in EEPROM.
    mcu = vitrel.Mcu(firmware, parts=["hx711 sck=B0 dout=B1"], eeprom=(5000).to_bytes(4, "little", signed=True) + bytes([50, 0]))
    mcu.hx711(55000)
    mcu.expect_uart("grams 1000", within=0.5)
    mcu.hx711(-2**30)   # clamped to the chip's range: -8388608
    mcu.expect_uart("grams -167872", within=0.5)
    with pytest.raises(ValueError, match="no HX711 part is named"):
        mcu.hx711(1, name="other")
    with pytest.raises(TypeError):
        mcu.hx711(1.5)
    with pytest.raises(ValueError, match="there is no HX711 part"):
        vitrel.Mcu(firmware).hx711(1)


def test_the_session_it_drives(fake_display):
    with vitrel.Mcu(FIRMWARE["twin"], display=fake_display) as mcu:
        assert mcu.mcu == "atmega328p" and mcu.frequency == 16000000
        ticks = mcu.symbol("ticks")
        mcu.run(0.01)
        assert mcu.time >= 0.01
        assert int.from_bytes(mcu.peek(ticks, 2), "little") > 0
        assert mcu.addresses().addresses       # the fake display watches bytes: they were told
        with pytest.raises(AssertionError, match="nothing came on the UART"):
            mcu.expect_uart("hello", within=0.01)
        with pytest.raises(TypeError):
            mcu.memory({0x20: 1})
        with pytest.raises(ValueError):
            mcu.pin("D2", 2)
        with pytest.raises(ValueError, match="past the end of the data space"):
            mcu.peek(0x900)


def test_a_press_holds_the_button_down_for_its_time():
    mcu = vitrel.Mcu(FIRMWARE["button"])
    mcu.run(0.02)
    assert mcu.press("D2", 0.06) >= 0.08
    assert int.from_bytes(mcu.peek("down", 2), "little") > 20   # low through the LED's blinking
    mcu.run(0.03)
    assert mcu.peek("presses") == b"\x01"
    with pytest.raises(ValueError, match='press: the atmega328p has no pin "D9"'):
        mcu.press("D9", 0.01)


def test_parts_give_the_data_space_more_bytes():
    mcu = vitrel.Mcu(FIRMWARE["halt"], parts=["ram from=first count=9 level=low name=inverted"])
    mcu.run(0.1)
    assert mcu.peek(0xF000, 9) == bytes(~b & 0xFF for b in mcu.peek("first", 9))
    with pytest.raises(ValueError, match=r'--part "lamp pin=D2": no part of the kind "lamp"'):
        vitrel.Mcu(FIRMWARE["halt"], parts=["lamp pin=D2"])
    with pytest.raises(TypeError):
        vitrel.Mcu(FIRMWARE["halt"], parts="ram from=first")


def test_a_report_shows_the_firmwares_runs_inputs_and_uart_checks(fake_display, tmp_path):
    report = tmp_path / "report"
    with vitrel.Mcu(FIRMWARE["twin"], display=fake_display, report=report) as mcu:
        mcu.pin("D2", 0)
        mcu.run(0.01)
        with pytest.raises(AssertionError):
            mcu.expect_uart("hello", within=0.01)
    page = (report / "index.html").read_text()
    for line in ("pin D2 0", "run 0.010 s", "expect-uart &quot;hello&quot;", "nothing came on the UART"):
        assert line in page, line


SERIAL = {name: os.environ.get(f"VITREL_TEST_SERIAL_{name.upper()}_ELF") for name in ("display", "chatty")}
needs_serial = pytest.mark.skipif(not all(SERIAL.values()), reason="built without the serial test firmware")


@needs_serial
def test_a_serial_display_is_driven_through_its_uart():
    mcu = vitrel.Mcu(SERIAL["display"])
    mcu.uart_send(b"12-34\r\n")
    mcu.uart_send("7\n")
    mcu.expect_uart("shown 12-34", within=0.1)
    assert mcu.peek("display", 8) == bytes([0, 0, 0, 0x06, 0x5B, 0x40, 0x4F, 0x66])
    mcu.expect_uart("shown 7", within=0.1)
    assert mcu.peek("display", 8) == bytes([0, 0, 0, 0, 0, 0, 0, 0x07])
    with pytest.raises(TypeError):
        mcu.uart_send(42)


@needs_serial
def test_uart_lines_stop_the_mcu_and_are_kept_within_a_bound():
    mcu = vitrel.Mcu(SERIAL["chatty"], freq=1000000)
    # The MCU stops right after the line: the firmware has not counted it yet.
    mcu.expect_uart("line 7", within=0.1)
    assert mcu.peek("lines", 2) == b"\x07\x00"
    assert mcu.uart()[:2] == ["line 0", "line 1"]
    assert mcu.uart_dropped == 0
    mcu.run(9.0)
    with pytest.raises(AssertionError, match="earlier lines were dropped"):
        mcu.expect_uart("line 8", within=0.0)
    unread = mcu.uart()
    assert len(unread) == 4096
    assert mcu.uart_dropped > 0
    assert unread[-1] == "line %d" % (int.from_bytes(mcu.peek("lines", 2), "little") - 1)


@pytest.mark.parametrize("firmware, failing, raised", [
    ("crash", lambda mcu: mcu.run(0.1), vitrel.FirmwareCrash),
    ("twin", lambda mcu: mcu.expect_uart("hello", within=0.01), AssertionError),
], ids=["crash", "uart-miss"])
def test_a_failing_run_is_a_failed_section_of_the_report(fake_display, tmp_path, firmware, failing, raised):
    report = tmp_path / "report"
    with pytest.raises(raised):
        with vitrel.Mcu(FIRMWARE[firmware], display=fake_display, report=report) as mcu:
            failing(mcu)
    page = (report / "index.html").read_text()
    assert "1 section, 1 failed" in page and '<li class="event miss">' in page


@pytest.mark.parametrize("call", [
    lambda mcu: mcu.peek("", 5),
    lambda mcu: mcu.adc(-1, 1.0),
    lambda mcu: mcu.adc(2 ** 70, 1.0),
    lambda mcu: mcu.adc(8 ** 9, 1.0),
], ids=["peek-empty-name", "adc-negative", "adc-huge", "adc-missing"])
def test_bad_input_is_a_value_error(call):
    mcu = vitrel.Mcu(FIRMWARE["twin"])
    with pytest.raises(ValueError):
        call(mcu)


MUX = {name: os.environ.get(f"VITREL_TEST_MUX_{name.upper()}_ELF") for name in ("scale", "timer")}
VITREL_AVR = os.environ.get("VITREL_TEST_AVR")
SCALE_DIGITS = ("mux7seg segments=D0,D1,D2,D3,D4,D5,D6,D7 digits=B0,B1,B2,B3,B4,B5 "
                "segment-level=low digit-level=low")
TIMER_DIGITS = "mux7seg name=face segments=D0,D1,D2,D3,D4,D5,D6,D7 digits=C0,C1,C2,C3"
needs_mux = pytest.mark.skipif(not all(MUX.values()) or not VITREL_AVR,
                               reason="built without the multiplexing test firmware or vitrel-avr")


def wire_digits(part, wiring, firmware, path):
    """A panel file from vitrel-avr --wire-digits, as a user writes one."""
    subprocess.run([VITREL_AVR, "--part", part, "--wire-digits", wiring, firmware, str(path)], check=True,
                   stdout=subprocess.DEVNULL)
    return path


@needs_mux
def test_a_software_multiplexed_scale_reads_as_the_board_shows_it(fake_display, tmp_path):
    panel = wire_digits(SCALE_DIGITS, "at=mux7seg", MUX["scale"], tmp_path / "scale.panel.xml")
    with vitrel.Mcu(MUX["scale"], panel=panel, display=fake_display, parts=[SCALE_DIGITS]) as mcu:
        mcu.run(0.06)
        mcu.expect("0.000")
        mcu.adc(0, 0.978)
        mcu.run(0.06)
        mcu.expect("1.000")
        assert mcu.peek("mux7seg", 6) == bytes([0, 0, 0x86, 0x3F, 0x3F, 0x3F])


@needs_mux
def test_a_blinking_digit_is_dark_for_half_of_each_second(fake_display, tmp_path):
    panel = wire_digits(TIMER_DIGITS, "at=face", MUX["timer"], tmp_path / "timer.panel.xml")
    with vitrel.Mcu(MUX["timer"], panel=panel, display=fake_display, parts=[TIMER_DIGITS]) as mcu:
        for until, glass in ((0.1, "12.34"), (0.35, "2.34"), (0.6, "12.34")):
            mcu.run(until - mcu.time)
            mcu.expect(glass)

"""vitrel.Mcu: AVR firmware in simavr as the IDE of a Vitrel display.

An Mcu is a Session whose memory belongs to firmware: the firmware runs in simavr and the
display is told the bytes it watches as the firmware changes them::

    with vitrel.Mcu("scale.elf", panel="scale.panel.xml") as scale:
        scale.adc(0, 0.978)
        scale.run(0.05)
        scale.expect("1000 g")

The MCU runs only inside run(), run_until() and expect_uart(), as fast as it can; times are in seconds of
the MCU's own time. With "Real Time Sample" ticked in the panel the watched bytes that changed
go to the display every sample_ms of MCU time, and at the end of every run in any case.
A crashed firmware raises FirmwareCrash (a RuntimeError) with the program counter and the
reason; a halted one (asleep with interrupts off) stops the clock: see halted.
"""

import os

from . import Session, _as_report, _display_folders, _Mcu, _path


class Mcu(Session):
    """AVR firmware and the display it drives. Start it with start() or a with-block."""

    def __init__(self, firmware, mcu=None, freq=None, vcc=5.0, panel=None, display=None, owner="VEVO", *,
                 sample_ms=10, start_timeout=10.0, reply_timeout=5.0, quit_timeout=10.0, watch_dir=None,
                 tick=None, report=None, eeprom=None, parts=(), gdb=None, vcd=None):
        """firmware: an AVR ELF file; mcu, freq: default the ELF's own, else atmega328p at 16 MHz;
        vcc: VCC, AVCC and AREF in volts; panel: loaded before the firmware starts; sample_ms:
        with Real Time Sample on, report every sample_ms of MCU time; report: a folder for a visual
        report of this run (its runs, inputs and UART checks beside the glass), or a Report
        shared with others; eeprom: the EEPROM's contents over the ELF's .eeprom, as bytes from
        address 0 or a file (Intel HEX as a .eep file, or raw); parts: descriptions of what sits on
        the MCU's pins, as vitrel-avr's --part takes them (e.g. "tm1637 clk=D2 dio=D3"); gdb: a TCP
        port for simavr's GDB stub: the MCU then waits in run() until avr-gdb connects and continues
        it, and the display keeps showing its memory while a breakpoint holds it; vcd: a file for a
        VCD trace of the run (pins, UART bytes and the watched bytes over MCU time, for GTKWave),
        readable after each run, its last millisecond of MCU time written when the Mcu goes; the
        rest as Session."""
        report = _as_report(report, "vitrel mcu")
        eeprom_file, eeprom_bytes = "", None
        if isinstance(eeprom, (bytes, bytearray, memoryview)):
            eeprom_bytes = bytes(eeprom)
        elif eeprom is not None:
            eeprom_file = _path(eeprom, "eeprom")
        # Session's own set-up is replaced: the link object here also holds the MCU.
        if isinstance(parts, str):
            raise TypeError("parts must be a list of part descriptions, not one string")
        options = {"mcu": mcu or "", "freq": int(freq or 0), "vcc": float(vcc), "sample_ms": int(sample_ms),
                   "parts": [str(part) for part in parts], "eeprom_file": eeprom_file, "eeprom_bytes": eeprom_bytes,
                   "gdb": int(gdb or 0), "vcd": _path(vcd, "vcd") if vcd else ""}
        self._adopt(_Mcu(os.fsdecode(os.fspath(firmware)), options, _path(display, "display") if display else "",
                         owner, float(start_timeout), float(reply_timeout), float(quit_timeout),
                         _path(watch_dir, "watch_dir") if watch_dir else "",
                         None if tick is None else float(tick), _display_folders(),
                         report._report if report else None), report)
        self._panel = _path(panel, "panel") if panel else None

    def start(self):
        """Start the display, load the panel file, and tell it every byte it watches."""
        super().start()
        if self._panel:
            self._session.load(self._panel)
        self._session.resync()
        return self

    def load(self, path):
        """Load a panel file; the display's new wiring takes effect at once."""
        super().load(path)
        self._session.resync()

    def selftest(self, panel_file=None):
        """The display's self-test; the firmware's bytes are put back after it."""
        report = super().selftest(panel_file)
        self._session.resync()
        return report

    def memory(self, values):
        raise TypeError("an Mcu's memory belongs to its firmware: drive it with run(), adc(), pin() and press()")

    def run(self, seconds):
        """Run the firmware for seconds of MCU time; returns the MCU's time since it started."""
        return self._session.run(float(seconds))

    def adc(self, channel, volts):
        """Set analog input channel to volts. The firmware reads floor(volts x 1024 / Vref), at most
        1023, for the reference it selected; a channel the MCU lacks raises ValueError."""
        self._session.adc(int(channel), float(volts))

    def hx711(self, counts, name=None):
        """Set what the HX711 part measures, in counts of channel A at gain 128 (clamped to its
        24-bit range); name: which part, when there are several. The firmware sees it from the
        chip's next conversion on."""
        if isinstance(counts, bool) or not isinstance(counts, int):
            raise TypeError("hx711: counts must be a whole number")
        if not -2**31 <= counts < 2**31:
            raise ValueError("hx711: counts must lie within -2147483648..2147483647 (they are clamped to 24 bits)")
        self._session.hx711(counts, "" if name is None else str(name))

    def pin(self, name, level):
        """Drive input pin name ("D2") to 0 or 1 until released, whatever the firmware writes to its
        port; None or "z" releases it (a pulled-up pin reads 1, any other keeps its level)."""
        if level is None or (isinstance(level, str) and level.lower() == "z"):
            self._session.pin(str(name), None)
        elif level in (0, 1, False, True):
            self._session.pin(str(name), bool(level))
        else:
            raise ValueError('level must be 0, 1, None or "z"')

    def press(self, name, seconds):
        """Hold pin name ("D2") low, as a button to ground does, for seconds of MCU time, then let
        it go back to what it was (released, or the level pin() gave it, such as 1 for a button
        the board pulls up); returns the MCU's time since it started."""
        return self._session.press(str(name), float(seconds))

    def uart(self):
        """The lines UART0 sent since the last call. At most 4096 unread lines are kept; older
        ones are dropped (counted by uart_dropped)."""
        return self._session.uart()

    @property
    def uart_dropped(self):
        """How many UART0 lines were dropped before uart() or expect_uart() took them."""
        return self._session.uart_dropped()

    def uart_send(self, data):
        """Queue bytes (or a str, sent as UTF-8) for UART0's receiver. They go in while the MCU
        runs, one frame each at the baud rate the firmware set, while its receiver is on and has
        room."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("uart_send takes bytes or str")
        self._session.uart_send(bytes(data))

    @property
    def uart_lines(self):
        """UART0's last lines (up to 16), read or not, as (MCU seconds, text), without taking them."""
        return list(self._session.uart_history())

    def expect_uart(self, text, within=3.0):
        """Run until UART0 sends the line text, at most within seconds of MCU time; the MCU stops
        right after the instruction that ended the line."""
        self._session.expect_uart(str(text), float(within))

    def run_until(self, text, within=3.0):
        """Run the firmware until the glass reads text, at most within seconds of MCU time.

        The glass is worked out from the display's wiring and the MCU's memory at every sample
        period, then checked on the display. Returns the MCU time (seconds since the start) at
        which it read so; AssertionError listing the readings seen, with their MCU times, on a
        miss. Independent of the machine's speed: "within 2 s of the press" is MCU time."""
        return self._session.run_until(str(text), float(within))

    def peek(self, address_or_symbol, count=1):
        """count bytes of the data space at an address, a symbol, or "symbol+N", as bytes;
        "eeprom:ADDR" reads the EEPROM."""
        where = hex(address_or_symbol) if isinstance(address_or_symbol, int) else str(address_or_symbol)
        return bytes(self._session.peek(where, int(count)))

    def symbol(self, name):
        """The data-space address of the firmware's data symbol name."""
        return self._session.symbol(str(name))

    @property
    def time(self):
        """The MCU's time since it started, in seconds."""
        return self._session.time()

    @property
    def halted(self):
        """True once the MCU sleeps with interrupts off."""
        return self._session.halted()

    @property
    def mcu(self):
        return self._session.mcu_name()

    @property
    def frequency(self):
        return self._session.frequency()

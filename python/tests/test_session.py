"""vitrel.Session against the fake display: driving memory and reading the glass, expectations,
snapshots, the self-test, and every failure as an exception with the link's reason."""

import logging
import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest

import vitrel

# The fake display's wiring: Number1 and Number2 at 0x23 and 0x24 (segments a..g on bits 0..6),
# the points at 0x22, the words and units at 0x20 (kg on bit 4), the colons at 0x21.
ONE_POINT_TWO_KG = {0x20: 0x10, 0x21: 0, 0x22: 0x01, 0x23: 0x06, 0x24: 0x5B, 0x25: 0, 0x26: 0, 0x27: 0, 0x28: 0}


def test_memory_reaches_the_glass_and_every_command_answers(fake_display, tmp_path):
    with vitrel.Session(fake_display) as display:
        assert display.handle() == 0x0002A05C
        listed = display.addresses()
        assert listed.real_time_sample is True
        assert sorted(listed.addresses) == list(range(0x20, 0x29))

        display.memory(ONE_POINT_TWO_KG)
        assert display.glass() == "1.2 kg"
        pictures = display.pictures()
        assert pictures["KG"] == "1" and pictures["G"] == "0"
        assert pictures["Number2"] == "1101101"  # a b d e g: the figure 2

        display.memory({0x24: 0x4F})
        display.expect("1.3 kg", within=2.0)
        display.snapshot(tmp_path / "glass.png")
        assert (tmp_path / "glass.png").read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
        assert b"glass\x001.3 kg" in (tmp_path / "glass.png").read_bytes()

        display.save(tmp_path / "panel.xml")
        assert b"<Number2>" in (tmp_path / "panel.xml").read_bytes()
        watch_dir = display.watch_dir
        assert os.path.isfile(os.path.join(watch_dir, "latest.json"))
    # The private watch folder goes with the session, and so does the display.
    assert not os.path.exists(watch_dir)
    assert not display.running


def test_a_missed_expectation_is_an_assertion_naming_the_last_reading(fake_display):
    with vitrel.Session(fake_display) as display:
        display.memory(ONE_POINT_TWO_KG)
        with pytest.raises(AssertionError) as missed:
            display.expect("1.2 g", within=0.3)
        message = str(missed.value)
        assert 'did not read "1.2 g" within 300 ms; it read "1.2 kg"' in message
        assert "^ first difference at character 5" in message
        # A reading from before the last report never passes an expectation.
        display.memory({0x24: 0x4F})
        with pytest.raises(AssertionError, match='it read "1.3 kg"'):
            display.expect("1.2 kg", within=0.3)


@pytest.mark.parametrize(
    "case, display, knobs, options, action, reason",
    [
        ("display missing", "/nonexistent/Vitrel", {}, {}, None, 'cannot start the display "/nonexistent/Vitrel"'),
        ("display that exits at once", None, {"FAKE_DISPLAY_EXIT_AT_ONCE": "1"}, {"start_timeout": 5.0}, None,
         r"the display ended \(exit status 5\)"),
        ("time limit", None, {"FAKE_DISPLAY_ANSWER": "t"}, {"reply_timeout": 0.3}, lambda s: s.addresses(),
         "no reply to 'u' within 300 ms"),
        ("display never writes the glass", None, {"FAKE_DISPLAY_TICK_MS": "100000"}, {}, lambda s: s.glass(timeout=0.3),
         "the display wrote no glass into .* within 300 ms"),
    ],
)
def test_failures_are_link_errors_with_the_links_reason(monkeypatch, fake_display, case, display, knobs, options,
                                                         action, reason):
    for name, value in knobs.items():
        monkeypatch.setenv(name, value)
    session = vitrel.Session(display or fake_display, **options)
    with pytest.raises(vitrel.LinkError, match=reason):
        session.start()
        action(session)
    session.close()
    assert issubclass(vitrel.LinkError, RuntimeError)


def test_the_tick_reaches_the_display_and_only_a_tick_it_can_take(fake_display, tmp_path, monkeypatch):
    log = tmp_path / "display.log"
    monkeypatch.setenv("FAKE_DISPLAY_LOG", str(log))
    monkeypatch.delenv("VITREL_REFRESH_MS")
    with vitrel.Session(fake_display, tick=0.02) as display:
        display.memory(ONE_POINT_TWO_KG)
        display.expect("1.2 kg", within=1.0)
    assert "tick 20" in log.read_text().splitlines()
    for tick in (0, 0.005, 1.5, -0.02, float("nan")):
        with pytest.raises(ValueError, match="tick must be a number of seconds from 0.01 to 1"):
            vitrel.Session(fake_display, tick=tick)


def test_the_display_is_found_as_vitrel_ide_finds_it(fake_display, tmp_path, monkeypatch):
    monkeypatch.delenv("VITREL_DISPLAY", raising=False)
    monkeypatch.setenv("PATH", str(tmp_path / "nowhere"))
    beside = tmp_path / "bin"
    beside.mkdir()
    monkeypatch.setattr(vitrel, "_display_folders", lambda: [str(beside)])
    with pytest.raises(vitrel.LinkError) as missing:
        vitrel.Session().start()
    assert str(missing.value) == (f"no display program found (tried $VITREL_DISPLAY (unset), {beside}/Vitrel, "
                                  "Vitrel in PATH); set VITREL_DISPLAY to the Vitrel program's path, or pass display=")
    (beside / "Vitrel").symlink_to(fake_display)
    with vitrel.Session() as display:
        assert display.handle() == 0x0002A05C
    # $VITREL_DISPLAY comes first.
    monkeypatch.setenv("VITREL_DISPLAY", "/nonexistent/Vitrel")
    with pytest.raises(vitrel.LinkError, match='cannot start the display "/nonexistent/Vitrel"'):
        vitrel.Session().start()


def test_without_a_screen_the_display_draws_offscreen_and_the_log_says_so(fake_display, tmp_path, monkeypatch,
                                                                          caplog):
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        monkeypatch.delenv(name, raising=False)
    log = tmp_path / "display.log"
    monkeypatch.setenv("FAKE_DISPLAY_LOG", str(log))
    with caplog.at_level(logging.INFO, logger="vitrel"):
        with vitrel.Session(fake_display) as display:
            display.handle()
    assert any(line.startswith("screen offscreen ") for line in log.read_text().splitlines())
    said = [record.getMessage() for record in caplog.records if "offscreen" in record.getMessage()]
    assert said == ["no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM: the display draws offscreen (its glass is "
                    "read through the watch folder)"]


def test_bad_arguments_and_a_quit_session_raise_instead_of_crashing(fake_display):
    with pytest.raises(ValueError, match="owner"):
        vitrel.Session(fake_display, owner="vevo")
    display = vitrel.Session(fake_display)
    with pytest.raises(vitrel.LinkError, match="not started"):
        display.glass()
    display.start()
    for values, reason in [({0x10000: 1}, "address 65536"), ({-1: 1}, "address -1"), ({0x20: 256}, "value 256")]:
        with pytest.raises(ValueError, match=reason):
            display.memory(values)
    with pytest.raises(ValueError, match="within"):
        display.expect("", within=-1)
    with pytest.raises(ValueError):
        display.load("bad\0path")
    assert display.quit() == "exit status 0"
    with pytest.raises(vitrel.LinkError, match=r"the display has ended \(exit status 0\)"):
        display.handle()


def test_an_exception_in_the_with_block_ends_the_display(fake_display):
    with pytest.raises(KeyError):
        with vitrel.Session(fake_display) as display:
            raise KeyError("firmware bug")
    assert not display.running


def test_selftest_reports_the_faults_of_a_faulty_panel_file(fake_display, test_data):
    faulty = pathlib.Path(test_data) / "faulty_wiring.xml"
    before = faulty.read_bytes()
    with vitrel.Session(fake_display) as display:
        report = display.selftest(faulty)
        assert not report.clean
        assert report.faults == [
            "bit 3 of 0x0020 lights 2 parts: G KG",
            "bit 2 of 0x0024 lights 2 parts: Number2.c Number2.d",
            "Negative never lights: wired to bit 9 of 0x0020",
            "OZ is disabled: wired to bit 5 of 0x0020",
        ]
        assert report.steps == 7
        parts = {part.name: part for part in report.parts}
        assert (parts["Number1.g"].address, parts["Number1.g"].bit, parts["Number1.g"].segment) == (0x23, 6, "g")
        assert parts["OZ"].state == "disabled" and not parts["OZ"].from_glass
        assert "selftest: 4 faults" in str(report)
        # Memory is back to zero: nothing lit.
        display.expect("", within=1.0)
    assert faulty.read_bytes() == before


def test_a_load_or_save_that_did_not_happen_raises_and_paths_come_as_python_names_them(fake_display, tmp_path):
    with vitrel.Session(fake_display) as display:
        with pytest.raises(vitrel.LinkError, match=r'could not load the panel file ".*missing.xml": cannot read it'):
            display.load(tmp_path / "missing.xml")
        with pytest.raises(vitrel.LinkError, match=r"could not save the panel file .*: no file was made"):
            display.save(tmp_path / "no-folder" / "panel.xml")
        # Bytes and path-like objects name the file they name, not their repr.
        display.save(os.fsencode(tmp_path / "bytes.xml"))
        assert b"<Number2>" in (tmp_path / "bytes.xml").read_bytes()
        display.load(os.fsencode(tmp_path / "bytes.xml"))
        with pytest.raises(ValueError, match="not UTF-8"):
            display.save(os.fsencode(tmp_path) + b"/\xff.xml")
        with pytest.raises(ValueError, match="zero character"):
            display.save("panel\0.xml")
        assert display.handle() == 0x0002A05C  # the session goes on
    assert sorted(path.name for path in tmp_path.iterdir()) == ["bytes.xml"]


def test_a_named_watch_folder_is_kept_and_an_old_heartbeat_never_passes(fake_display, tmp_path):
    # A heartbeat left by an earlier display, far ahead of the new one's ticks.
    (tmp_path / "latest.json").write_text('{"tick":900,"ms":900000,"glass":"8"}\n')
    with vitrel.Session(fake_display, watch_dir=tmp_path) as display:
        assert display.watch_dir == str(tmp_path)
        display.memory(ONE_POINT_TWO_KG)
        display.expect("1.2 kg", within=2.0)
    assert (tmp_path / "glass.jsonl").is_file()


def test_threads_sharing_a_session_take_turns(fake_display):
    import threading

    errors = []
    # The expectation holds the session while it waits: it must begin after a report of kg went
    # out, or it could only ever see the glass from before.
    reported = threading.Event()

    def ask(display, times):
        try:
            for _ in range(times):
                assert display.handle() == 0x0002A05C
                display.memory({0x20: 0x10})
                reported.set()
        except Exception as error:  # reported below, in the test's own thread
            errors.append(error)
            reported.set()

    with vitrel.Session(fake_display) as display:
        threads = [threading.Thread(target=ask, args=(display, 25)) for _ in range(4)]
        for thread in threads:
            thread.start()
        assert reported.wait(timeout=30)
        display.expect("8:.8:.8:.8:.8:.8 kg", within=5.0)  # while the others send
        for thread in threads:
            thread.join(timeout=30)
        assert not any(thread.is_alive() for thread in threads)
    assert errors == []


_WAITING_CHILD = """
import sys, time, vitrel
with vitrel.Session(sys.argv[1], reply_timeout=60) as display:
    print(display.watch_dir, flush=True)
    display.handle()
    print("waiting", flush=True)
    {wait}
"""


@pytest.mark.parametrize("wait, answer, signum, status, raised", [
    ('display.expect("never", within=60)', None, signal.SIGINT, -signal.SIGINT, "KeyboardInterrupt"),
    ("display.addresses()", "t", signal.SIGINT, -signal.SIGINT, "KeyboardInterrupt"),
    ('display.expect("never", within=60)', None, signal.SIGTERM, 128 + signal.SIGTERM, ""),
    ("time.sleep(60)", None, signal.SIGTERM, 128 + signal.SIGTERM, ""),
])
def test_a_signal_ends_any_wait_at_once_and_leaves_nothing_behind(monkeypatch, fake_display, wait, answer, signum,
                                                                   status, raised):
    if answer:
        monkeypatch.setenv("FAKE_DISPLAY_ANSWER", answer)
    child = subprocess.Popen([sys.executable, "-c", _WAITING_CHILD.format(wait=wait), fake_display],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    watch_dir = child.stdout.readline().strip()
    assert child.stdout.readline() == "waiting\n", child.communicate()[1]
    time.sleep(0.3)  # well inside the wait
    child.send_signal(signum)
    try:
        _, err = child.communicate(timeout=5)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail("the wait outlived the signal")
    assert child.returncode == status, err
    assert raised in err
    assert watch_dir and not os.path.exists(watch_dir)
    namespace = os.environ["VITREL_LINK_NAMESPACE"]
    assert [name for name in os.listdir("/dev/shm") if name.startswith(namespace)] == []

"""Fixtures for the vitrel package's tests: each test gets a link namespace of its own and the
fake display (a stand-in that lights a model panel and writes the watch folder every 20 ms),
so tests run side by side with anything else on the machine."""

import itertools
import os

import pytest

# The plugin's own tests run inner pytest sessions.
pytest_plugins = ["pytester"]

_counter = itertools.count()


@pytest.fixture(autouse=True)
def link_namespace(monkeypatch):
    monkeypatch.setenv("VITREL_LINK_NAMESPACE", f"vitrel-pytest-{os.getpid()}-{next(_counter)}-")
    monkeypatch.setenv("VITREL_REFRESH_MS", "20")
    monkeypatch.delenv("VITREL_WATCH_DIR", raising=False)
    for knob in ("FAKE_DISPLAY_ANSWER", "FAKE_DISPLAY_EXIT_AT_ONCE", "FAKE_DISPLAY_IGNORE_QUIT", "FAKE_DISPLAY_TICK_MS"):
        monkeypatch.delenv(knob, raising=False)


@pytest.fixture
def fake_display():
    return os.environ["VITREL_TEST_FAKE_DISPLAY"]


@pytest.fixture
def test_data():
    return os.environ["VITREL_TEST_DATA"]

"""vitrel.Session().start() against the minimal Qt Widgets program, taken in turns.

Our side: from Session().start() to its return, with the package's defaults (the display found
as the package finds it, the first answer awaited); the quit after it is not timed. The floor:
spawning the minimal program that shows one window of the display's size and exits, to its
exit (subprocess.run). Both on the offscreen platform with the same runtime folder. Prints the
medians and their ratio.
"""

import os
import statistics
import subprocess
import sys
import time

import vitrel

minimal = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
session_ms, minimal_ms = [], []
for run in range(runs):
    start = time.perf_counter()
    subprocess.run([minimal], check=True)
    minimal_ms.append((time.perf_counter() - start) * 1000)
    os.environ["VITREL_LINK_NAMESPACE"] = f"vitrel-bench-python-{os.getpid()}-{run}-"
    session = vitrel.Session()
    start = time.perf_counter()
    session.start()
    session_ms.append((time.perf_counter() - start) * 1000)
    session.quit()

ours, floor = statistics.median(session_ms), statistics.median(minimal_ms)
print(f"vitrel.Session().start(): median {ours:.1f} ms over {runs} runs (min {min(session_ms):.1f})")
print(f"minimal Qt program:       median {floor:.1f} ms over {runs} runs (min {min(minimal_ms):.1f})")
print(f"start/minimal: {ours / floor:.2f}x")

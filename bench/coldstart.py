"""Cold start to the first page load: from the process's start until the web
application's page has loaded and reported to the stand-in server, for the
program and for a bare WebKitGTK window on the same page, alternating, in
the same run.

    tests/e2e/run-session /usr/bin/python3 bench/coldstart.py [runs]

Needs an e2e build (see tests/e2e/kestrune_e2e.py); the baseline is built
from bench/coldstart_bare.c into <build>/bench-bare/."""

import os
import pathlib
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import desktop_e2e as d  # noqa: E402  (picks the interpreter with the bindings)
import kestrune_e2e  # noqa: E402
from handover import build_bare, summary  # noqa: E402

PAGE = """<!doctype html><meta charset="utf-8"><title>Kestrune</title><body>cold start<script>
fetch('/report', {method: 'POST', body: JSON.stringify({name: 'loaded', value: performance.now()})});
</script>"""


def one_start(argv, desk, stand_in):
    start = time.perf_counter()
    p = subprocess.Popen(argv, env=desk.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        stand_in.reports.wait("loaded", 60)
        return (time.perf_counter() - start) * 1000
    finally:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    build = kestrune_e2e.BuildInfo()
    build.require_e2e_build()
    os.environ.setdefault("KESTRUNE_BINARY", str(build.binary))
    bare = build_bare(build.build_dir / "bench-bare", "coldstart_bare", HERE / "coldstart_bare.c",
                      ["gtk+-3.0", "webkit2gtk-4.1"])
    stand_in = kestrune_e2e.StandIn(build)
    stand_in.add_page("/", PAGE)
    desk = d.Desktop()
    try:
        ours, theirs = [], []
        # One unmeasured start of each warms the disk cache.
        one_start([d.binary()], desk, stand_in)
        one_start([str(bare), build.app_url, build.certificate, build.host], desk, stand_in)
        for _ in range(runs):
            ours.append(one_start([d.binary()], desk, stand_in))
            theirs.append(one_start([str(bare), build.app_url, build.certificate, build.host], desk, stand_in))
        print(summary("kestrune cold start to page load", ours))
        print(summary("bare WebKitGTK window", theirs))
        print("ratio of the medians: %.2f" % (statistics.median(ours) / statistics.median(theirs)))
    finally:
        stand_in.stop()
        desk.close()


if __name__ == "__main__":
    main()

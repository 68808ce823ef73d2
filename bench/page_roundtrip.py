#!/usr/bin/env python3
"""The page-side round trip of a command, beside a bare WebKitGTK transfer.

Measures, from a page in the real program (an e2e build, see
tests/e2e/kestrune_e2e.py): the median round trip of a small command
("plugin:app|version") and of klasik_file on track 7 (a 6.4 MB JSON string),
each as the page API calls it (POST, read, JSON.parse). In the same run a
bare WebKitGTK program (bench/bare_transfer.c, built here) answers the same
6.4 MB body and a small one from a scheme handler, fetched the same way, so
the figures compare the window shell with the engine's own transfer cost.

    bench/page_roundtrip.py [runs]        (default 15 large, 10x as many small)

Environment: KESTRUNE_BUILD_DIR (the e2e build, default build-test/). Runs
itself inside tests/e2e/run-session when not already in a session.
"""

import base64
import json
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
os.environ.setdefault("KESTRUNE_SOURCE_DIR", str(ROOT))
os.environ.setdefault("KESTRUNE_BUILD_DIR", str(ROOT / "build-test"))
os.environ.setdefault("KESTRUNE_BINARY", str(pathlib.Path(os.environ["KESTRUNE_BUILD_DIR"]) / "src" / "kestrune"))

if not os.environ.get("KESTRUNE_E2E_TMP"):
    os.execv(str(ROOT / "tests" / "e2e" / "run-session"),
             [str(ROOT / "tests" / "e2e" / "run-session"), sys.executable, __file__] + sys.argv[1:])

sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from kestrune_e2e import PAGE_HELPERS, SESSION_DIR, App, BuildInfo, StandIn  # noqa: E402

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 15


def build_bare():
    out = pathlib.Path(os.environ["KESTRUNE_BUILD_DIR"]) / "bench" / "bare_transfer"
    out.parent.mkdir(parents=True, exist_ok=True)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", str(out), str(ROOT / "bench" / "bare_transfer.c")] + flags, check=True)
    return out


def bare_figures(track):
    body = SESSION_DIR / "track7.json"
    body.write_text(json.dumps(base64.b64encode(track).decode()))
    binary = build_bare()
    result = subprocess.run([str(binary), str(body), str(RUNS)], capture_output=True, text=True, timeout=600)
    for line in result.stdout.splitlines():
        if line.startswith("{"):
            return json.loads(line)
    raise RuntimeError("the bare transfer gave no figures:\n" + result.stderr[-2000:])


PAGE = """<!doctype html><script>%s
function median(a) { a.sort((x, y) => x - y); return a[Math.floor(a.length / 2)]; }
(async () => {
  const invoke = window.__KORVO__.core.invoke, runs = %d, small = [], big = [];
  for (let i = 0; i < 20; i++) await invoke('plugin:app|version');
  // The engine's clock has millisecond steps: small calls are timed in
  // batches of ten.
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    for (let j = 0; j < 10; j++) await invoke('plugin:app|version');
    small.push((performance.now() - t) / 10);
  }
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    const v = await invoke('klasik_file', {name: 'klasik-7.mp3'});
    big.push(performance.now() - t);
    if (v.length !== %d) throw 'wrong answer';
  }
  await report('figures', {small: median(small), big: median(big)});
})().catch((e) => report('figures', {error: String(e)}));
</script>"""


def shell_figures(build, track):
    stand_in = StandIn(build)
    stand_in.add_page("/", PAGE % (PAGE_HELPERS, RUNS, len(base64.b64encode(track))))
    app = App(build)
    try:
        app.wait_for_window()
        figures = stand_in.reports.wait("figures", 600)
        if "error" in figures:
            raise RuntimeError(figures["error"])
        return figures
    finally:
        app.stop()
        stand_in.stop()


def main():
    build = BuildInfo()
    build.require_e2e_build()
    track = (ROOT / "tracks" / "klasik-7.mp3").read_bytes()
    bare = bare_figures(track)
    shell = shell_figures(build, track)
    print(f"runs: {RUNS} large, {RUNS} batches of 10 small (medians, milliseconds)")
    print(f"small command round trip (plugin:app|version): {shell['small']:.3f} ms"
          f"   bare scheme round trip: {bare['small']:.3f} ms")
    print(f"klasik_file track 7 (6.4 MB JSON string):      {shell['big']:.1f} ms"
          f"   bare transfer of the same body: {bare['big']:.1f} ms"
          f"   ratio {shell['big'] / bare['big']:.2f}")


main()

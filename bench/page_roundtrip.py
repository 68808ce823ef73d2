#!/usr/bin/env python3
"""The page-side round trip of a command, beside two bare WebKitGTK roads,
sample by sample in one run.

Three roads from a page to its native side, each timed by the page itself:

  ours         window.__KORVO__.core.invoke from a page of the web application
               in the real program (an e2e build, see tests/e2e/kestrune_e2e.py):
               "plugin:app|version" (small) and klasik_file on track 7 (large,
               the 6.4 MB base64 text);
  bare scheme  a bare WebKitGTK program (bench/bare_transfer.c) whose https page
               POSTs to a custom scheme handler and parses the JSON it answers,
               as page commands once went: a small body and the same 6.4 MB
               text as a JSON string; the small one is sent both as text/plain
               and as application/json;
  bare ext     the same program's minimal web extension (bench/bare_extension.c):
               a user message to the UI process, the answer as its reply, the
               large one in a memory file mapped in the web process. No checks:
               the floor of the road the program takes. The large answer is
               made into the page's string two ways: with the script API's
               string call (two copies of the text), and through a text node's
               data (one copy), as the program does.

Each road has a web process of its own (the bare program runs three times,
one page each): memory that one road's large answer has just freed would
otherwise make the next road's allocations cheap, and page faults are a good
part of a large answer's cost.

The driver hands out the samples one at a time, in turn (ours small, bare
scheme small, ..., ours large, bare scheme large, bare ext large, ours small,
...): each page long-polls the stand-in server for its next sample and posts
the figure with its next request, so a load that comes and goes on the
machine falls on all roads alike. A small sample is the mean of a batch of
calls, since the engine's clock has millisecond steps.

    bench/page_roundtrip.py [samples]      (default 30 of each, after 3 warm-up rounds)

Environment: KESTRUNE_BUILD_DIR (the e2e build, default build-test/). Runs
itself inside tests/e2e/run-session when not already in a session. The
stand-in binds ports 443 and 8443: run it in a network namespace of its own,
    unshare -n bash -c 'ip link set lo up; bench/page_roundtrip.py'
"""

import base64
import json
import os
import pathlib
import queue
import statistics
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

SAMPLES = int(sys.argv[1]) if len(sys.argv) > 1 else 30
WARMUP = 3
BATCH = 50  # small calls per small sample (the page clock has millisecond steps)
BARE_PORT = 8443

# (page, kind, label), in the order the samples are taken.
STEPS = [
    ("ours", "small", "ours        small  plugin:app|version"),
    ("scheme", "scheme-small", "bare scheme small  text/plain"),
    ("scheme", "scheme-small-json", "bare scheme small  application/json"),
    ("ext", "ext-small", "bare ext    small"),
    ("ours", "large", "ours        large  klasik_file track 7"),
    ("scheme", "scheme-large", "bare scheme large  JSON string"),
    ("ext", "ext-large", "bare ext    large  script string"),
    ("node", "ext-large-node", "bare ext    large  text node"),
]

# Both pages: ask for the next sample, run it, hand in its figure with the
# next request.
LOOP = """
async function next(sample) {
  const r = await fetch(location.origin + '/next/' + PAGE, {method: 'POST',
    headers: {'Content-Type': 'text/plain'}, body: JSON.stringify(sample || {})});
  return (await r.json()).kind;
}
async function timed(call, checkValue) {
  const t = performance.now();
  const v = await call();
  const ms = performance.now() - t;
  checkValue(v);
  return ms;
}
async function batch(call) {
  let v;
  const t = performance.now();
  for (let i = 0; i < BATCH; i++) v = await call();
  const ms = (performance.now() - t) / BATCH;
  if (typeof v !== 'string' || !/^[0-9.]+$/.test(v)) throw 'wrong small answer: ' + v;
  return ms;
}
function large(v) {
  if (typeof v !== 'string' || v.length !== LENGTH) throw 'wrong answer: ' + typeof v + ' of ' + (v && v.length);
}
(async () => {
  let kind = await next();
  while (kind !== 'stop') {
    let sample;
    try { sample = {kind, ms: await run(kind)}; } catch (e) { sample = {kind, error: String(e)}; }
    kind = await next(sample);
  }
})();
"""

OURS_PAGE = """<!doctype html><title>Kestrune</title><script>%s
const PAGE = 'ours', BATCH = %d, LENGTH = %d;
const invoke = window.__KORVO__.core.invoke;
function run(kind) {
  if (kind === 'small') return batch(() => invoke('plugin:app|version'));
  return timed(() => invoke('klasik_file', {name: 'klasik-7.mp3'}), large);
}
%s</script>"""

BARE_PAGE = """<!doctype html><title>bare</title><script>
const PAGE = location.pathname.slice(1), BATCH = %d, LENGTH = %d;
async function post(path, type) {
  const r = await fetch('bare-ipc://localhost/' + path, {method: 'POST', headers: {'Content-Type': type},
    body: '{}', cache: 'no-store', credentials: 'omit'});
  const text = await r.text();
  return text.length ? JSON.parse(text) : null;
}
function ext(name) { return new Promise((resolve) => window.__BARE_IPC__.invoke(name, '{}', resolve)); }
function run(kind) {
  switch (kind) {
    case 'scheme-small': return batch(() => post('small', 'text/plain'));
    case 'scheme-small-json': return batch(() => post('small', 'application/json'));
    case 'ext-small': return batch(() => ext('small'));
    case 'scheme-large': return timed(() => post('big', 'text/plain'), large);
    case 'ext-large': return timed(() => ext('big'), large);
    case 'ext-large-node': return timed(() => ext('big-node'), large);
  }
  throw 'unknown sample ' + kind;
}
%s</script>"""


def pkg_flags(*packages):
    return subprocess.run(["pkg-config", "--cflags", "--libs", *packages], check=True, capture_output=True,
                          text=True).stdout.split()


def build_bare():
    """The bare program, and its extension in a folder of its own."""
    out = pathlib.Path(os.environ["KESTRUNE_BUILD_DIR"]) / "bench"
    extension = out / "bare-extension"
    extension.mkdir(parents=True, exist_ok=True)
    subprocess.run(["cc", "-O2", "-Wall", "-o", str(out / "bare_transfer"), str(ROOT / "bench" / "bare_transfer.c")]
                   + pkg_flags("webkit2gtk-4.1", "gtk+-3.0"), check=True)
    subprocess.run(["cc", "-O2", "-Wall", "-shared", "-fPIC", "-o", str(extension / "libbare_extension.so"),
                    str(ROOT / "bench" / "bare_extension.c")] + pkg_flags("webkit2gtk-web-extension-4.1"), check=True)
    return out / "bare_transfer", extension


class Driver:
    """Hands out samples to the pages one at a time and collects the figures."""

    def __init__(self):
        self.go = {"ours": queue.Queue(), "scheme": queue.Queue(), "ext": queue.Queue(), "node": queue.Queue()}
        self.figures = queue.Queue()

    def handler(self, page):
        def handle(data):
            sample = json.loads(data or b"{}")
            if sample:
                self.figures.put((page, sample))
            return "application/json", json.dumps({"kind": self.go[page].get()}).encode()
        return handle

    def sample(self, page, kind, timeout):
        self.go[page].put(kind)
        try:
            got_page, sample = self.figures.get(timeout=timeout)
        except queue.Empty:
            raise RuntimeError(f"no {kind} sample from the {page} page within {timeout} s")
        if got_page != page or sample.get("kind") != kind:
            raise RuntimeError(f"expected {page} {kind}, got {got_page} {sample}")
        if "error" in sample:
            raise RuntimeError(f"{page} {kind}: {sample['error']}")
        return sample["ms"]

    def stop(self):
        for q in self.go.values():
            q.put("stop")


def web_memory(pid):
    """The anonymous memory (MB) of a program's web processes."""
    total = 0
    try:
        children = pathlib.Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
    except OSError:
        return 0
    for child in children:
        try:
            lines = pathlib.Path(f"/proc/{child}/status").read_text().splitlines()
        except OSError:
            continue
        if "WebKitWebProces" in lines[0]:
            total += next(int(line.split()[1]) for line in lines if line.startswith("RssAnon:"))
    return total / 1024


def spread(values):
    values = sorted(values)
    p25, median, p75 = statistics.quantiles(values, n=4, method="inclusive")
    return median, p25, p75, values[0], values[-1]


def main():
    build = BuildInfo()
    build.require_e2e_build()
    text = base64.b64encode((ROOT / "tracks" / "klasik-7.mp3").read_bytes()).decode()
    json_body, text_body = SESSION_DIR / "track7.json", SESSION_DIR / "track7.txt"
    json_body.write_text(json.dumps(text))
    text_body.write_text(text)
    binary, extension = build_bare()

    driver = Driver()
    stand_in = StandIn(build, ports=(443, BARE_PORT))
    stand_in.add_page("/", OURS_PAGE % (PAGE_HELPERS, BATCH, len(text), LOOP))
    for page in ("/scheme", "/ext", "/node"):
        stand_in.add_page(page, BARE_PAGE % (BATCH, len(text), LOOP))
    for page in driver.go:
        stand_in.handlers["/next/" + page] = driver.handler(page)
    load_before = os.getloadavg()
    app = App(build)
    bare_log = open(SESSION_DIR / "bare.log", "wb")
    bare = [subprocess.Popen([str(binary), f"{stand_in.origin(BARE_PORT)}/{page}", build.certificate, str(extension),
                              str(json_body), str(text_body)], stdout=bare_log, stderr=subprocess.STDOUT)
            for page in ("scheme", "ext", "node")]
    figures = {label: [] for _, _, label in STEPS}
    try:
        app.wait_for_window()
        for round_ in range(WARMUP + SAMPLES):
            for page, kind, label in STEPS:
                ms = driver.sample(page, kind, 120 if round_ else 60)
                if round_ >= WARMUP:
                    figures[label].append(ms)
        # What the web processes hold once every large answer has been dropped
        # by its page: answers kept for a page would show here.
        memory = [web_memory(p.pid) for p in [app.process] + bare]
    except Exception:
        print("program output:\n" + app.output()[-3000:], file=sys.stderr)
        raise
    finally:
        driver.stop()
        for p in bare:
            p.terminate()
            p.wait(10)
        bare_log.close()
        app.stop()
        stand_in.stop()
    load_after = os.getloadavg()

    methods = {}
    for line in (SESSION_DIR / "bare.log").read_text(errors="replace").splitlines():
        if line.startswith("scheme "):
            method = line.split()[1]
            methods[method] = methods.get(method, 0) + 1

    print(f"{SAMPLES} samples of each, interleaved, after {WARMUP} warm-up rounds; a small sample is the mean of "
          f"{BATCH} calls; large answer {len(text)} characters (milliseconds)")
    print(f"load average before {load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f}, "
          f"after {load_after[0]:.2f} {load_after[1]:.2f} {load_after[2]:.2f}")
    print(f"{'':40} {'median':>8} {'p25':>8} {'p75':>8} {'min':>8} {'max':>8}")
    medians = {}
    for _, kind, label in STEPS:
        median, p25, p75, low, high = spread(figures[label])
        medians[label] = median
        print(f"{label:40} {median:8.3f} {p25:8.3f} {p75:8.3f} {low:8.3f} {high:8.3f}")
    labels = [label for _, _, label in STEPS]
    ours_small, scheme_small, scheme_json, ext_small, ours_large, scheme_large, ext_string, ext_node = (
        medians[x] for x in labels)
    print(f"ours large / bare scheme large: {ours_large / scheme_large:.3f}   (target <= 0.2; ours large "
          f"{ours_large:.1f} ms, target <= 40 ms)")
    print(f"ours small / bare scheme small: {ours_small / scheme_small:.3f}   (target <= 0.6)")
    print(f"ours / bare ext floor: small {ours_small / ext_small:.2f}, large {ours_large / ext_node:.2f} "
          f"(text node; {ours_large / ext_string:.2f} of the script string road)")
    print(f"bare scheme small application/json / text/plain: {scheme_json / scheme_small:.2f}")
    print("web processes' anonymous memory at the end (MB): ours {:.0f}, bare scheme {:.0f}, bare ext {:.0f}, "
          "bare text node {:.0f}".format(*memory))
    print("scheme requests by method: " + ", ".join(f"{m} {n}" for m, n in sorted(methods.items())))


main()

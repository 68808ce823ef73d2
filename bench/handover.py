"""Second-start hand-over: how long a second copy takes from its start to its
exit 0 while a first copy runs, beside bare GTK processes in the same run.

    tests/e2e/run-session /usr/bin/python3 bench/handover.py [runs]

with KESTRUNE_BUILD_DIR (or KESTRUNE_BINARY) naming the build. Prints the
median and the spread of each; the baselines are built from
bench/handover_bare.c and bench/handover_client.c into <build>/bench-bare/.
The libc-only client shows what a hand-over costs when it runs before the
GTK and web-engine libraries are loaded."""

import os
import pathlib
import socket
import statistics
import struct
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import desktop_e2e as d  # noqa: E402  (picks the interpreter with the bindings)


def build_bare(out_dir, name, source, packages, defines=()):
    out_dir.mkdir(parents=True, exist_ok=True)
    target = out_dir / name
    flags = []
    if packages:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", *packages], capture_output=True, text=True,
                               check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", str(target), str(source), *["-D" + x for x in defines], *flags,
                    "-Wl,--no-as-needed"], check=True)
    return target


def timed(argv, env):
    start = time.perf_counter()
    rc = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    return (time.perf_counter() - start) * 1000, rc


def exchange(desk):
    """The hand-over message alone, as a second copy sends it: connect, send,
    wait for the running copy's answers (taken, then handled)."""
    path = os.path.join(desk.env["XDG_RUNTIME_DIR"], d.IDENTIFIER + ".sock")
    text = b"/tmp|kestrune\0"
    start = time.perf_counter()
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        s.connect(path)
        s.sendall(struct.pack("=QI", 1542, len(text)) + text)
        answers = b""
        while not answers.endswith(b"\x01"):
            got = s.recv(1)
            assert got, "no answer from the running copy"
            answers += got
    return (time.perf_counter() - start) * 1000


def summary(name, samples):
    samples = sorted(samples)
    return "%-34s median %7.1f ms   min %7.1f   max %7.1f   (%d runs)" % (
        name, statistics.median(samples), samples[0], samples[-1], len(samples))


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    binary = d.binary()
    out = pathlib.Path(os.path.dirname(os.path.dirname(binary))) / "bench-bare"
    bare_gtk = build_bare(out, "handover_bare_gtk", HERE / "handover_bare.c", ["gtk+-3.0"])
    bare_web = build_bare(out, "handover_bare_webkit", HERE / "handover_bare.c", ["gtk+-3.0", "webkit2gtk-4.1"],
                          ["WITH_WEB_ENGINE"])
    client = build_bare(out, "handover_client", HERE / "handover_client.c", [])
    desk = d.Desktop()
    first = d.Kestrune(desk)
    try:
        first.main_window()
        d.settle(1.0)
        results = {"kestrune second start": [], "bare GTK process": [], "bare GTK + WebKitGTK linked": [],
                   "hand-over exchange alone": [], "libc-only process handing over": []}
        for _ in range(runs):
            ms, rc = timed([binary], desk.env)
            assert rc == 0, "the second copy ended with %d" % rc
            results["kestrune second start"].append(ms)
            results["bare GTK process"].append(timed([str(bare_gtk)], desk.env)[0])
            results["bare GTK + WebKitGTK linked"].append(timed([str(bare_web)], desk.env)[0])
            results["hand-over exchange alone"].append(exchange(desk))
            ms, rc = timed([str(client)], desk.env)
            assert rc == 0, "the libc-only client got no answer"
            results["libc-only process handing over"].append(ms)
        assert first.alive(), "the first copy ended"
        for name, samples in results.items():
            print(summary(name, samples))
    finally:
        first.stop()
        desk.close()


if __name__ == "__main__":
    main()

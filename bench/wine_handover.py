"""Second-start hand-over under Wine: how long a later copy takes from its
start to its exit 0 while a first copy runs, beside a bare Win32 program's
start to exit in the same run, alternating.

    unshare -n bash -c 'ip link set lo up; python3 bench/wine_handover.py <build-win> [runs]'

<build-win> is a cross build (see README). Measured: instance_peer.exe
(the exchange alone, tests/wine/instance_peer.cpp) and, when the build has
it, kestrune.exe handing over to a running kestrune.exe. The baseline is
built from bench/wine_handover_bare.c into <build-win>/bench-bare/. Prints
the median and the spread of each; figures, not a test."""

import os
import pathlib
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "wine"))
import test_single_instance as wine  # noqa: E402  (the harness's desktop and the peer)


def summary(name, samples):
    samples = sorted(samples)
    return "%-40s median %7.1f ms   min %7.1f   max %7.1f   (%d runs)" % (
        name, statistics.median(samples), samples[0], samples[-1], len(samples))


def timed(argv, env):
    start = time.perf_counter()
    rc = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, timeout=60).returncode
    return (time.perf_counter() - start) * 1000, rc


def wait_for_window(env, seconds=60):
    """Until the running copy's hidden window exists (the peer's 'send' finds it)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        out = subprocess.run(["wine", wine.PEER, "send", "0", "0", ""], env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=60).stdout
        if '"sent":true' in out:
            return
        time.sleep(0.5)
    raise RuntimeError("the running copy's window did not appear")


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    wine.PEER = str(build / "tests" / "instance_peer.exe")
    bare = build / "bench-bare" / "wine_handover_bare.exe"
    bare.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["x86_64-w64-mingw32-gcc-posix", "-O2", "-municode", "-mwindows", "-static", "-o", str(bare),
                    str(HERE / "wine_handover_bare.c")], check=True)
    kestrune = build / "src" / "kestrune.exe"
    probe = build / "tests" / "kestrune_wine_probe.exe"
    os.environ.setdefault("KESTRUNE_EXE", str(kestrune))
    os.environ.setdefault("KESTRUNE_PROBE", str(probe))
    session = wine.Session()
    baselines = [("bare Win32 program, start to exit", [str(bare)])]
    if probe.exists():
        baselines.append(("bare program with a shown window", [str(probe), "bare"]))
    results = {name: [] for name, _ in baselines}
    try:
        phases = [("instance_peer hand-over, start to exit", "peer", [wine.PEER, "start", "bench"])]
        if kestrune.exists():
            phases.append(("kestrune.exe hand-over, start to exit", "kestrune", [str(kestrune), "bench"]))
        for name, kind, argv in phases:
            if kind == "peer":
                first = wine.first_copy(session)
            else:
                first = subprocess.Popen(["wine", str(kestrune)], env=session.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                wait_for_window(session.env)
                time.sleep(2)
            samples = results.setdefault(name, [])
            # The first round warms Wine's caches and is not counted.
            for round_ in range(runs + 1):
                for base_name, base_argv in baselines:
                    base_ms, base_rc = timed(["wine", *base_argv], session.env)
                    if base_rc != 0:
                        raise RuntimeError(f"{base_name}: exit code {base_rc}")
                    if round_:
                        results[base_name].append(base_ms)
                ms, rc = timed(["wine", *argv], session.env)
                if rc != 0:
                    raise RuntimeError(f"{name}: exit code {rc}")
                if kind == "peer":
                    first.next()
                if round_:
                    samples.append(ms)
            if kind == "peer":
                wine.release(first)
            else:
                first.kill()
                first.wait()
    finally:
        session.close()
    for name, samples in results.items():
        print(summary(name, samples))


if __name__ == "__main__":
    main()

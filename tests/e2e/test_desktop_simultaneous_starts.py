"""Many starts at the same moment: one of them becomes the running copy and
shows its window, every other one hands over to it and ends with 0, round
after round."""

import time

import desktop_e2e as d  # first: it picks the interpreter with the bindings
from kestrune_e2e import check, check_equal, log, run_test

ROUNDS = 10
STARTS = 20


def main():
    desk = d.Desktop()
    runs = []
    try:
        for n in range(1, ROUNDS + 1):
            started = time.monotonic()
            runs = d.start_together(desk, STARTS)
            d.wait_for(lambda: sum(r.alive() for r in runs) <= 1, timeout=60,
                       what=lambda: "round %d: the later starts to end; still running: %d" % (
                           n, sum(r.alive() for r in runs)))
            running = [r for r in runs if r.alive()]
            ended = [r for r in runs if not r.alive()]
            failed = ["%d: %s" % (r.proc.returncode, r.error_text().strip()) for r in ended if r.proc.returncode != 0]
            check_equal(failed, [], "round %d: later starts that did not hand over" % n)
            check_equal(len(running), 1, "round %d: running copies" % n)
            running[0].main_window()
            log("round %d: %.1f s" % (n, time.monotonic() - started))
            for r in runs:
                r.stop()
    finally:
        for r in runs:
            r.stop()
        desk.close()


if __name__ == "__main__":
    run_test(main)

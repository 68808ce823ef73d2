"""The program as the system's process tools see it: the shell that the
front program starts is listed under the name kestrune (`top`, `pgrep -x`,
`killall`). A session's logout, `kill` and Ctrl+C in a terminal (SIGHUP,
SIGTERM, SIGINT) end it like the tray's quit: exit code 0 and the placement
file written from the live window. A signal the program was started to
ignore (nohup) stays ignored."""

import os
import signal

import desktop_e2e as d  # first: it picks the interpreter with the bindings
from kestrune_e2e import check, check_equal, run_test

# (signal sent, signals ignored at start, whether the signal ends the program)
CASES = [
    (signal.SIGTERM, (), True),
    (signal.SIGINT, (), True),
    (signal.SIGHUP, (), True),
    (signal.SIGHUP, (signal.SIGHUP,), False),
]


def start_with(desk, ignored):
    """Starts the program with the signals ignored, the others at their default."""
    for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, signal.SIG_IGN if sig in ignored else signal.SIG_DFL)
    try:
        return d.Kestrune(desk)
    finally:
        for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
            signal.signal(sig, signal.SIG_DFL)


def main():
    desk = d.Desktop()
    try:
        host = d.TrayHost()  # noqa: F841 -- the tray host lives for the whole test
        for n, (sig, ignored, ends) in enumerate(CASES):
            what = "%s%s" % (sig.name, " ignored at start" if ignored else "")
            if os.path.exists(desk.placement_path()):
                os.remove(desk.placement_path())
            app = start_with(desk, ignored)
            try:
                window = app.main_window()
                d.wait_for(window.viewable, what="the window shown")
                pid = app.proc.pid

                check(os.readlink("/proc/%d/exe" % pid).endswith("/kestrune-shell"), "the shell runs")
                with open("/proc/%d/comm" % pid, encoding="utf-8") as f:
                    check_equal(f.read().strip(), "kestrune", "process name")
                found = d.run("pgrep", "-x", "kestrune", env=desk.env, check=False).split()
                check(str(pid) in found, "pgrep -x kestrune lists %d: %r" % (pid, found))

                # A place of this run's own, to tell its record from an older one.
                x, y = 100 + 40 * n, 80 + 30 * n
                d.run("wmctrl", "-i", "-r", hex(window.wid), "-e", "0,%d,%d,1000,650" % (x, y), env=desk.env)
                d.wait_for(lambda: window.outer()[:2] == (x, y), what=lambda: "moved: %r" % (window.outer(),))

                os.kill(pid, sig)
                if not ends:
                    d.settle(1.0)
                    check(app.alive(), "%s ended the program" % what)
                    os.kill(pid, signal.SIGTERM)
                check_equal(app.wait(15), 0, "exit code after " + what)
                saved = desk.read_placement()["main"]
                check_equal((saved["x"], saved["y"], saved["width"], saved["height"]), (x, y, 1000, 650),
                            "record saved after " + what)
                check("panicked" not in app.error_text(), "output: %r" % app.error_text())
            finally:
                app.stop()
    finally:
        desk.close()


if __name__ == "__main__":
    run_test(main)

"""scripts/run-program, the part of scripts/run that runs the built program:
without a display it starts a desktop of its own on a free display, shows
the window there and saves a screenshot; a second run while one runs hands
over to the running copy and says so; Ctrl+C (SIGINT to the terminal's
process group) ends the program with SIGTERM and leaves no process behind,
on a desktop of its own and on the user's display; a desktop that cannot
start is reported at once."""

import os
import pathlib
import re
import signal
import subprocess
import tempfile
import uuid

import desktop_e2e as d  # first: it picks the interpreter with the bindings
from kestrune_e2e import check, check_equal, run_test

SCRIPT = d.source_path("scripts", "run-program")
MARK = "KESTRUNE_E2E_RUN_MARK"


class Run:
    """One run of the script in a process group of its own, as a terminal runs a command."""

    def __init__(self, env, *args):
        self.mark = uuid.uuid4().hex
        self.out = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen(["bash", SCRIPT, *args, d.binary()], env=dict(env, **{MARK: self.mark}),
                                     stdout=self.out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     process_group=0,
                                     preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))

    def output(self):
        self.out.seek(0)
        return self.out.read()

    def ctrl_c(self):
        os.killpg(self.proc.pid, signal.SIGINT)

    def wait(self, timeout=30):
        try:
            return self.proc.wait(d.budget(timeout))
        except subprocess.TimeoutExpired:
            raise AssertionError("the script did not end; its output:\n" + self.output())

    def left_over(self):
        """The command lines of processes still running that this run started."""
        needle = ("%s=%s" % (MARK, self.mark)).encode()
        found = []
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if needle in (entry / "environ").read_bytes().split(b"\0"):
                    found.append((entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace"))
            except OSError:
                pass
        return found

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


def shown_windows(env):
    out = d.run("xdotool", "search", "--onlyvisible", "--name", "^Kestrune$", env=env, check=False)
    return [int(w) for w in out.split()]


def check_ended_by_term(run, desk, what):
    """Ctrl+C: the program ends on SIGTERM, and nothing the run started is left."""
    run.ctrl_c()
    rc = run.wait()
    # Cleanly with 0 after saving its placement, or (a build that does not
    # catch SIGTERM) by the signal; 130 would mean Ctrl+C reached it.
    check(rc in (0, 128 + signal.SIGTERM), "%s: exit code %r; output:\n%s" % (what, rc, run.output()))
    if rc == 0:
        check(os.path.exists(desk.placement_path()), what + ": no placement file after a clean end")
    check_equal(run.left_over(), [], what + ": processes left behind")


def main():
    desk = d.Desktop()
    runs = []
    try:
        headless = {k: v for k, v in desk.env.items() if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        shot = os.path.join(desk.root, "shot.png")

        # No display: a desktop of its own on a free display, the window there, a screenshot.
        first = Run(dict(headless, KESTRUNE_SCREENSHOT_DELAY="1"), "--screenshot", shot)
        runs.append(first)
        found = d.wait_for(lambda: re.search(r"virtual display (:\d+) \(pid (\d+)\)", first.output()),
                           what=lambda: "the virtual display in the output: %r" % first.output())
        virtual = dict(headless, DISPLAY=found.group(1))
        check(found.group(1) != desk.env["DISPLAY"], "a display of its own")
        window = d.wait_for(lambda: shown_windows(virtual), timeout=30, what="the window on the virtual display")[0]
        d.wait_for(lambda: "Screenshot of the window: " + shot in first.output() and os.path.getsize(shot) > 0,
                   what=lambda: "the screenshot; output: %r" % first.output())

        # A second run hands over to the running copy, which shows its window again.
        d.run("wmctrl", "-i", "-c", hex(window), env=virtual)
        d.wait_for(lambda: not shown_windows(virtual), what="the window hidden")
        second = Run(headless)
        runs.append(second)
        check_equal(second.wait(), 0, "exit code of the second run")
        check("already runs" in second.output(), "the second run says so: %r" % second.output())
        check_equal(second.left_over(), [], "processes left by the second run")
        d.wait_for(lambda: shown_windows(virtual) == [window], what="the running copy's window shown again")

        check_ended_by_term(first, desk, "the virtual desktop")
        check(not os.path.exists("/tmp/.X11-unix/X" + found.group(1)[1:]), "the virtual display is gone")
        if os.path.exists(desk.placement_path()):
            os.remove(desk.placement_path())

        # On the user's display: the program runs there, Ctrl+C ends it the same way.
        shown = Run(desk.env)
        runs.append(shown)
        d.wait_for(lambda: shown_windows(desk.env), timeout=30, what="the window on the display")
        check_ended_by_term(shown, desk, "the user's display")

        # A desktop that cannot start is reported at once, and nothing stays.
        fake = os.path.join(desk.root, "fake-bin")
        os.makedirs(fake)
        with open(os.path.join(fake, "Xvfb"), "w") as f:
            f.write("#!/bin/sh\necho 'no screens' >&2\nexit 1\n")
        os.chmod(os.path.join(fake, "Xvfb"), 0o755)
        broken = Run(dict(headless, PATH=fake + os.pathsep + headless["PATH"]))
        runs.append(broken)
        check_equal(broken.wait(), 1, "exit code when Xvfb fails")
        check("Xvfb did not start" in broken.output() and "no screens" in broken.output(),
              "the failure is reported: %r" % broken.output())
        check_equal(broken.left_over(), [], "processes left by the failed start")
    finally:
        for r in runs:
            r.kill()
        desk.close()


if __name__ == "__main__":
    run_test(main)

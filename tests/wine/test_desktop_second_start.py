"""A second start of the Windows program: it hands over to the running copy,
whose hidden main window comes back to the front, and ends with 0 at once,
showing nothing; several starts at the same moment leave one running copy.

What the running copy receives byte for byte is checked by
test_single_instance.py (the program discards the text)."""

import os
import subprocess
import sys
import time

import wine_desktop as wd


def start_in(d, folder, *args):
    p = subprocess.Popen(["wine", d.exe, *args], env=d.env, cwd=folder, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    d.programs = getattr(d, "programs", []) + [p]
    return p


def running(programs):
    return [p for p in programs if p.poll() is None]


def main():
    with wd.WineDesktop() as d:
        first = d.start()
        d.wait_window("visible")
        d.probe("close", wd.TITLE)
        hidden = d.wait_window("hidden")

        # From a folder with a non-ASCII name, with arguments.
        folder = os.path.join(d.root, "çalışma ğüş")
        os.makedirs(folder)
        began = time.monotonic()
        second = start_in(d, folder, "--x|y", "", "ä")
        code, err = d.wait_exit(second)
        seconds = time.monotonic() - began
        assert code == 0 and err == "", (code, err)
        w = d.wait_window("visible")
        assert w["pid"] == hidden["pid"], (w, hidden)
        assert w["foreground"], w
        assert first.poll() is None, "the second start ended the running copy"
        # No second main window.
        assert d.window()["pid"] == hidden["pid"]
        print("second start ended after %.2f s" % seconds)

        assert d.probe("tray-menu", wd.MENU_QUIT)["closed"]
        code, err = d.wait_exit(first)
        assert code == 0, (code, err)

        # Several starts at the same moment: one copy stays, the others end with 0.
        starts = [d.start("start-%d" % k) for k in range(4)]
        wd.wait_for(lambda: len(running(starts)) == 1, timeout=40,
                    what=lambda: "one copy left of %s" % [p.poll() for p in starts])
        assert sorted(p.returncode for p in starts if p.poll() is not None) == [0, 0, 0], \
            [p.returncode for p in starts]
        survivor = running(starts)[0]
        w = d.wait_window("visible")
        assert d.probe("tray-menu", wd.MENU_QUIT)["closed"]
        code, err = d.wait_exit(survivor)
        assert code == 0, (code, err, w)
    print("ok second start")


if __name__ == "__main__":
    sys.exit(main())

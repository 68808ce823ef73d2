"""Where the lock and the socket live when the usual place cannot be used: a
lock file that is a symbolic link, or a /tmp/kestrune-<uid> that another user
made first. Neither is used, and a second start still hands over to the one
running copy through a private folder of our own."""

import os
import stat

import desktop_e2e as d  # first: it picks the interpreter with the bindings
from kestrune_e2e import Skip, check, check_equal, run_test

NOBODY = 65534


def private_folder(path):
    st = os.lstat(path)
    return stat.S_ISDIR(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o700 and st.st_uid == os.getuid()


def one_running_copy(desk, env, wrapper, what):
    """A first copy with its window hidden, then a second start: it ends with
    0 and the first copy's window comes back."""
    first = d.Kestrune(desk, env=env, wrapper=wrapper)
    second = None
    try:
        window = first.main_window()
        window.close_request()
        d.wait_for(lambda: not window.viewable(), what="the window hidden")
        second = d.Kestrune(desk, env=env, wrapper=wrapper)
        rc = second.wait(15)
        check_equal(rc, 0, "%s: exit code of the second start (%s)" % (what, second.error_text().strip()))
        d.wait_for(window.viewable, what="%s: the first copy shown" % what)
        check(first.alive(), "%s: the first copy still runs" % what)
    finally:
        first.stop()
        if second:
            second.stop()


def main():
    if os.geteuid() != 0:
        raise Skip("planting another user's folder and a private /tmp/kestrune-<uid> need root")
    desk = d.Desktop()
    cache_folder = os.path.join(desk.env["XDG_CACHE_HOME"], "kestrune-%d" % os.getuid())
    tmp = None
    try:
        # A lock file that is a symbolic link in the runtime folder: not
        # followed; the next private folder serves.
        runtime = desk.env["XDG_RUNTIME_DIR"]
        target = os.path.join(desk.root, "link-target")
        os.symlink(target, os.path.join(runtime, d.IDENTIFIER + ".lock"))
        tmp = d.PrivateTmpFolder(os.getuid(), 0o700)
        one_running_copy(desk, desk.env, tmp.wrapper, "a linked lock file")
        check(not os.path.lexists(target), "the link's target was created")
        check_equal(tmp.entries(), [d.IDENTIFIER + ".lock", d.IDENTIFIER + ".sock"], "files in " + tmp.path)
        tmp.close()

        # No runtime folder, and /tmp/kestrune-<uid> belongs to someone else:
        # it stays untouched, a private folder in the user's cache serves.
        tmp = d.PrivateTmpFolder(NOBODY, 0o777)
        env = {k: v for k, v in desk.env.items() if k != "XDG_RUNTIME_DIR"}
        one_running_copy(desk, env, tmp.wrapper, "a planted /tmp folder")
        check_equal(tmp.entries(), [], "files in the planted folder")
        check(private_folder(cache_folder), "the cache's folder is private")
        check(os.path.exists(os.path.join(cache_folder, d.IDENTIFIER + ".lock")), "the lock in " + cache_folder)
    finally:
        if tmp:
            tmp.close()
        desk.close()


if __name__ == "__main__":
    run_test(main)

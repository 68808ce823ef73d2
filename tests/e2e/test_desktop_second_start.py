"""Second starts: the running copy comes to the front and the new one ends
with 0 without a window; bad peers are dropped; a running copy that is
stopped or does not answer ends a new start after a bounded wait, with a
message and without a second copy; a socket left by a copy that died is
taken over; without XDG_RUNTIME_DIR a private folder of our own serves, and
no session bus is needed."""

import fcntl
import os
import signal
import socket
import stat
import struct
import time

import desktop_e2e as d  # first: it picks the interpreter with the bindings
from kestrune_e2e import check, check_equal, run_test


def main():
    desk = d.Desktop()
    apps = []
    try:
        first = d.Kestrune(desk)
        apps.append(first)
        window = first.main_window()
        window.close_request()
        d.wait_for(lambda: not window.viewable(), what="the window hidden")

        # A second start from elsewhere, with an argument holding "|".
        second = d.Kestrune(desk, args=["--open", "a|b"], cwd="/")
        apps.append(second)
        check_equal(second.wait(10), 0, "exit code of the second copy")
        d.wait_for(window.viewable, what="the first copy shown")
        d.wait_for(window.focused, what="the first copy focused")
        check_equal(first.windows(), [window.wid], "windows of the first copy")
        check(first.alive(), "the first copy still runs")

        # Bad peers: an oversized message, a cut-off one, garbage. The running
        # copy drops them and keeps serving.
        sock = os.path.join(desk.env["XDG_RUNTIME_DIR"], d.IDENTIFIER + ".sock")
        for junk in (struct.pack("=QI", 1542, 1 << 30) + b"x" * 70000, struct.pack("=QI", 1542, 100) + b"cut",
                     b"\xff\x00"):
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(d.budget(5))
                s.connect(sock)
                try:
                    s.sendall(junk)
                    s.shutdown(socket.SHUT_WR)
                    check_equal(s.recv(1), b"", "answer to a bad message")
                except (BrokenPipeError, ConnectionResetError):
                    pass
        check(first.alive(), "the first copy survived bad messages")
        again = d.Kestrune(desk)
        apps.append(again)
        check_equal(again.wait(10), 0, "a second start after bad messages")

        # The running copy is stopped: a new start, through the front program
        # or the shell itself, neither waits for it nor opens a second copy
        # that would fail on the shortcut the stopped one holds; it says why
        # and ends with 75.
        os.kill(first.proc.pid, signal.SIGSTOP)
        try:
            for program in (d.binary(), d.shell_binary()):
                started = time.monotonic()
                third = d.Kestrune(desk, program=program)
                apps.append(third)
                rc = third.wait(20)
                waited = time.monotonic() - started
                text = third.error_text()
                check_equal(rc, 75, "exit code of a start while the running copy is stopped (%s)" % program)
                check("(process %d) is stopped" % first.proc.pid in text and d.BUILD_FAILED not in text,
                      "what a start says while the running copy is stopped: %s" % text)
                check(waited < 5, "a stopped first copy held the new start for %.1f s" % waited)
        finally:
            os.kill(first.proc.pid, signal.SIGCONT)
        check(first.alive(), "the first copy runs on")

        # A running copy that holds the place but never answers: the new start
        # gives up after a bounded wait, without a second copy.
        silent_dir = os.path.join(desk.root, "silent")
        os.mkdir(silent_dir, 0o700)
        with open(os.path.join(silent_dir, d.IDENTIFIER + ".lock"), "w") as lock, \
                socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listener:
            fcntl.flock(lock, fcntl.LOCK_EX)
            listener.bind(os.path.join(silent_dir, d.IDENTIFIER + ".sock"))
            listener.listen(4)
            started = time.monotonic()
            mute = d.Kestrune(desk, env=dict(desk.env, XDG_RUNTIME_DIR=silent_dir))
            apps.append(mute)
            rc = mute.wait(20)
            waited = time.monotonic() - started
        check_equal(rc, 75, "exit code of a start when the running copy does not answer")
        check("does not answer" in mute.error_text(), "what it says: %s" % mute.error_text())
        check(waited < 10, "a silent first copy held the new start for %.1f s" % waited)

        # The front program's message, as a running copy receives it, from a
        # folder whose name is not valid UTF-8: the folder goes as the empty
        # text, the arguments as they are.
        odd_cwd = os.path.join(desk.root.encode(), b"\xff\xfe")
        os.mkdir(odd_cwd)
        with open(os.path.join(silent_dir, d.IDENTIFIER + ".lock"), "w") as lock, \
                socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listener:
            fcntl.flock(lock, fcntl.LOCK_EX)
            os.unlink(os.path.join(silent_dir, d.IDENTIFIER + ".sock"))
            listener.bind(os.path.join(silent_dir, d.IDENTIFIER + ".sock"))
            listener.listen(4)
            listener.settimeout(10)
            sender = d.Kestrune(desk, args=["--x"], cwd=odd_cwd, env=dict(desk.env, XDG_RUNTIME_DIR=silent_dir))
            apps.append(sender)
            conn, _ = listener.accept()
            with conn:
                conn.settimeout(5)
                data = b""
                while len(data) < 12 or len(data) < 12 + struct.unpack("=QI", data[:12])[1]:
                    data += conn.recv(65536)
                conn.sendall(b"\x02\x01")
            check_equal(sender.wait(10), 0, "exit code after the stand-in's answers")
        check_equal(data[12:], ("|%s|--x\0" % d.binary()).encode(), "the message from an odd folder")

        # The running copy dies: its socket stays behind, the lock goes.
        first.proc.kill()
        first.proc.wait(d.budget(5))
        sock = os.path.join(desk.env["XDG_RUNTIME_DIR"], d.IDENTIFIER + ".sock")
        check(os.path.exists(sock), "the dead copy's socket is left behind")
        fourth = d.Kestrune(desk)
        apps.append(fourth)
        fourth.main_window()
        check(fourth.alive(), "the new copy took over")
        fifth = d.Kestrune(desk)
        apps.append(fifth)
        check_equal(fifth.wait(10), 0, "a start after the take-over hands over")
        fourth.stop()

        # Without XDG_RUNTIME_DIR: a private folder of our own.
        env = {k: v for k, v in desk.env.items() if k != "XDG_RUNTIME_DIR"}
        lone = d.Kestrune(desk, env=env)
        apps.append(lone)
        lone.main_window()
        folder = "/tmp/kestrune-%d" % os.getuid()
        mode = os.lstat(folder)
        check(stat.S_ISDIR(mode.st_mode) and stat.S_IMODE(mode.st_mode) == 0o700 and mode.st_uid == os.getuid(),
              "fallback folder %s: %o" % (folder, mode.st_mode))
        check(os.path.exists(os.path.join(folder, d.IDENTIFIER + ".sock")), "socket in the fallback folder")
        other = d.Kestrune(desk, env=env)
        apps.append(other)
        check_equal(other.wait(10), 0, "hand-over through the fallback folder")
        lone.stop()

        # No session bus at all: no tray host to show the icon, but the
        # program runs and second starts still hand over.
        env = dict(desk.env, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
        busless = d.Kestrune(desk, env=env)
        apps.append(busless)
        busless.main_window()
        d.settle()
        check(busless.alive(), "the program runs without a session bus")
        knock = d.Kestrune(desk, env=env)
        apps.append(knock)
        check_equal(knock.wait(10), 0, "hand-over without a session bus")
    finally:
        for a in apps:
            a.stop()
        desk.close()


if __name__ == "__main__":
    run_test(main)

"""The test's side of the stand-in WebView2 runtime.

A program that loads the stand-in (WebView2Loader.dll beside it) connects to
the port in KESTRUNE_STANDIN_PORT and reports every call its web view makes,
one JSON line each; the test answers with orders ("do": message, reload,
navigate, request, new_window, process_failed). `Wine` keeps one throw-away
prefix for a test file; the X server comes from tests/e2e/run-session.
"""

import json
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from wine_desktop import init_prefix  # noqa: E402


class Wine:
    """A throw-away Wine prefix with the crash dialog off."""

    def __init__(self):
        self.prefix = tempfile.mkdtemp(prefix="kestrune-wine.")
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        init_prefix(self.env)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.prefix, ignore_errors=True)


class StandIn:
    """Listens for the stand-in runtime and keeps what it reports."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        self.lines = []
        self.cond = threading.Condition()
        self.conn = None
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        conn, _ = self.server.accept()
        with self.cond:
            self.conn = conn
            self.cond.notify_all()
        buffer = b""
        while True:
            try:
                chunk = conn.recv(1 << 20)
            except OSError:
                break
            if not chunk:
                break
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                with self.cond:
                    self.lines.append(json.loads(line))
                    self.cond.notify_all()

    def wait(self, predicate, timeout=20, start=0):
        """The first report from `start` on that the predicate accepts, and its index."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if predicate(self.lines[i]):
                        return i, self.lines[i]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no such report; got: " + json.dumps([short(l) for l in self.lines])[:4000])
                self.cond.wait(left)

    def order(self, **fields):
        with self.cond:
            while self.conn is None:
                self.cond.wait(5)
        self.conn.sendall((json.dumps(fields) + "\n").encode())

    def calls(self, name):
        with self.cond:
            return [l for l in self.lines if l.get("call") == name]

    def close(self):
        if self.conn:
            self.conn.close()
        self.server.close()


def short(line):
    return {k: (v[:60] + "…" if isinstance(v, str) and len(v) > 60 else v) for k, v in line.items()}


def called(name, **fields):
    return lambda l: l.get("call") == name and all(l.get(k) == v for k, v in fields.items())


def event(name, **fields):
    return lambda l: l.get("event") == name and all(l.get(k) == v for k, v in fields.items())


def start(wine, exe, standin, **env):
    """Starts a Windows program under Wine with the stand-in's port in its environment."""
    full = dict(wine.env, KESTRUNE_STANDIN_PORT=str(standin.port) if standin else "", **env)
    return subprocess.Popen(["wine", str(exe)], env=full, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            cwd=str(pathlib.Path(exe).parent))


def posted(line):
    """A web message the shell posted, as the page receives it."""
    return json.loads(line["json"]) if line.get("call") == "PostWebMessageAsJson" else None

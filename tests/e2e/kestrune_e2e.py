"""Helpers for the end-to-end tests of Kestrune.

The tests run the real binary inside the private session of `run-session`
(Xvfb with openbox, a private D-Bus session bus, HOME and the XDG folders in
a temporary folder). They need an e2e build, configured with

    -DKESTRUNE_APP_URL=https://localhost/
    -DKESTRUNE_TEST_CERTIFICATE=<build dir>/e2e-cert/cert.pem

(scripts/test configures build-test/ so and makes the certificate with
make-cert).

How the stand-in for the web application is reached: the build's address is
https://localhost/ -- the default port, so the stand-in's pages have exactly
the origin the access table grants -- and the stand-in listens on port 443
(the tests run as root; binding a low port needs that or
CAP_NET_BIND_SERVICE). No /etc/hosts entry is needed: localhost is resolved
by the system. A second server on another port (8443) serves the same pages
under a different origin, the case the access table refuses. Only a test
build accepts the stand-in's certificate, and only for the address's host;
the certificate (for localhost and 127.0.0.1) is made on first use when it
is missing.

What the module offers: the build's settings (`BuildInfo`), the stand-in
server with a report endpoint that pages post their results to
(`StandIn`), starting and stopping the program (`App`), waiting for windows
and reading them with xdotool, xprop and xwininfo, screenshots, and a mock
notification server on the session bus (`NotificationServer`).
"""

import http.server
import json
import os
import pathlib
import queue
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

# The D-Bus services a test plays need GObject introspection (python3-gi),
# which only the system's Python has; another interpreter hands over to it.
try:
    import gi  # noqa: F401
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

from e2e_budget import budget  # noqa: E402

SOURCE_DIR = pathlib.Path(os.environ.get("KESTRUNE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BUILD_DIR = pathlib.Path(os.environ.get("KESTRUNE_BUILD_DIR", SOURCE_DIR / "build"))
SESSION_DIR = pathlib.Path(os.environ.get("KESTRUNE_E2E_TMP", tempfile.gettempdir()))


def log(*parts):
    print("[e2e]", *parts, file=sys.stderr, flush=True)


class Skip(Exception):
    """The test cannot run in this build or on this machine."""


def run_test(main):
    """Runs a test's main function: exit 0 on success, 77 on Skip, 1 on failure."""
    try:
        main()
    except Skip as reason:
        log("skipped:", reason)
        sys.exit(77)
    except Exception:
        import traceback
        traceback.print_exc()
        sys.exit(1)
    log("passed")
    sys.exit(0)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")


# ---------------------------------------------------------------- the build

class BuildInfo:
    """The settings of the build under test, from its CMake cache."""

    def __init__(self, build_dir=BUILD_DIR):
        self.build_dir = pathlib.Path(build_dir)
        self.binary = pathlib.Path(os.environ.get("KESTRUNE_BINARY", self.build_dir / "src" / "kestrune"))
        cache = {}
        cache_file = self.build_dir / "CMakeCache.txt"
        if cache_file.exists():
            for line in cache_file.read_text().splitlines():
                m = re.match(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", line)
                if m:
                    cache[m.group(1)] = m.group(2)
        self.app_url = cache.get("KESTRUNE_APP_URL", "")
        self.certificate = cache.get("KESTRUNE_TEST_CERTIFICATE", "")
        m = re.match(r"^https://([^/:]+)(?::(\d+))?/", self.app_url)
        self.host = m.group(1) if m else ""
        self.port = int(m.group(2)) if m and m.group(2) else 443
        self.origin = self.app_url.rstrip("/")

    def require_e2e_build(self):
        if not self.binary.exists():
            raise Skip(f"no binary at {self.binary}")
        if not self.certificate or self.host not in ("localhost", "127.0.0.1"):
            raise Skip("not an e2e build: configure with -DKESTRUNE_APP_URL=https://localhost/ "
                       "-DKESTRUNE_TEST_CERTIFICATE=<build dir>/e2e-cert/cert.pem")
        ensure_certificate(self.certificate, self.host)


def ensure_certificate(path, host):
    """Makes the stand-in's self-signed certificate when it is missing.

    The usual layout is scripts/test's: cert.pem with key.pem beside it
    (made by make-cert); any other file name holds key and certificate in one.
    """
    path = pathlib.Path(path)
    if path.exists():
        return path
    if path.name == "cert.pem":
        subprocess.run(["bash", str(pathlib.Path(__file__).with_name("make-cert")), str(path.parent)], check=True)
        return path
    path.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        key, cert = pathlib.Path(work) / "key.pem", pathlib.Path(work) / "cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
                        "-subj", f"/CN={host}", "-addext", f"subjectAltName=DNS:{host},DNS:localhost,IP:127.0.0.1",
                        "-keyout", str(key), "-out", str(cert)],
                       check=True, capture_output=True)
        tmp = path.with_suffix(".tmp")
        tmp.write_bytes(key.read_bytes() + cert.read_bytes())
        tmp.rename(path)
    return path


def certificate_key(certificate):
    """The private key's file: key.pem beside the certificate, or the certificate file itself."""
    key = pathlib.Path(certificate).with_name("key.pem")
    return str(key) if key.exists() else str(certificate)


# ---------------------------------------------------------------- stand-in web application

class Reports:
    """Results that pages post to /report, by name."""

    def __init__(self):
        self._lock = threading.Condition()
        self._items = {}

    def add(self, name, value):
        with self._lock:
            self._items.setdefault(name, []).append(value)
            self._lock.notify_all()

    def wait(self, name, timeout=30):
        deadline = time.monotonic() + budget(timeout)
        with self._lock:
            while not self._items.get(name):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no report {name!r} within {budget(timeout):g} s "
                                         f"(waiting: {self.names()})")
                self._lock.wait(left)
            return self._items[name].pop(0)

    def names(self):
        """The names with reports not yet taken."""
        with self._lock:
            return sorted(name for name, items in self._items.items() if items)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        if os.environ.get("KESTRUNE_E2E_VERBOSE"):
            log(f"{self.server.server_port}:", fmt % args)

    def _cors(self):
        self.send_header("Access-Control-Allow-Origin", self.headers.get("Origin") or "*")
        self.send_header("Access-Control-Allow-Headers", "Content-Type")
        self.send_header("Access-Control-Allow-Methods", "GET, POST")

    def _send(self, status, body, content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self._cors()
        self.end_headers()
        self.wfile.write(body)

    def do_OPTIONS(self):
        self._send(204, b"")

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        page = self.server.stand_in.pages.get(path)
        if page is None:
            self._send(404, b"not found")
            return
        content_type, body = page
        self._send(200, body, content_type)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(length)
        handler = self.server.stand_in.handlers.get(self.path.split("?", 1)[0])
        if handler is not None:
            content_type, body = handler(data)
            self._send(200, body, content_type)
            return
        if self.path.startswith("/report"):
            try:
                message = json.loads(data)
                self.server.stand_in.reports.add(message["name"], message.get("value"))
                self._send(200, b"ok")
            except (ValueError, KeyError) as error:
                self._send(400, str(error).encode())
            return
        self._send(404, b"not found")


class _TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, stand_in, context, family):
        self.address_family = family
        self.stand_in = stand_in
        self._context = context
        super().__init__(address, _Handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            # One socket for ::1 and 127.0.0.1, whichever "localhost" gives first.
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        super().server_bind()

    def get_request(self):
        sock, address = super().get_request()
        sock.settimeout(budget(30))
        return self._context.wrap_socket(sock, server_side=True), address

    def handle_error(self, request, client_address):
        if os.environ.get("KESTRUNE_E2E_VERBOSE"):
            super().handle_error(request, client_address)


class StandIn:
    """The local HTTPS stand-in for the web application.

    `pages` maps a path to (content type, bytes); pages post their results
    as JSON {"name": ..., "value": ...} to /report on their own origin.
    `handlers` maps a path to a function that answers a POST: it takes the
    body and gives (content type, bytes), and may wait before it does.
    Listens on each of `ports` (all servers share pages and reports).
    """

    def __init__(self, build, ports=(443,)):
        self.build = build
        self.pages = {}
        self.handlers = {}
        self.reports = Reports()
        self._servers = []
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(build.certificate, certificate_key(build.certificate))
        for port in ports:
            try:
                try:
                    server = _TlsServer(("::", port), self, context, socket.AF_INET6)
                except PermissionError:
                    raise
                except OSError:
                    server = _TlsServer(("127.0.0.1", port), self, context, socket.AF_INET)
            except PermissionError:
                self.stop()
                raise Skip(f"binding port {port} needs root or CAP_NET_BIND_SERVICE")
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self._servers.append(server)

    def origin(self, port=443):
        return f"https://{self.build.host}" + ("" if port == 443 else f":{port}")

    def add_page(self, path, html, content_type="text/html; charset=utf-8"):
        self.pages[path] = (content_type, html.encode() if isinstance(html, str) else html)

    def stop(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._servers = []


# The page side of a check: report(name, value) posts to the stand-in, and
# call(cmd, args) answers {ok, value} for the promise of a command.
PAGE_HELPERS = r"""
window.kestruneReportBase = window.kestruneReportBase || location.origin;
function report(name, value) {
  return fetch(window.kestruneReportBase + '/report', {method: 'POST',
    headers: {'Content-Type': 'text/plain'}, body: JSON.stringify({name, value})});
}
async function call(cmd, args) {
  try { return {ok: true, value: await window.__KORVO__.core.invoke(cmd, args)}; }
  catch (e) { return {ok: false, value: (e instanceof Error) ? ('Error: ' + e.message) : e}; }
}
// A command sent without the page API, as any frame can: the body as it
// is (text, bytes or anything else), straight into the shell's channel.
function rawSend(cmd, body) {
  return new Promise((resolve) => {
    try {
      window.__KORVO_IPC__.invoke(cmd, body, (ok, value) => resolve({ok, value}));
    } catch (e) { resolve({ok: false, value: 'Error: ' + e.message}); }
  });
}
function rawCall(cmd, args) { return rawSend(cmd, JSON.stringify(args || {})); }
window.addEventListener('error', (e) => report('page-error', String(e.message)));
"""


# ---------------------------------------------------------------- the program and X

def run(*argv, check_rc=True, timeout=30):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=budget(timeout))
    if check_rc and result.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def find_windows(name):
    """X window ids whose title matches the regular expression."""
    out = run("xdotool", "search", "--onlyvisible", "--name", name, check_rc=False)
    return [int(w) for w in out.split()]


def wait_for_window(name, timeout=30):
    deadline = time.monotonic() + budget(timeout)
    while time.monotonic() < deadline:
        found = find_windows(name)
        if found:
            return found[0]
        time.sleep(0.1)
    raise AssertionError(f"no window named {name!r} within {budget(timeout):g} s")


def xprop(window, prop):
    """A property of the window as xprop prints its value (text after '=' or ':')."""
    out = run("xprop", "-id", str(window), prop, check_rc=False)
    m = re.search(r"[=:]\s*(.*)$", out.strip(), re.S)
    return m.group(1) if m and "not found" not in out and "no such atom" not in out else None


def xwininfo(window):
    """Geometry and state of the window: x, y, width, height, map_state."""
    out = run("xwininfo", "-id", str(window))
    info = {}
    for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                       ("width", "Width"), ("height", "Height")):
        m = re.search(rf"{label}:\s*(-?\d+)", out)
        if m:
            info[key] = int(m.group(1))
    m = re.search(r"Map State:\s*(\w+)", out)
    info["map_state"] = m.group(1) if m else None
    return info


def screenshot(path):
    """The whole screen as a PNG file."""
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    run("import", "-window", "root", str(path))
    return path


def pixel(path, x, y):
    """The (r, g, b) colour of one pixel of an image file."""
    out = run("convert", str(path), "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],%[fx:int(255*p{{{x},{y}}}.g)],"
              f"%[fx:int(255*p{{{x},{y}}}.b)]", "info:")
    return tuple(int(v) for v in out.strip().split(","))


def artifacts_dir(test_name):
    base = os.environ.get("KESTRUNE_E2E_ARTIFACTS") or str(BUILD_DIR / "e2e-artifacts")
    path = pathlib.Path(base) / test_name
    path.mkdir(parents=True, exist_ok=True)
    return path


class App:
    """The program under test, started in the session."""

    def __init__(self, build, env=None, name="kestrune"):
        self.build = build
        self.log_path = SESSION_DIR / f"{name}-{int(time.time() * 1000)}.log"
        environment = dict(os.environ)
        environment.update(env or {})
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen([str(build.binary)], env=environment, stdout=self._log,
                                        stderr=subprocess.STDOUT, cwd=str(SESSION_DIR))

    def wait_for_window(self, name="^Kestrune$", timeout=30):
        try:
            return wait_for_window(name, timeout)
        except AssertionError:
            raise AssertionError(f"no window {name!r}; program output:\n{self.output()}")

    def output(self):
        self._log.flush()
        return self.log_path.read_text(errors="replace")

    def running(self):
        return self.process.poll() is None

    def stop(self, timeout=5):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(budget(timeout))
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()
        return self.process.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# ---------------------------------------------------------------- D-Bus

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


class GLibLoop:
    """A GLib main loop on a thread of its own, for the D-Bus services a test plays."""

    def __init__(self):
        from gi.repository import GLib
        self.GLib = GLib
        self.context = GLib.MainContext.new()
        self.loop = GLib.MainLoop.new(self.context, False)
        ready = threading.Event()

        def main():
            self.context.push_thread_default()
            ready.set()
            self.loop.run()

        self.thread = threading.Thread(target=main, daemon=True)
        self.thread.start()
        ready.wait()

    def call(self, fn):
        """Runs fn on the loop's thread and returns its result."""
        done = queue.Queue()

        def job(*_):
            try:
                done.put((True, fn()))
            except Exception as error:  # handed to the caller
                done.put((False, error))
            return False

        source = self.GLib.idle_source_new()
        source.set_callback(job)
        source.attach(self.context)
        ok, value = done.get(timeout=budget(10))
        if not ok:
            raise value
        return value

    def stop(self):
        self.loop.quit()


class NotificationServer:
    """Owns org.freedesktop.Notifications on the session bus and records each Notify."""

    def __init__(self):
        from gi.repository import Gio
        self.Gio = Gio
        self.received = queue.Queue()
        self._next_id = 1
        self._loop = GLibLoop()
        self._owned = threading.Event()
        self._loop.call(self._own)
        if not self._owned.wait(budget(10)):
            raise RuntimeError("could not own org.freedesktop.Notifications")

    def _own(self):
        Gio = self.Gio
        self._bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0]
        self._bus.register_object("/org/freedesktop/Notifications", info, self._on_call, None, None)
        Gio.bus_own_name_on_connection(self._bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                                       lambda *a: self._owned.set(), None)

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        GLib = self._loop.GLib
        if method == "Notify":
            app_name, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            nid = self._next_id
            self._next_id += 1
            self.received.put({"app_name": app_name, "replaces_id": replaces, "app_icon": icon,
                               "summary": summary, "body": body, "actions": actions, "hints": hints,
                               "timeout": timeout, "id": nid})
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("mock", "kestrune-e2e", "1", "1.2")))
        else:
            invocation.return_value(None)

    def wait(self, timeout=15):
        try:
            return self.received.get(timeout=budget(timeout))
        except queue.Empty:
            raise AssertionError(f"no notification within {budget(timeout):g} s")

    def stop(self):
        self._loop.stop()

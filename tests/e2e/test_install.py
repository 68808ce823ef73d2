"""The installed program: `cmake --install` (into a DESTDIR) puts the front
program with the shell beside it, the desktop entry com.kestrune.app.desktop
(valid, naming the program, its icon and its window class) and the icon at
the hicolor theme's sizes under the XDG folders; the installed program starts
and shows its window with the class the entry names."""

import configparser
import os
import shutil
import struct
import subprocess

import desktop_e2e as d  # first: it picks the interpreter with the bindings
from kestrune_e2e import BuildInfo, Skip, check, check_equal, run_test

PREFIX = "/usr"
ENTRY = "share/applications/com.kestrune.app.desktop"
# file under the prefix, (width, height) of the icon
ICONS = [
    ("share/icons/hicolor/32x32/apps/com.kestrune.app.png", (32, 32)),
    ("share/icons/hicolor/128x128/apps/com.kestrune.app.png", (128, 128)),
    ("share/icons/hicolor/256x256/apps/com.kestrune.app.png", (256, 256)),
]
PROGRAMS = ["bin/kestrune", "bin/kestrune-shell"]
# The web-process extension that carries page commands, in a folder of its own.
EXTENSION = "lib/kestrune/page-extension/libkorvo-page.so"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG file")
    return struct.unpack(">II", head[16:24])


def main():
    build = BuildInfo()
    if not build.binary.exists():
        raise Skip("no binary at %s" % build.binary)
    cmake = shutil.which("cmake")
    check(cmake, "cmake not found")
    root = os.path.join(os.environ.get("KESTRUNE_E2E_TMP", "/tmp"), "install-root")
    installed = subprocess.run([cmake, "--install", str(build.build_dir), "--prefix", PREFIX],
                               env=dict(os.environ, DESTDIR=root), capture_output=True, text=True,
                               timeout=d.budget(120))
    check(installed.returncode == 0, "cmake --install failed:\n" + installed.stdout + installed.stderr)

    def under(path):
        return os.path.join(root, PREFIX.lstrip("/"), path)

    for program in PROGRAMS:
        check(os.access(under(program), os.X_OK), "no program " + program)
    check(os.path.isfile(under(EXTENSION)), "no page extension " + EXTENSION)
    for icon, size in ICONS:
        check(os.path.isfile(under(icon)), "no icon " + icon)
        check_equal(png_size(under(icon)), size, "size of " + icon)

    validator = shutil.which("desktop-file-validate")
    check(validator, "desktop-file-validate not found (scripts/deps test installs desktop-file-utils)")
    validated = subprocess.run([validator, under(ENTRY)], capture_output=True, text=True)
    check(validated.returncode == 0 and not validated.stdout.strip(),
          "desktop-file-validate: " + validated.stdout + validated.stderr)
    parser = configparser.RawConfigParser(delimiters=("=",))
    parser.optionxform = str
    with open(under(ENTRY), encoding="utf-8") as f:
        parser.read_file(f)
    entry = parser["Desktop Entry"]
    check_equal((entry.get("Type"), entry.get("Name"), entry.get("Icon"), entry.get("Exec")),
                ("Application", "Kestrune", "com.kestrune.app", "kestrune"), "the desktop entry")
    check(entry.get("Comment"), "the desktop entry has no comment")

    # The installed front program, started as the entry names it, finds the
    # installed shell and shows the window with the entry's window class.
    os.environ["KESTRUNE_BINARY"] = under("bin/" + entry["Exec"])
    desk = d.Desktop()
    app = None
    try:
        app = d.Kestrune(desk)
        window = app.main_window()
        check_equal(os.path.realpath("/proc/%d/exe" % app.proc.pid), os.path.realpath(under("bin/kestrune-shell")),
                    "the program that runs")
        wm_class = window._xprop("WM_CLASS").split("=", 1)[-1].split(",")
        check_equal(wm_class[-1].strip().strip('"'), entry.get("StartupWMClass"), "window class")
        check("page extension is not loaded" not in app.error_text(),
              "the installed program did not find its page extension: " + app.error_text())
    finally:
        if app:
            app.stop()
        desk.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    run_test(main)

"""The tray journey: start shows the window and the tray icon; closing hides
to the tray; "Kestrune'ı Aç" brings the window back (a minimised one stays
minimised); "Çıkış" ends the program
with 0 after writing the placement file. A tray host that appears after the
program still gets the icon."""

import desktop_e2e as d  # first: it picks the interpreter with the bindings
from kestrune_e2e import check, check_equal, run_test


def main():
    desk = d.Desktop()
    app = None
    try:
        host = d.TrayHost()
        app = d.Kestrune(desk)
        window = app.main_window()
        item = host.wait_item()

        # The window as configured: titled "Kestrune", a client area of
        # 1280 x 840, and not smaller than 960 x 600 by the user.
        check_equal(window._xprop("_NET_WM_NAME").split("=", 1)[-1].strip(), '"Kestrune"', "window title")
        d.wait_for(lambda: window.client()[2:] == (1280, 840), what="client area 1280 x 840")
        hints = window._xprop("WM_NORMAL_HINTS")
        check("program specified minimum size: 960 by 600" in hints, "minimum size hint: %r" % hints)

        # What a tray host reads.
        check_equal(host.get(item, "Id"), "kestrune-tray", "item id")
        check_equal(host.get(item, "ToolTip")[2], "Kestrune", "tooltip")
        check_equal(host.get(item, "ItemIsMenu"), True, "left click opens the menu")
        pixmaps = host.get(item, "IconPixmap")
        check_equal([(w, h, len(px)) for w, h, px in pixmaps], [(32, 32, 32 * 32 * 4)], "icon pixmap")
        # ARGB in network byte order from the default icon's RGBA pixels.
        with open(d.source_path("icons", "default-32x32.rgba"), "rb") as f:
            rgba = f.read()
        argb = b"".join(bytes((rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2])) for i in range(0, len(rgba), 4))
        check(bytes(pixmaps[0][2]) == argb, "icon pixels are the default icon's, as ARGB")
        check_equal([(label, enabled) for _, label, enabled in host.menu_labels(item)],
                    [("Kestrune'ı Aç", True), ("Çıkış", True)], "menu")
        d.wait_for(window.viewable, what="the window shown")

        # Closing hides the window; the program stays.
        window.close_request()
        d.wait_for(lambda: not window.viewable(), what="the window hidden")
        d.settle()
        check(app.alive(), "the program ended on close")

        host.click(item, "Kestrune'ı Aç")
        d.wait_for(window.viewable, what="the window shown again")
        d.wait_for(window.focused, what="the window focused")

        # Alt+F4 is a close request too.
        desk.key("alt+F4")
        d.wait_for(lambda: not window.viewable(), what="the window hidden by Alt+F4")
        check(app.alive(), "the program ended on Alt+F4")
        host.click(item, "Kestrune'ı Aç")
        d.wait_for(lambda: window.viewable() and window.focused(), what="the window back after Alt+F4")

        # A minimised window stays minimised: "show" restores nothing.
        d.run("xdotool", "windowminimize", str(window.wid), env=desk.env)
        d.wait_for(window.iconic, what="the window minimised")
        host.click(item, "Kestrune'ı Aç")
        d.settle()
        check(window.iconic() and not window.focused(), "a minimised window was brought back")
        d.run("xdotool", "windowactivate", str(window.wid), env=desk.env)
        d.wait_for(lambda: not window.iconic(), what="the user brings the window back")

        # A tray host that starts later (or restarts) gets the icon again.
        host.release()
        late = d.TrayHost()
        late_item = late.wait_item()
        check_equal(late_item[0], item[0], "the same program registers with the new host")

        late.click(late_item, "Çıkış")
        check_equal(app.wait(15), 0, "exit code of quit")
        placement = desk.read_placement()
        check("main" in placement, "placement file has the main window: %r" % placement)
        check_equal(placement["main"]["visible"], True, "saved visibility")
    finally:
        if app:
            app.stop()
        desk.close()


if __name__ == "__main__":
    run_test(main)

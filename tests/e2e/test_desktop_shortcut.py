"""The global shortcut: ctrl+alt+p reaches the page as one "kr-toggle-focus"
per press, also when held and whatever the lock keys say; when another program holds ctrl+alt+p the start
fails with the build error and shows no window."""

import time

import desktop_e2e as d  # first: it picks the interpreter with the bindings
from kestrune_e2e import check, check_equal, run_test


def main():
    desk = d.Desktop()
    app = None
    try:
        # Another program holds the combination.
        holder = desk.grab_key_elsewhere()
        refused = d.Kestrune(desk)
        rc = refused.wait(20)
        text = refused.error_text()
        check(rc == 101 and d.BUILD_FAILED in text and "ctrl+alt+p" in text, "refused start: %r %s" % (rc, text))
        check_equal(refused.windows(), [], "windows of the refused start")
        holder.terminate()
        holder.wait(d.budget(5))

        _build, stand_in, page = d.page_session()
        try:
            app = d.Kestrune(desk)
            app.main_window()
            page.wait_ready()

            desk.key("ctrl+alt+p")
            d.wait_for(lambda: page.toggles() == 1, what="one kr-toggle-focus")

            # Held long enough for the keyboard to repeat, then let go.
            desk.hold_key("ctrl+alt+p", 1.5)
            d.wait_for(lambda: page.toggles() >= 2, what="kr-toggle-focus of the held press")
            d.settle(1.0)
            check_equal(page.toggles(), 2, "events for one tap and one held press")

            # The lock keys change nothing.
            for lock in ("Num_Lock", "Caps_Lock", "Num_Lock"):
                d.run("xdotool", "key", lock, env=desk.env)
                before = page.toggles()
                d.run("xdotool", "key", "ctrl+alt+p", env=desk.env)
                d.wait_for(lambda: page.toggles() == before + 1, what="kr-toggle-focus after " + lock)
        finally:
            stand_in.stop()
    finally:
        if app:
            app.stop()
        desk.close()


if __name__ == "__main__":
    run_test(main)

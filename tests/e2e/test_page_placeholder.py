"""An unreachable web application: the main window shows the local
placeholder page instead of a blank one; the placeholder, being a local
page, may call the commands; a reload retries the address.

The placeholder page has no script of its own. Test builds run the script
named by KESTRUNE_TEST_PAGE_SCRIPT in every page after the page scripts; it
acts in local pages only and reports to the stand-in's second port, the
only one listening while the address is unreachable.
"""

from kestrune_e2e import (PAGE_HELPERS, SESSION_DIR, App, BuildInfo, StandIn, artifacts_dir, check, check_equal,
                          log, pixel, run_test, screenshot, xwininfo)

SECOND_PORT = 8443


def local_page_script(build):
    return f"""if (location.protocol === 'kestrune:') {{
window.kestruneReportBase = 'https://{build.host}:{SECOND_PORT}';
{PAGE_HELPERS}
(async () => {{
  const track = await call('klasik_file', {{name: 'klasik-1.mp3'}});
  await report('placeholder', {{
    origin: location.origin, title: document.title, text: document.body.innerText,
    api: typeof window.__KORVO__,
    track: {{ok: track.ok, length: track.ok ? track.value.length : track.value}},
    name: await call('plugin:app|name', {{}}),
    join: await call('plugin:path|join', {{paths: ['a', 'b']}}),
  }});
  // Reload once the test has brought the address up.
  for (;;) {{
    const r = await fetch(window.kestruneReportBase + '/go', {{cache: 'no-store'}}).catch(() => null);
    if (r && r.ok) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }}
  location.reload();
}})();
}}
"""


def main():
    build = BuildInfo()
    build.require_e2e_build()
    reporter = StandIn(build, ports=(SECOND_PORT,))
    script = SESSION_DIR / "local-page-check.js"
    script.write_text(local_page_script(build))
    app = App(build, env={"KESTRUNE_TEST_PAGE_SCRIPT": str(script)})
    site = None
    try:
        window = app.wait_for_window()
        got = reporter.reports.wait("placeholder", 60)
        check_equal(got["origin"], "kestrune://localhost", "placeholder origin")
        check_equal(got["title"], "Kestrune", "placeholder title")
        check("Kestrune yükleniyor…" in got["text"] and "İnternet bağlantısı gerekli." in got["text"],
              f"placeholder text: {got['text']!r}")
        check_equal(got["api"], "object", "page API in the placeholder")
        check_equal(got["track"], {"ok": True, "length": 681504}, "klasik_file from the placeholder")
        check_equal(got["name"], {"ok": True, "value": "Kestrune"}, "plugin:app|name from the placeholder")
        check_equal(got["join"], {"ok": True, "value": "a/b"}, "plugin:path|join from the placeholder")

        shot = screenshot(artifacts_dir("page_placeholder") / "placeholder.png")
        geometry = xwininfo(window)
        colour = pixel(shot, geometry["x"] + 10, geometry["y"] + 10)
        check_equal(colour, (0x0f, 0x12, 0x26), "placeholder background")
        log("placeholder shown; screenshot", shot)

        # The address comes up; the reload reaches it.
        site = StandIn(build, ports=(build.port,))
        site.add_page("/", f"<!doctype html><script>{PAGE_HELPERS}"
                           "report('loaded', {href: location.href, api: typeof window.__KORVO__});</script>")
        reporter.add_page("/go", "go")
        loaded = site.reports.wait("loaded", 30)
        check_equal(loaded, {"href": build.app_url, "api": "object"}, "the reloaded address")
        check(app.running(), "the program ended:\n" + app.output())
    finally:
        app.stop()
        reporter.stop()
        if site:
            site.stop()


run_test(main)

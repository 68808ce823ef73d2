/* The bare WebKitGTK transfer that the page round trip is compared with:
 * a window with a web view, nothing of the window shell. A scheme handler
 * answers POSTs to bare://localhost/big with a fixed body (the file given
 * on the command line, handed over as it is) and to bare://localhost/small
 * with "null"; the page fetches both many times (small ones timed in
 * batches of ten) the way the page API calls a command (POST, read the
 * text, JSON.parse) and posts its timings to bare://localhost/result, which prints them and ends the program.
 *
 * Built and run by bench/page_roundtrip.py:
 *   bare_transfer <body file> <runs>
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static GBytes *big_body;

static void answer(WebKitURISchemeRequest *request, GBytes *bytes) {
  GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static void on_request(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (strcmp(path, "/big") == 0) {
    answer(request, big_body);
  } else if (strcmp(path, "/small") == 0) {
    GBytes *small = g_bytes_new_static("null", 4);
    answer(request, small);
    g_bytes_unref(small);
  } else if (strcmp(path, "/result") == 0) {
    GInputStream *body = webkit_uri_scheme_request_get_http_body(request);
    char buffer[4096];
    gsize got = 0;
    if (body) {
      g_input_stream_read_all(body, buffer, sizeof buffer - 1, &got, NULL, NULL);
      g_object_unref(body);
    }
    buffer[got] = 0;
    printf("%s\n", buffer);
    fflush(stdout);
    GBytes *ok = g_bytes_new_static("null", 4);
    answer(request, ok);
    g_bytes_unref(ok);
    gtk_main_quit();
  } else {
    GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

static const char *page_template =
    "<!doctype html><script>\n"
    "async function call(path) {\n"
    "  const r = await fetch('bare://localhost/' + path, {method: 'POST', headers: {'Content-Type': "
    "'text/plain'}, body: '{}', cache: 'no-store'});\n"
    "  return JSON.parse(await r.text());\n"
    "}\n"
    "function median(a) { a.sort((x, y) => x - y); return a[Math.floor(a.length / 2)]; }\n"
    "(async () => {\n"
    "  const runs = %d, small = [], big = [];\n"
    "  for (let i = 0; i < 20; i++) await call('small');\n"
    "  for (let i = 0; i < runs; i++) { const t = performance.now(); "
    "for (let j = 0; j < 10; j++) await call('small'); small.push((performance.now() - t) / 10); }\n"
    "  for (let i = 0; i < runs; i++) { const t = performance.now(); const v = await call('big'); "
    "big.push(performance.now() - t); if (typeof v !== 'string') throw 'bad body'; }\n"
    "  await fetch('bare://localhost/result', {method: 'POST', body: JSON.stringify({small: median(small), "
    "big: median(big)})});\n"
    "})();\n"
    "</script>";

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <body file> <runs>\n", argv[0]);
    return 2;
  }
  gchar *contents = NULL;
  gsize length = 0;
  if (!g_file_get_contents(argv[1], &contents, &length, NULL)) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  big_body = g_bytes_new_take(contents, length);
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget *view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  gchar *page = g_strdup_printf(page_template, atoi(argv[2]));
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "bare://localhost/");
  g_free(page);
  gtk_main();
  return 0;
}

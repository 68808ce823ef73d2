/* The baseline of the cold start: a bare WebKitGTK window that loads the
 * given address. Accepts the given certificate for the address's host, as a
 * test build of the program does, so both reach the same stand-in page. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  WebKitWebContext* context = webkit_web_context_get_default();
  if (argc >= 4) {
    GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[2], NULL);
    if (cert) {
      webkit_web_context_allow_tls_certificate_for_host(context, cert, argv[3]);
      g_object_unref(cert);
    }
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

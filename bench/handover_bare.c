/* The baseline of the second-start hand-over: a GTK process that starts
 * and ends with 0. Built twice by handover.py: with GTK alone, and linked
 * with the web engine too (as the program is), to show what loading the
 * libraries costs. */
#include <gtk/gtk.h>
#ifdef WITH_WEB_ENGINE
#include <webkit2/webkit2.h>
#endif

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
#ifdef WITH_WEB_ENGINE
  /* Keeps the library a real dependency. */
  if (argc > 99) return (int)webkit_get_major_version();
#endif
  return 0;
}

// The floor for start-up and memory: a GTK window with one WebKitGTK view
// showing the same embedded page as the app, served from memory under a
// secure custom scheme, and nothing else (no bridge, no tray, no D-Bus
// services, no policy, no network).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "support/embedded.h"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  const auto bytes = velnor::embedded::find(path);
  if (!bytes) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  GInputStream* in = g_memory_input_stream_new_from_data(bytes->data(), bytes->size(), nullptr);
  const bool html = path.size() > 5 && path.compare(path.size() - 5, 5, ".html") == 0;
  webkit_uri_scheme_request_finish(request, in, bytes->size(), html ? "text/html" : "image/png");
  g_object_unref(in);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web),
                                                        "velnor-ref");
  webkit_web_context_register_uri_scheme(web, "velnor-ref", serve, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new_with_context(web);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "velnor-ref://local/index.html");
  gtk_main();
  return 0;
}

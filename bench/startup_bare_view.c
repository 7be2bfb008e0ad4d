/* The floor of the start-up benchmark: a GTK window with one web view that
 * loads a one-line page and writes "painted" to stderr when the page's first
 * frame is drawn. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void on_painted(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer d) {
    (void)m, (void)r, (void)d;
    fprintf(stderr, "painted\n");
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    WebKitUserContentManager *content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted), NULL);
    webkit_user_content_manager_register_script_message_handler(content, "painted");
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1360, 880);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<p>Bonjour</p><script>requestAnimationFrame(() => "
                              "window.webkit.messageHandlers.painted.postMessage(1))</script>",
                              "about:blank");
    gtk_main();
    return 0;
}

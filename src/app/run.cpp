#include "app/run.hpp"

#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "platform/web_window.hpp"

#include <asio/thread_pool.hpp>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstring>
#include <iostream>

namespace app {

namespace {

gboolean on_signal(gpointer data) {
    static_cast<platform::WebWindow*>(data)->request_close();
    return G_SOURCE_CONTINUE;
}

} // namespace

int run(int argc, char** argv) {
    bool automation = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0)
            automation = true;

    gtk_init(&argc, &argv);
    g_set_prgname("quorvel");
    g_set_application_name("TVL");

    CommandTable table;
    asio::thread_pool tasks(4);
    std::unique_ptr<platform::WebWindow> window;

    window = platform::WebWindow::create(
        platform::WindowOptions{.automation = automation},
        [&](std::string name, std::string content_type, Bytes body, platform::Responder responder) {
            dispatch(table, tasks, std::move(name), content_type, std::move(body), std::move(responder));
        },
        [] {});

    register_core_commands(table);

    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(sig, on_signal, window.get());

    gtk_main();
    tasks.stop();
    tasks.join();
    return 0;
}

} // namespace app

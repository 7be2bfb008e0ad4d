/*
 * Sets up libcurl globally once, then runs the application and returns its exit code.
 */
#include "app/run.hpp"

#include <curl/curl.h>

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return app::run(argc, argv);
}

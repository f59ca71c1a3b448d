// The news site's web front: loads the page templates, then serves the home page and the article
// pages on 127.0.0.1:8080 until it is stopped.
#include <chrono>
#include <cstdlib>

#include "http/log.h"
#include "http/server.h"
#include "server/server.h"

int main() {
  using namespace std::chrono_literals;

  server::LoadTemplates();
  http::Server site({.address = "127.0.0.1", .port = 8080, .readTimeout = 15s, .writeTimeout = 15s},
                    server::CreateRoutes());
  if (auto served = site.Run(); !served) {
    http::LogLine(served.error().message);
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

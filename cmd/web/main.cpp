// The news site's web front: loads the page templates, then serves the home page and the article
// pages on 127.0.0.1:8080 until it is stopped.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "database/database.h"
#include "http/log.h"
#include "http/server.h"
#include "server/server.h"

namespace {

// SIGTERM and SIGINT stop the server in order: no new connections, the requests in flight
// finished, idle connections closed. The signals are blocked in every thread (threads inherit
// the mask, so this must come before the server runs) and taken by one waiting thread.
class StopOnSignals {
 public:
  explicit StopOnSignals(http::Server& server) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    waiter_ = std::jthread([this, &server] {
      int taken = 0;
      sigwait(&signals_, &taken);
      if (!done_) server.Stop();
    });
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  // Wakes the waiting thread, which then stops nothing, and joins it.
  ~StopOnSignals() {
    done_ = true;
    // The waiter takes the signal in sigwait: it wakes, it is not killed.
    pthread_kill(waiter_.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
  }

 private:
  sigset_t signals_;
  std::atomic<bool> done_ = false;
  std::jthread waiter_;  // last: joined before the rest is destroyed
};

}  // namespace

int main() {
  using namespace std::chrono_literals;

  const server::Site site{.templates = server::LoadTemplates(), .pool = database::ProcessPool()};
  http::Server web({.address = "127.0.0.1", .port = 8080, .readTimeout = 15s, .writeTimeout = 15s},
                   server::CreateRoutes(site));
  const StopOnSignals signals(web);  // ends before the server is destroyed
  if (auto served = web.Run(); !served) {
    http::LogLine(served.error().message);
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

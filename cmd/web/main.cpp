// The news site's web front: loads the page templates, then serves the home page and the article
// pages on 127.0.0.1:8080 until it is stopped; with NEWSFRONT_METRICS=host:port, also its metrics
// for Prometheus there.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "database/database.h"
#include "http/log.h"
#include "http/server.h"
#include "monitoring/listener.h"
#include "monitoring/site_metrics.h"
#include "server/server.h"

namespace {

using namespace std::chrono_literals;

// SIGTERM and SIGINT stop the server in order: no new connections, the requests in flight
// finished, idle connections closed. The signals are blocked in every thread (threads inherit
// the mask, so this must come before the server runs) and taken by one waiting thread.
class StopOnSignals {
 public:
  explicit StopOnSignals(std::function<void()> stop) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    waiter_ = std::jthread([this, stop = std::move(stop)] {
      int taken = 0;
      sigwait(&signals_, &taken);
      if (!done_) stop();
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

// The metrics listener: one thread, serving scrapes while the site runs.
class MetricsListener {
 public:
  MetricsListener(const monitoring::Address& address, const monitoring::SiteMetrics& metrics)
      : server_({.address = address.host,
                 .port = address.port,
                 .readTimeout = 15s,
                 .writeTimeout = 15s,
                 .threads = 1},
                monitoring::MetricsHandler(metrics)) {}

  std::expected<void, http::Error> Listen() { return server_.Listen(); }
  void Start() {
    serving_ = std::jthread([this] { (void)server_.Run(); });
  }
  void Stop() { server_.Stop(); }

 private:
  http::Server server_;
  std::jthread serving_;  // last: joined before the server is destroyed
};

int fatal(const http::Error& error) {
  http::LogLine(error.message);
  return EXIT_FAILURE;
}

}  // namespace

int main() {
  const auto metricsAddress = monitoring::MetricsAddress(std::getenv(monitoring::kMetricsVariable));
  if (!metricsAddress) return fatal(metricsAddress.error());
  // Made before everything it observes, and ended after it; without a listener, nothing counts.
  std::unique_ptr<monitoring::SiteMetrics> metrics;
  if (*metricsAddress) metrics = std::make_unique<monitoring::SiteMetrics>();

  const server::Site site{.templates = server::LoadTemplates(),
                          .pool = database::ProcessPool(metrics.get())};
  http::Server web({.address = "127.0.0.1",
                    .port = 8080,
                    .readTimeout = 15s,
                    .writeTimeout = 15s,
                    .observer = metrics.get()},
                   server::CreateRoutes(site));
  if (auto listening = web.Listen(); !listening) return fatal(listening.error());
  std::optional<MetricsListener> listener;
  if (metrics) {
    listener.emplace(**metricsAddress, *metrics);
    if (auto listening = listener->Listen(); !listening) return fatal(listening.error());
  }

  const StopOnSignals signals([&] {
    web.Stop();
    if (listener) listener->Stop();
  });  // ends before the servers are destroyed
  if (listener) listener->Start();
  if (auto served = web.Run(); !served) return fatal(served.error());
  if (listener) listener->Stop();
  return EXIT_SUCCESS;
}

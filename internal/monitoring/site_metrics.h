#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "http/observer.h"
#include "metrics/cells.h"
#include "metrics/histograms.h"
#include "pg/observer.h"

namespace monitoring {

// The site's metrics: what its HTTP server and its database pool tell it, counted in cells
// without a lock, and everything else read when scraped. Both observers outlive what they
// observe: make this first and destroy it last.
class SiteMetrics final : public http::Observer, public pg::Observer {
 public:
  SiteMetrics();

  // Every family in Prometheus's text exposition format, as of now.
  std::string Scrape() const;

  void ConnectionOpened() override;
  void ConnectionClosed() override;
  void RequestStarted() override;
  void RequestEnded(const http::Request& request, unsigned status,
                    std::chrono::steady_clock::duration took) override;

  void StatementEnded(const pg::Statement& statement, pg::StatementOutcome outcome,
                      std::size_t waiters, std::optional<std::chrono::nanoseconds> ran) override;
  void Connected(pg::ConnectOutcome outcome) override;
  void ConnectionMoved(std::optional<pg::ConnectionState> from,
                       std::optional<pg::ConnectionState> to) override;
  void Resent(pg::ResendReason reason) override;

 private:
  metrics::Cells http_;
  metrics::LatencyHistograms requestDurations_;  // by route
  metrics::Cells database_;
  metrics::LatencyHistograms statementDurations_;  // by statement
};

}  // namespace monitoring

/*
 * Tests the counters, the histograms built on them and the text written from both, each through
 * the public interface. The first three tests compare exact results from fixed input, while the
 * last reads the running process, so it checks names, the thread count and a plausible start time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "metrics/cells.h"
#include "metrics/exposition.h"
#include "metrics/histograms.h"
#include "metrics/process.h"

namespace metrics {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(Cells, SumWhatEveryThreadAdded) {
  // Three cells fit in one cache line, so each shard is a single line here.
  Cells cells(3);
  std::vector<std::jthread> threads;
  // With 40 threads on 32 shards some must share one, so the totals hold only if the adds are
  // atomic.
  for (int t = 0; t < 40; ++t) {  // more threads than shards
    threads.emplace_back([&cells] {
      for (int i = 0; i < 1000; ++i) {
        cells.Add(0, 1);
        cells.Add(2, 2);
        cells.Add(1, 1);
        cells.Add(1, -1);  // a gauge that went up and down again
      }
    });
  }
  // Destroying a jthread joins it, so every add has happened before the sums are read.
  threads.clear();
  EXPECT_EQ(cells.Sum(0), 40'000);
  EXPECT_EQ(cells.Sum(1), 0);
  EXPECT_EQ(cells.Sum(2), 80'000);
}

TEST(LatencyHistograms, BucketsCountWhatIsAtMostTheirBoundAndSeriesStayApart) {
  LatencyHistograms histograms(2);
  histograms.Observe(1, microseconds(500));  // on the first bound
  histograms.Observe(1, microseconds(501));
  histograms.Observe(1, seconds(10));
  histograms.Observe(1, seconds(11));  // past every bound
  // The four observations land in buckets 0, 1, 13 and 14. Accumulated, that gives 1, then 2 up to
  // the 5 s bound, 3 at 10 s and 4 past it.
  const auto reading = histograms.Read(1);
  EXPECT_THAT(reading.cumulative,
              testing::ElementsAre(1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 4));
  // 0.0005 + 0.000501 + 10 + 11 seconds.
  EXPECT_DOUBLE_EQ(reading.sum, 21.001001);
  EXPECT_THAT(histograms.Read(0).cumulative, testing::Each(0));
}

TEST(Exposition, WritesFamiliesSamplesAndHistogramsInTheTextFormat) {
  LatencyHistograms histograms(1);
  // Above the 2.5 ms bound and within 5 ms, so the expected counts turn to 1 at le="0.005".
  histograms.Observe(0, milliseconds(3));
  Exposition out;
  out.Family("x_total", "counter", "Things, \\ counted\nhere.");
  out.Sample("x_total", {{"route", "home"}, {"code", "200"}}, 42);
  // Holds all three characters that label values escape.
  out.Sample("x_total", {{"template", "a\"b\\c\nd"}}, 0.5);
  out.Family("up", "gauge", "Up.");
  out.Sample("up", {}, 1);
  out.Family("d_seconds", "histogram", "Durations.");
  out.Histogram("d_seconds", {{"route", "home"}}, histograms.Read(0));
  const std::string expected =
      "# HELP x_total Things, \\\\ counted\\nhere.\n"
      "# TYPE x_total counter\n"
      "x_total{route=\"home\",code=\"200\"} 42\n"
      "x_total{template=\"a\\\"b\\\\c\\nd\"} 0.5\n"
      "# HELP up Up.\n"
      "# TYPE up gauge\n"
      "up 1\n"
      "# HELP d_seconds Durations.\n"
      "# TYPE d_seconds histogram\n"
      "d_seconds_bucket{route=\"home\",le=\"0.0005\"} 0\n"
      "d_seconds_bucket{route=\"home\",le=\"0.001\"} 0\n"
      "d_seconds_bucket{route=\"home\",le=\"0.0025\"} 0\n"
      "d_seconds_bucket{route=\"home\",le=\"0.005\"} 1\n"
      "d_seconds_bucket{route=\"home\",le=\"0.01\"} 1\n"
      "d_seconds_bucket{route=\"home\",le=\"0.025\"} 1\n"
      "d_seconds_bucket{route=\"home\",le=\"0.05\"} 1\n"
      "d_seconds_bucket{route=\"home\",le=\"0.1\"} 1\n"
      "d_seconds_bucket{route=\"home\",le=\"0.25\"} 1\n"
      "d_seconds_bucket{route=\"home\",le=\"0.5\"} 1\n"
      "d_seconds_bucket{route=\"home\",le=\"1\"} 1\n"
      "d_seconds_bucket{route=\"home\",le=\"2.5\"} 1\n"
      "d_seconds_bucket{route=\"home\",le=\"5\"} 1\n"
      "d_seconds_bucket{route=\"home\",le=\"10\"} 1\n"
      "d_seconds_bucket{route=\"home\",le=\"+Inf\"} 1\n"
      "d_seconds_sum{route=\"home\"} 0.003\n"
      "d_seconds_count{route=\"home\"} 1\n";
  // Take is callable only on an rvalue, hence the move.
  EXPECT_EQ(std::move(out).Take(), expected);
}

TEST(ProcessMetrics, AreReadFromProc) {
  Exposition out;
  WriteProcessMetrics(out);
  const std::string text = std::move(out).Take();
  for (const char* name :
       {"process_cpu_seconds_total", "process_resident_memory_bytes", "process_open_fds",
        "process_max_fds", "process_start_time_seconds", "process_threads"}) {
    // The leading line feed and trailing space match a whole sample name without labels, not the
    // HELP or TYPE lines.
    EXPECT_THAT(text, testing::HasSubstr(std::string("\n") + name + " ")) << text;
  }
  // Holds only while no other thread runs in the test process, so earlier tests must have joined
  // theirs.
  EXPECT_THAT(text, testing::HasSubstr("\nprocess_threads 1\n"));
  // Started a moment ago.
  const auto at = text.find("\nprocess_start_time_seconds ");
  ASSERT_NE(at, std::string::npos);
  // 28 is the length of the string searched for, with its line feed and space; stod stops at the
  // end of the number.
  const double started = std::stod(text.substr(at + 28));
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Two minutes either way, in seconds since the epoch.
  EXPECT_NEAR(started, now, 120);
}

}  // namespace
}  // namespace metrics

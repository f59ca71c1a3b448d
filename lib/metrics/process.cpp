/*
 * Gathers figures from Linux's /proc, sysconf and getrlimit afresh on each call and writes them
 * out as metric families. The helpers return an optional number, so an unreadable file or a
 * missing or malformed field becomes an empty value, which family() drops along with its header.
 * Nothing is kept between calls.
 */
#include "metrics/process.h"

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace metrics {
namespace {

// Reads to the end rather than asking for a size, which /proc files report as zero. A file that
// cannot be opened gives an empty string.
std::string fileText(const char* path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The fields of /proc/self/stat after the command name, which is in parentheses and may hold
// spaces of its own: the first is the state (field 3 of proc(5)).
std::vector<std::string> statFields() {
  const std::string stat = fileText("/proc/self/stat");
  // The last parenthesis, since the name may hold one itself: "7 (a) b) S 1" must yield "S" first,
  // not "b)".
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return {};
  std::istringstream rest(stat.substr(nameEnd + 1));
  return {std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
}

std::optional<double> number(const std::vector<std::string>& fields, std::size_t procField) {
  // Field 3 sits at index 0, so utime, field 14, is at index 11. A field below 3 would wrap to a
  // huge index and give nothing.
  const std::size_t index = procField - 3;
  if (index >= fields.size()) return std::nullopt;
  double value = 0;
  const std::string& text = fields[index];
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole field must be a number: "12x" parses as 12 but stops short of the end, so it is
  // refused.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// When the machine booted, in seconds since the epoch.
std::optional<double> bootTime() {
  std::istringstream stat(fileText("/proc/stat"));
  for (std::string key; stat >> key;) {
    if (key == "btime") {
      double seconds = 0;
      if (stat >> seconds) return seconds;
      return std::nullopt;
    }
    // Drops the rest of the line, so that the next word read is again a line's key and not one of
    // its values.
    stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return std::nullopt;
}

// Without the descriptor that reading the directory takes.
std::optional<double> openFds() {
  std::error_code ec;
  std::filesystem::directory_iterator fds("/proc/self/fd", ec);
  if (ec) return std::nullopt;
  double count = -1;
  for (auto end = std::filesystem::directory_iterator(); fds != end; fds.increment(ec)) {
    if (ec) return std::nullopt;
    ++count;
  }
  return count;
}

void family(Exposition& out, std::string_view name, std::string_view type, std::string_view help,
            std::optional<double> value) {
  if (!value) return;
  out.Family(name, type, help);
  out.Sample(name, {}, *value);
}

}  // namespace

void WriteProcessMetrics(Exposition& out) {
  const auto ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const auto pageBytes = static_cast<double>(sysconf(_SC_PAGESIZE));
  const std::vector<std::string> stat = statFields();
  // proc(5): utime 14, stime 15, num_threads 20, starttime 22 and rss 24.
  const auto user = number(stat, 14);
  const auto system = number(stat, 15);
  std::optional<double> cpu;
  // Both times are in clock ticks: at 100 a second, 250 user and 50 system ticks make 3 seconds.
  if (user && system) cpu = (*user + *system) / ticks;
  family(out, "process_cpu_seconds_total", "counter", "User and system CPU time spent in seconds.",
         cpu);
  const auto pages = number(stat, 24);
  family(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
         pages ? std::optional(*pages * pageBytes) : std::nullopt);
  family(out, "process_open_fds", "gauge", "Number of open file descriptors.", openFds());
  rlimit files{};
  std::optional<double> maxFds;
  // An unlimited soft limit is left out, as RLIM_INFINITY would otherwise show up as an enormous
  // count.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    maxFds = static_cast<double>(files.rlim_cur);
  }
  family(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.", maxFds);
  const auto started = number(stat, 22);
  const auto booted = bootTime();
  std::optional<double> startTime;
  // The start is counted in ticks since boot: booted at 1000 with 500 ticks at 100 a second gives
  // 1005.
  if (started && booted) startTime = *booted + *started / ticks;
  family(out, "process_start_time_seconds", "gauge",
         "Start time of the process since unix epoch in seconds.", startTime);
  family(out, "process_threads", "gauge", "Number of OS threads in the process.", number(stat, 20));
}

}  // namespace metrics

/*
 * Builds the whole stamped line in memory, then hands it to write() in as few calls as the system
 * allows.
 */
#include "http/log.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace http {

void LogLine(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::size_t stampSize = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, stampSize);
  line.append(text);
  line += '\n';
  // A partial write continues with the remainder and EINTR retries; other failures drop the rest
  // silently.
  for (std::string_view rest = line; !rest.empty();) {
    ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace http

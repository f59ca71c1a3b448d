#pragma once

#include <string_view>

namespace http {

// Writes "YYYY/MM/DD HH:MM:SS " (local time), the text and a line feed to standard error in
// one write, so lines from different threads never interleave.
void LogLine(std::string_view text);

}  // namespace http

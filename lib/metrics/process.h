#pragma once

#include "metrics/exposition.h"

namespace metrics {

// The standard process metrics of the calling process, read from /proc when called:
// process_cpu_seconds_total, process_resident_memory_bytes, process_open_fds, process_max_fds,
// process_start_time_seconds and process_threads. What cannot be read is left out.
void WriteProcessMetrics(Exposition& out);

}  // namespace metrics

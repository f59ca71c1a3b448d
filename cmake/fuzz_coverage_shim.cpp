// GCC's -fsanitize-coverage=trace-cmp also traces floating-point comparisons, for which
// libFuzzer has no hooks; these let the fuzzer link and ignore them.
extern "C" {
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
}

# libFuzzer targets, built by the fuzz preset: clang instruments every library for edge coverage
# and comparison tracing (-fsanitize=fuzzer-no-link in CMAKE_CXX_FLAGS), and only the fuzz
# executables link libFuzzer's main with -fsanitize=fuzzer. Elsewhere this adds nothing.
function(newsfront_fuzzer name)
  if(NEWSFRONT_FUZZ)
    add_executable(${name} ${ARGN})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

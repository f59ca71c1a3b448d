// Serves a fixed page at "/" for load tests: http_bench_server PORT THREADS PAGE_FILE
#include "http/server.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "http/log.h"
#include "http/router.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: http_bench_server PORT THREADS PAGE_FILE\n";
    return 2;
  }
  // Binary mode keeps the file's bytes as they are, line ends included.
  std::ifstream file(argv[3], std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

  http::Router router;
  // The handler holds `page` by reference, which `main` keeps alive until after `Run` has
  // returned. Each response copies the page into its own body.
  router.Handle("/", [&page](http::Request&) -> boost::asio::awaitable<http::Response> {
    co_return http::Response{
        .status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = page};
  });
  http::Server server(http::ServerOptions{.port = static_cast<std::uint16_t>(std::atoi(argv[1])),
                                          .threads = static_cast<unsigned>(std::atoi(argv[2]))},
                      router);
  // `Run` hands back an error instead of throwing it: it is logged and ends the process with 1,
  // while wrong usage ends it with 2.
  if (auto served = server.Run(); !served) {
    http::LogLine(served.error().message);
    return 1;
  }
  return 0;
}

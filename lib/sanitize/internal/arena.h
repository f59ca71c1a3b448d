#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

namespace sanitize {

// Memory for one parse, handed out in order and given back all at once. It comes zeroed: the
// parser reads some fields it never sets (the quirks mode of a fragment, which decides whether
// <table> closes an open <p>), and zeroed memory makes that read the same every time.
class Arena {
 public:
  void* Allocate(std::size_t size);

 private:
  struct Free {
    void operator()(void* block) const { std::free(block); }
  };

  std::vector<std::unique_ptr<std::byte, Free>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t blockSize_ = 16 << 10;
};

}  // namespace sanitize

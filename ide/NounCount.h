// CNounCount: a count with its noun in agreement ("1 fault", "2 faults", "0 addresses"), for
// every message and page that counts things.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CNounCount {
 public:
  static std::string Format(std::size_t count, std::string_view singular, std::string_view plural);
};

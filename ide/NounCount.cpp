#include "ide/NounCount.h"

std::string CNounCount::Format(std::size_t count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace sanitize::test {

// A parameterised test's name from its case's `name`: GoogleTest takes letters, digits and '_'.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace sanitize::test

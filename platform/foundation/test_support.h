// The running test's own scratch folder under $KOURTLY_TEST_TMP, for tests of any layer. Named
// after the test program, suite and test, so the parallel processes CTest starts never share
// one. Call from the thread that runs the test.
#pragma once

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace foundation::testing {

// $KOURTLY_TEST_TMP/<program>/<suite>.<test>, not made. Throws (the test fails, the program goes
// on) when $KOURTLY_TEST_TMP is unset or no test is running.
inline std::filesystem::path testFolder() {
  const char* tmp = std::getenv("KOURTLY_TEST_TMP");
  if (tmp == nullptr || *tmp == '\0') {
    throw std::runtime_error(
        "KOURTLY_TEST_TMP is not set: run the tests through CTest, or set it to a scratch folder");
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) throw std::runtime_error("a test folder is asked for outside a test");
  // Parameterized tests carry "/" in their names.
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return std::filesystem::absolute(tmp).lexically_normal() / program_invocation_short_name / name;
}

// testFolder(), emptied of what an earlier run left and made anew.
inline std::filesystem::path freshTestFolder() {
  auto folder = testFolder();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace foundation::testing

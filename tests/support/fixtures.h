// Archives made by other programs, read from ../shared/fixtures beside the project.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kovlin::test {

// The full path of a fixture ("zip/Zip.shrink.zip"); empty when the fixtures folder is missing.
std::string FixturePath(const std::string& relative);
bool FixturesPresent();
// KOVLIN_REQUIRE_FIXTURES=1: a missing fixtures folder fails the test instead of skipping it.
bool FixturesRequired();

}  // namespace kovlin::test

// Use at the start of a test that reads fixtures.
#define KOVLIN_NEED_FIXTURES()                                                        \
  do {                                                                                \
    if (!::kovlin::test::FixturesPresent()) {                                         \
      if (::kovlin::test::FixturesRequired())                                         \
        FAIL() << "the fixtures folder ../shared/fixtures is missing";                \
      else                                                                            \
        GTEST_SKIP() << "the fixtures folder ../shared/fixtures is missing; skipped"; \
    }                                                                                 \
  } while (0)

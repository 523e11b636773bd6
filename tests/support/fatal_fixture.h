// The fixture of in-process tests that reach the fatal path: fatal errors
// throw FatalError instead of ending the test process, so a test can compare
// the exact message.
#pragma once

#include <gtest/gtest.h>

#include "core/utils.h"

namespace dendrix::testing {

class FatalErrorsThrow : public ::testing::Test {
 protected:
  void SetUp() override { setFatalHandler(throwingFatalHandler); }
  void TearDown() override { setFatalHandler(nullptr); }
};

}  // namespace dendrix::testing

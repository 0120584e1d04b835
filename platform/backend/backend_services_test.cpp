/*
 * Checks that the first configure call sets the flag and a second one is reported on standard
 * error and counted once.
 */
#include "platform/backend/backend_services.h"

#include <gtest/gtest.h>

namespace backend {
namespace {

TEST(BackendServicesTest, ConfiguresOnceAndReportsARepeatedCall) {
  BackendServices::resetForTesting();
  EXPECT_FALSE(BackendServices::isConfigured());
  BackendServices::configure();
  EXPECT_TRUE(BackendServices::isConfigured());
  EXPECT_EQ(BackendServices::repeatedConfigureCallsForTesting(), 0);
  testing::internal::CaptureStderr();
  BackendServices::configure();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("configure() was called again"),
            std::string::npos);
  EXPECT_EQ(BackendServices::repeatedConfigureCallsForTesting(), 1);
  // Resets again so the process-wide flag and count do not carry into other tests.
  BackendServices::resetForTesting();
}

}  // namespace
}  // namespace backend

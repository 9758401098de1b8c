// The environment as the programs around the plugin read and set it: UTF-8 both ways, whatever
// the system's ANSI code page, and a variable that is set already left alone.
#include <gtest/gtest.h>

#include <string>

#include "os/os.h"

namespace os = kycap::os;

TEST(OsEnvironment, AValueOutsideTheAnsiCodePageComesBackAsItWasSet) {
    const char* name = "KYCAP_OS_ENVIRONMENT_TEST";
    const std::string value = "C:\\\u043a\u0430\u0434\u0440\u044b\\Z\u00fcrich \u6307\u7eb9";
    ASSERT_EQ(os::environmentVariable(name), "") << "runs without " << name << " set";
    EXPECT_TRUE(os::setEnvironmentIfUnset(name, value.c_str()));
    EXPECT_EQ(os::environmentVariable(name), value);
    EXPECT_FALSE(os::setEnvironmentIfUnset(name, "another"));
    EXPECT_EQ(os::environmentVariable(name), value);
}

// The process's environment, changed by a test before the code under test reads it.
#ifndef KYCAP_TESTS_ENVIRONMENT_H
#define KYCAP_TESTS_ENVIRONMENT_H

namespace kycap::test {

// Sets the variable to value, or removes it for null.
void setEnvironment(const char* name, const char* value);

} // namespace kycap::test

#endif

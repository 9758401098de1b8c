// How many files this process holds open, for tests and runs that look for leaks.
#ifndef KYCAP_TESTS_OPENDESCRIPTORS_H
#define KYCAP_TESTS_OPENDESCRIPTORS_H

namespace kycap::test {

// Open file descriptors of this process (Linux); -1 where the system does not tell.
int openDescriptors();

} // namespace kycap::test

#endif

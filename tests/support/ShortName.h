// The short (8.3) name of a path, a second spelling of the same file that Windows keeps, for
// tests of code that must recognise a file however it is named.
#ifndef KYCAP_TESTS_SHORTNAME_H
#define KYCAP_TESTS_SHORTNAME_H

#include <string>

namespace kycap::test {

// The short form of an existing path (UTF-8), or "" where the system has none or it is the
// path itself (Linux, a volume without short names).
std::string shortNameOf(const std::string& path);

} // namespace kycap::test

#endif

#include "tests/support/ShortName.h"

namespace kycap::test {

// Names have one spelling here.
std::string shortNameOf(const std::string&) {
    return "";
}

} // namespace kycap::test

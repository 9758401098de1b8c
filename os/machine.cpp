#include "os/machine.h"

#include <cpuid.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace kycap::os {

std::string processorDescription() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    char name[49] = {};
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            unsigned r[4] = {};
            __get_cpuid(0x80000002u + leaf, &r[0], &r[1], &r[2], &r[3]);
            std::memcpy(name + 16 * leaf, r, 16);
        }
    }
    const char* trimmed = name;
    while (*trimmed == ' ')
        ++trimmed;
    unsigned family = 0, model = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        const unsigned baseFamily = (a >> 8) & 0xf, baseModel = (a >> 4) & 0xf;
        family = baseFamily + (baseFamily == 0xf ? (a >> 20) & 0xff : 0);
        model = baseModel + (baseFamily == 0xf || baseFamily == 6 ? ((a >> 16) & 0xf) << 4 : 0);
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s (family %u, model %u), %u logical cores",
                  *trimmed ? trimmed : "unnamed processor", family, model,
                  std::thread::hardware_concurrency());
    return text;
}

} // namespace kycap::os

// glibc: a default stack size larger than the address space makes every pthread_create with
// default attributes fail with EAGAIN, before any stack from glibc's cache could be reused.
// The sanitizer runtimes pass the default through, so this works under them too.
#include "tests/support/ThreadStartBlocker.h"

#include <cstddef>
#include <pthread.h>

namespace kycap::test {

namespace {
pthread_attr_t savedDefault;
} // namespace

ThreadStartBlocker::ThreadStartBlocker() {
    if (pthread_getattr_default_np(&savedDefault) != 0) {
        reason_ = "the default thread attributes cannot be read";
        return;
    }
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    const bool set = sizeof(void*) == 8 &&
                     pthread_attr_setstacksize(&huge, std::size_t(1) << 47) == 0 &&
                     pthread_setattr_default_np(&huge) == 0;
    pthread_attr_destroy(&huge);
    if (!set) {
        pthread_attr_destroy(&savedDefault);
        reason_ = "no default stack size beyond the address space can be set";
        return;
    }
    active_ = true;
}

void ThreadStartBlocker::release() {
    if (!active_)
        return;
    pthread_setattr_default_np(&savedDefault);
    pthread_attr_destroy(&savedDefault);
    active_ = false;
}

ThreadStartBlocker::~ThreadStartBlocker() {
    release();
}

} // namespace kycap::test

#include "reader/PDLL.h"

#include <cstring>
#include <new>

namespace kycap {

PDLL::PDLL()
    : module_(nullptr), libraryName_(nullptr), loadCount_(0),
      bindingStamp_(platform::tickCount()) {}

PDLL::~PDLL() {
    loadCount_ = 0;
    if (module_) {
        platform::freeLibrary(module_);
        module_ = nullptr;
    }
    releaseName();
}

bool PDLL::setLibraryName(const char* name) {
    if (module_)
        return false;
    releaseName();
    if (!name)
        return true;
    const std::size_t size = std::strlen(name) + 1;
    libraryName_ = new (std::nothrow) char[size];
    if (!libraryName_)
        return false;
    std::memcpy(libraryName_, name, size);
    return true;
}

bool PDLL::load(std::uint32_t) {
    ++loadCount_;
    if (loadCount_ != 1 || !libraryName_)
        return false;
    module_ = platform::loadLibrary(libraryName_);
    return module_ != nullptr;
}

void PDLL::unload() {
    if (loadCount_ == 0)
        return;
    if (--loadCount_ >= 1)
        return;
    if (module_) {
        platform::freeLibrary(module_);
        module_ = nullptr;
    }
    releaseName();
}

void PDLL::releaseName() {
    delete[] libraryName_;
    libraryName_ = nullptr;
}

} // namespace kycap

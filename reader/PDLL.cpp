#include "reader/PDLL.h"

#include <cstring>
#include <new>

namespace kycap {

PDLL::PDLL()
    : module_(nullptr), libraryName_(nullptr), loadCount_(0), bindingStamp_(platform::tickCount()) {
}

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
    // Copied before the old name is released: the new name may be the stored one.
    char* copy = nullptr;
    if (name) {
        const std::size_t size = std::strlen(name) + 1;
        copy = new (std::nothrow) char[size];
        if (!copy)
            return false;
        std::memcpy(copy, name, size);
    }
    releaseName();
    libraryName_ = copy;
    return true;
}

bool PDLL::load(std::uint32_t) {
    ++loadCount_;
    if (loadCount_ != 1 || !libraryName_)
        return false;
    platform::ReaderSearchOptions search;
    search.report = searchReport_;
    search.reportContext = searchReportContext_;
    module_ = platform::loadReaderLibrary(libraryName_, search);
    return module_ != nullptr;
}

void PDLL::reportSearchTo(platform::SearchReport report, void* context) {
    searchReport_ = report;
    searchReportContext_ = context;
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

#ifndef KYCAP_PDLL_H
#define KYCAP_PDLL_H

#include <cstdint>

#include "platform/platform.h"

namespace kycap {

// One library loaded at run time: its file name, module handle, load count and binding stamp.
// Used from one thread at a time (load on the host thread before the worker starts, the
// forwarding calls on the worker, unload and destruction after the worker has been joined).
class PDLL {
  public:
    PDLL();
    PDLL(const PDLL&) = delete;
    PDLL& operator=(const PDLL&) = delete;

    // Counts a load; the first one loads the library, searched for as platform::loadReaderLibrary
    // says (never in the current directory on Windows).
    virtual bool load(std::uint32_t unused);
    virtual void unload(); // counts an unload; the last one frees it all
    virtual ~PDLL();

    // false (and no change) while a library is loaded; a null name clears it.
    bool setLibraryName(const char* name);
    // Where the next load's search reports each place it looked (the plugin's trace); a null
    // report, the default, reports nothing.
    void reportSearchTo(platform::SearchReport report, void* context);

    platform::Module moduleHandle() const { return module_; }
    const char* libraryName() const { return libraryName_; }
    std::int32_t loadCount() const { return loadCount_; }
    std::uint32_t bindingStamp() const { return bindingStamp_; }

  protected:
    platform::Module module_;
    char* libraryName_;
    std::int32_t loadCount_;
    const std::uint32_t bindingStamp_; // tick count at construction

  private:
    void releaseName();
    platform::SearchReport searchReport_ = nullptr;
    void* searchReportContext_ = nullptr;
};

} // namespace kycap

#endif

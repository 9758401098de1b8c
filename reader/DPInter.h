#ifndef KYCAP_DPINTER_H
#define KYCAP_DPINTER_H

#include <cstdint>

#include "reader/PDLL.h"
#include "reader/reader_api.h"

namespace kycap {

#define KYCAP_DPINTER_ENTRY(name, parameters, arguments) k##name,
#define KYCAP_DPINTER_OPERATION(name, parameters, arguments) reader::Status name parameters;

// The reader library with one forwarding operation per function. Each function is looked up
// by name on its first call, once per loaded library; a function the library lacks
// makes its operation answer reader::kStatusFunctionMissing without a call. No lock: only the
// worker thread forwards.
class DPInter : public PDLL {
  public:
    // The entries, in binding order: kFT_init, kFT_terminate, ...
    enum Entry : int { KYCAP_READER_FUNCTIONS(KYCAP_DPINTER_ENTRY) };
    static constexpr int kEntryCount = reader::kFunctionCount;
    static const char* const kEntryNames[kEntryCount]; // "FT_init", ...

    DPInter();

    // The last unload also forgets every binding, so that a library loaded later is looked up
    // afresh instead of being called at the addresses of the one just freed.
    void unload() override;

    // One forwarding operation per function, named after it and with its parameters:
    // reader::Status FT_init(), ..., FT_acquireImage(context, mode, bufferSize, ...).
    KYCAP_READER_FUNCTIONS(KYCAP_DPINTER_OPERATION)

    // For tests: how many name lookups this object has made, and whether an entry is resolved.
    int lookupCount() const { return lookups_; }
    bool isResolved(Entry entry) const;

  private:
    struct Binding {
        platform::Symbol entryPoint; // null while unresolved, and when the library lacks it
        std::int16_t entryStamp;     // low 16 bits of the binding stamp once resolved
    };

    std::int16_t stampBits() const;
    void forgetBindings();
    platform::Symbol resolve(Entry entry);
    template <typename Fn, Entry entry, typename... A> reader::Status forward(A... args);

    Binding bindings_[kEntryCount];
    int lookups_ = 0;
};

#undef KYCAP_DPINTER_ENTRY
#undef KYCAP_DPINTER_OPERATION

} // namespace kycap

#endif

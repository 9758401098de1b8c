#include "reader/DPInter.h"

namespace kycap {

using namespace reader;

#define KYCAP_DPINTER_NAME(name, parameters, arguments) #name,
const char* const DPInter::kEntryNames[kEntryCount] = {KYCAP_READER_FUNCTIONS(KYCAP_DPINTER_NAME)};
#undef KYCAP_DPINTER_NAME

DPInter::DPInter() {
    forgetBindings();
}

void DPInter::forgetBindings() {
    // Unresolved: a stamp that differs from the binding stamp's low bits.
    const std::int16_t unresolved = static_cast<std::int16_t>(~stampBits());
    for (Binding& binding : bindings_)
        binding = Binding{nullptr, unresolved};
}

void DPInter::unload() {
    PDLL::unload();
    if (!module_)
        forgetBindings();
}

std::int16_t DPInter::stampBits() const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bindingStamp_ & 0xFFFFu));
}

bool DPInter::isResolved(Entry entry) const {
    return bindings_[entry].entryStamp == stampBits();
}

platform::Symbol DPInter::resolve(Entry entry) {
    Binding& binding = bindings_[entry];
    if (binding.entryStamp != stampBits()) {
        binding.entryPoint = nullptr;
        binding.entryPoint = platform::findSymbol(module_, kEntryNames[entry]);
        binding.entryStamp = stampBits();
        ++lookups_;
    }
    return binding.entryPoint;
}

template <typename Fn, DPInter::Entry entry, typename... A> Status DPInter::forward(A... args) {
    // Without the function there is nothing to call, and answering 0 would report a step that
    // never happened as done: the caller gets a failure instead.
    if (!module_)
        return kStatusFunctionMissing;
    const platform::Symbol symbol = resolve(entry);
    if (!symbol)
        return kStatusFunctionMissing;
    return platform::callForeign(platform::symbolAs<Fn>(symbol), args...);
}

// Status DPInter::FT_init() { return forward<FT_init_t, kFT_init>(); }, and so on.
#define KYCAP_DPINTER_FORWARD(name, parameters, arguments)                                         \
    Status DPInter::name parameters {                                                              \
        return forward<name##_t, k##name> arguments;                                               \
    }
KYCAP_READER_FUNCTIONS(KYCAP_DPINTER_FORWARD)
#undef KYCAP_DPINTER_FORWARD

} // namespace kycap

// The thirteen FT_ functions of the simulated library, as the call log and the fault table name
// them: FtFunction::FT_init, ..., one for each entry of KYCAP_READER_FUNCTIONS.
#ifndef DPSIM_FT_FUNCTION_H
#define DPSIM_FT_FUNCTION_H

#include <cstddef>

#include "reader/reader_api.h"

namespace dpsim {

#define DPSIM_FT_FUNCTION(name, parameters, arguments) name,
enum class FtFunction : int { KYCAP_READER_FUNCTIONS(DPSIM_FT_FUNCTION) };
#undef DPSIM_FT_FUNCTION
constexpr std::size_t kFtFunctionCount = kycap::reader::kFunctionCount;

// The exported name, for example "FT_acquireImage". Static storage: callers may keep it.
const char* ftFunctionName(FtFunction function);
// The function of an exported name; false when the name is none of the thirteen.
bool ftFunctionByName(const char* name, FtFunction& function);

} // namespace dpsim

#endif

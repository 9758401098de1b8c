// The device records and identifiers of the simulated readers.
#ifndef DPSIM_DEVICE_RECORD_H
#define DPSIM_DEVICE_RECORD_H

#include <cstdint>

#include "reader/reader_api.h"

namespace dpsim {

// The identifier of reader `index` (0 for the first): fixed, like a serial number.
kycap::reader::DeviceId deviceIdOf(std::uint32_t index);
// The index of the reader with this identifier among `count` readers; false for none.
bool deviceIndexOf(const kycap::reader::DeviceId& id, std::uint32_t count, std::uint32_t& index);
// The identifier as one 64-bit value (its bytes in little-endian order), as the log shows it.
std::uint64_t deviceIdValue(const kycap::reader::DeviceId& id);

// The record of reader `index`: its identifier at bytes 8 to 15, the acquisition buffer size at
// bytes 172 to 175, and around them the record's size, the reader's index and a model name.
void fillDeviceRecord(std::uint32_t index, std::uint32_t bufferSize,
                      kycap::reader::DeviceRecord& record);

} // namespace dpsim

#endif

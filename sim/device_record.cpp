/*
 * Gives each simulated reader a fixed identifier computed from its index, and fills the record
 * that describes it. The reverse lookup rebuilds the expected identifier and compares all eight
 * bytes, so both directions depend on one encoding.
 */
#include "sim/device_record.h"

#include <cstring>

namespace dpsim {

using kycap::reader::DeviceId;
using kycap::reader::DeviceRecord;

DeviceId deviceIdOf(std::uint32_t index) {
    DeviceId id{{'K', 'Y', 'S', 'I', 'M', 0, 0, 0}};
    // The number stored is index + 1, high byte first: index 0 gives 00 01, index 299 gives 01 2C.
    id.bytes[6] = static_cast<std::uint8_t>((index + 1) >> 8);
    id.bytes[7] = static_cast<std::uint8_t>(index + 1);
    return id;
}

bool deviceIndexOf(const DeviceId& id, std::uint32_t count, std::uint32_t& index) {
    const std::uint32_t number = static_cast<std::uint32_t>(id.bytes[6] << 8 | id.bytes[7]);
    // Zero must be refused first, or number - 1 below would wrap around.
    if (number == 0 || number > count)
        return false;
    const DeviceId expected = deviceIdOf(number - 1);
    if (std::memcmp(expected.bytes, id.bytes, sizeof id.bytes) != 0)
        return false;
    index = number - 1;
    return true;
}

std::uint64_t deviceIdValue(const DeviceId& id) {
    std::uint64_t value = 0;
    for (int k = 7; k >= 0; --k)
        value = (value << 8) | id.bytes[k];
    return value;
}

void fillDeviceRecord(std::uint32_t index, std::uint32_t bufferSize, DeviceRecord& record) {
    std::memset(&record, 0, sizeof record);
    const std::uint32_t size = sizeof record;
    std::memcpy(record.leading, &size, 4);
    std::memcpy(record.leading + 4, &index, 4);
    record.deviceId = deviceIdOf(index);
    static const char kModel[] = "KyCap simulated reader";
    std::memcpy(record.middle, kModel, sizeof kModel);
    record.acquisitionBufferSize = bufferSize;
}

} // namespace dpsim

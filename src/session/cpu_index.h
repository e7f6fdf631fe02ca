#pragma once
// The processor index a device offers when it asks to be paired with another device: the
// service makes the device with the higher index the master of the sync.
#include <cstdint>
#include <string_view>

namespace tovr::wallet {

/// The clock of the first processor in MHz times 100, read from the first "cpu MHz" line of a
/// /proc/cpuinfo text ("cpu MHz\t\t: 2400.000" gives 240000); 0 when there is no such line or
/// its value is not a number. Values beyond the 32-bit range are capped.
std::uint32_t parse_cpu_index(std::string_view cpuinfo);

/// parse_cpu_index of this machine's /proc/cpuinfo; 0 when it cannot be read.
std::uint32_t read_cpu_index();

}  // namespace tovr::wallet

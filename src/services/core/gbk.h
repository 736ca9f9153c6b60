#pragma once

#include <cstdint>

// One character's GBK (code page 936) bytes, with the platform's converter.
namespace fc::services::detail {

// The two GBK bytes of a character above ASCII in the Basic Multilingual Plane
// (other than the euro sign, which the caller handles), lead byte first in the
// high eight bits; 0 when GBK lacks it. A surrogate gives 0.
std::uint16_t gbkPair(char16_t ch);

}  // namespace fc::services::detail

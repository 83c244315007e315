// Walking the set bits of a mask.
#pragma once

#include <bit>
#include <cstdint>

// Calls each(index) for every bit set in `bits`, lowest first.
template <class Each>
inline void forEachSetBit(uint32_t bits, Each&& each) {
    for (; bits; bits &= bits - 1) each(static_cast<unsigned>(std::countr_zero(bits)));
}

#pragma once

#include "store/result.h"
#include "text/text.h"

namespace tallyra {

// Longest value a read gives back (a 10,240-byte buffer less its terminating zero).
inline constexpr int kProfileValueLimit = 10239;

// Reads and writes an INI file of GBK bytes the way the Windows profile functions do,
// so files written by either read back the same in the other.
Text GetProfileText(
    const Text &fileName, const Text &section, const Text &key, const Text &defaultValue);

// Rewrites the key in place or adds it; every other line stays byte for byte.
// A failure says why; the old file is then intact.
Result WriteProfileText(
    const Text &fileName, const Text &section, const Text &key, const Text &value);

// Whether a stored choice (a radio button or a check box) reads as checked: 真, 是, yes, 1
// or TRUE in any letter case.
bool IsTrueProfileText(const Text &text);

} // namespace tallyra

#pragma once

#include "store/gbk.h"

#include <string>

namespace tallyra::test {

// The GBK bytes of a UTF-8 literal, so that tests can be written in readable Chinese;
// characters GBK lacks become "?". The simulator uses it too.
inline std::string Gbk(const std::string &utf8)
{
    return Utf8ToGbk(utf8);
}

} // namespace tallyra::test

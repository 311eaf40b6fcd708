#pragma once

#include <ostream>

namespace tallyra::test {

// Parameterised cases print as their names in test listings instead of as raw bytes.
// Bring it in with `using tallyra::test::PrintTo;` where the case types are declared.
template <typename Case>
requires requires(const Case &c)
{
    c.name;
}
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace tallyra::test

#pragma once

#include "cli/cli_locale.h"

#include <string>
#include <string_view>

namespace tallyra::cli {

// A text the user reads, in both languages (UTF-8).
struct Words
{
    std::string_view english;
    std::string_view chinese;

    bool Empty() const { return english.empty(); }
    std::string_view Say() const { return tallyra::Say(english, chinese); }
    std::string Said() const { return std::string(Say()); }
};

} // namespace tallyra::cli

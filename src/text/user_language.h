#pragma once

#include <string>
#include <string_view>

namespace tallyra {

// Whether help and messages are shown in Chinese: the locale the user set for messages
// (LC_ALL, else LC_MESSAGES, else LANG) starts with "zh".
bool ChineseLocale();

// The text for the user's language; both are UTF-8.
inline std::string_view Say(std::string_view english, std::string_view chinese)
{
    return ChineseLocale() ? chinese : english;
}

// The same as a std::string, for building messages.
inline std::string Said(std::string_view english, std::string_view chinese)
{
    return std::string(Say(english, chinese));
}

} // namespace tallyra

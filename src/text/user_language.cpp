/*
 * Reads the message locale from the environment; the first non-empty of LC_ALL, LC_MESSAGES, LANG
 * alone decides.
 */
#include "text/user_language.h"

#include <cstdlib>

namespace tallyra {

bool ChineseLocale()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return std::string_view(value).starts_with("zh");
    }
    return false;
}

} // namespace tallyra

#pragma once

#include "text/text.h"

namespace tallyra {

// Every byte that `keep` does not keep becomes %XX (upper-case hex digits).
Text PercentEncode(const Text &text, bool (*keep)(unsigned char byte));
// A keyword for a search address: letters, digits and * , - . @ _ stay.
Text UrlEncode(const Text &keyword);
Text QueryValue(const Text &address, const Text &name);
// The host an address names, lower case, without user, port or path.
Text AddressHost(const Text &address);
// What follows the marker's last place, or its first with `fromFirst`; empty without it.
Text TextAfterMarker(const Text &t, const Text &marker, bool fromFirst);
// What precedes the marker's first place, or its last with `fromLast`; empty without it.
Text TextBeforeMarker(const Text &t, const Text &marker, bool fromLast);

// Which open and close marks TextBetween pairs; any other value gives an empty text.
enum class BetweenMode : int {
    FirstOpenToLastClose = 0,
    FirstOpenToNextClose = 1,
    LastPair = 2, // the last close and the last open before it
    LastOpenToNextClose = 3,
    LastPairByCutting = 4, // the last close, then the last open in the text before it
};
Text TextBetween(const Text &t, const Text &open, const Text &close, BetweenMode mode);

} // namespace tallyra

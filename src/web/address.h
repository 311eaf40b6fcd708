/*
 * Declares helpers that build and take apart web addresses and cut GBK Text around given markers.
 */
#pragma once

#include "web/text.h"

namespace tallyra {

Text UrlEncode(const Text &keyword);
Text QueryValue(const Text &address, const Text &name);
Text TextAfterLastMarker(const Text &t, const Text &marker, bool fromFirst);
Text TextBeforeMarker(const Text &t, const Text &marker, bool fromLast);
Text TextBetween(const Text &t, const Text &open, const Text &close, int mode);

} // namespace tallyra

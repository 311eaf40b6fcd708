#pragma once

#include "text/text.h"

#include <QString>

namespace tallyra {

// The one place where widget text meets the core's GBK bytes.
// Invalid GBK becomes U+FFFD; a character GBK cannot hold becomes "?".
QString FromGbk(const Text &gbk);
Text ToGbk(const QString &text);

// A GBK text from UTF-8 source text, for the program's own fixed names and messages.
Text GbkOf(const char *utf8);

// At most `maxBytes` bytes of a GBK text, never cutting a two-byte character in half.
Text GbkPrefix(const Text &gbk, size_t maxBytes);

} // namespace tallyra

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

} // namespace tallyra

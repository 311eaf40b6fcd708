#pragma once

#include "text/text.h"

#include <string>
#include <string_view>

namespace tallyra {

// GBK <-> UTF-8 for every edge: widgets, file names, the configuration and the command
// line. A character that GBK cannot hold becomes "?" (the euro sign too: the lone byte
// 0x80 some converters give it would swallow the next byte); invalid GBK input becomes
// U+FFFD.
Text Utf8ToGbk(const std::string &utf8);
std::string GbkToUtf8(const Text &gbk);

// Well-formed UTF-8 throughout (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(const std::string &bytes);

// UTF-8 -> GB18030, which holds every character and equals GBK wherever GBK has the
// character; GbkToUtf8 reads it back losslessly. For paths that must survive the trip.
Text Utf8ToGb18030(const std::string &utf8);

// UTF-16 bytes (no byte-order mark) <-> UTF-8. A lone surrogate is carried as its
// three-byte form and an odd last byte is dropped, so text read and written back
// keeps every whole unit.
std::string Utf16ToUtf8(std::string_view utf16, bool bigEndian);
std::string Utf8ToUtf16Le(std::string_view utf8);

} // namespace tallyra

#pragma once

#include "web/text.h"

#include <string>

namespace tallyra {

// GBK <-> UTF-8 for the edges that are not widgets: file names and the command line.
// A character that GBK cannot hold becomes "?"; invalid GBK input becomes U+FFFD.
Text Utf8ToGbk(const std::string &utf8);
std::string GbkToUtf8(const Text &gbk);

// UTF-8 -> GB18030, which holds every character and equals GBK wherever GBK has the
// character; GbkToUtf8 reads it back losslessly. For paths that must survive the trip.
Text Utf8ToGb18030(const std::string &utf8);

} // namespace tallyra

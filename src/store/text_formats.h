#pragma once

#include <string>
#include <string_view>

// Fields of the JSON and CSV output that the command line and the history export share.
namespace tallyra {

// A JSON string literal, quotes included, of valid UTF-8.
std::string JsonString(std::string_view utf8);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view utf8);

} // namespace tallyra

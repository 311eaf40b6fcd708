#pragma once

#include <string>
#include <string_view>
#include <vector>

// Fields of the JSON and CSV output that the command line and the history export share.
namespace tallyra {

// A JSON string literal, quotes included, of valid UTF-8.
std::string JsonString(std::string_view utf8);

// What spreadsheet programs need at the start of a CSV file to read it as UTF-8.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view utf8);

// One record of a CSV text, as RFC 4180 reads it: fields split at commas, a field in double
// quotes may hold commas, line breaks and doubled quotes.
struct CsvRecord
{
    enum class Fault {
        None,
        StrayQuote, // a quote inside an unquoted field, or text after a closing quote
        UnclosedQuote, // a quoted field that runs to the end of the text
    };
    int line = 0; // where the record starts, counted from 1
    std::vector<std::string> fields;
    Fault fault = Fault::None;
};

// Every record of `text`; lines end at CR LF, LF or CR. A record whose quoting is broken
// is kept with its fault and ends at its line's end; an unclosed quote takes the rest.
std::vector<CsvRecord> ParseCsv(std::string_view text);

} // namespace tallyra

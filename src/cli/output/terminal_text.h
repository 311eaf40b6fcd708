#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyra::cli {

// Columns a UTF-8 text takes on a terminal: East Asian wide and full-width characters
// take two, everything else one.
int DisplayWidth(std::string_view utf8);

// Tabs, carriage returns and line feeds become one space each (a CR LF pair one space),
// other control characters are dropped, so a field stays on its line.
std::string OneLine(std::string_view utf8);

// Decodes the character at `i` and moves past it; invalid bytes read as themselves.
char32_t NextCodePoint(std::string_view s, size_t &i);

// East Asian wide and full-width characters: two columns on a terminal.
bool Wide(char32_t c);

// One character of a UTF-8 text: where its bytes are and the columns it takes.
struct Glyph
{
    size_t begin;
    size_t end;
    int width;
};

std::vector<Glyph> Glyphs(std::string_view utf8);

// The text's start up to `width` columns with "…" as its last column.
std::string CutEnd(std::string_view utf8, int width);

// The text's start and a longer end around "…", in `width` columns: an address keeps the
// start of its host and, before all, its end, where the item's id is. `headRoom` columns
// of the start are kept; without it a quarter.
std::string CutMiddle(std::string_view utf8, int width);
std::string CutMiddle(std::string_view utf8, int width, int headRoom);

// The address without "http://" or "https://".
std::string_view WithoutScheme(std::string_view address);

// An address in `width` columns: its scheme goes first, then its middle, so that its end
// (the item id, after its last "=" or "/") and as much of its host as room is left stay.
std::string CutAddress(std::string_view address, int width);

} // namespace tallyra::cli

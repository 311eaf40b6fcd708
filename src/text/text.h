#pragma once

#include "text/gbk.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

// GBK bytes. Lengths and positions count bytes, positions start at 1, -1 is "not found".
// Built from Bytes with BytesToText, so it never holds a zero byte.
using Text = std::string;

// Raw bytes as read from a file or the network; may hold zero bytes.
using Bytes = std::string;

// Latin letters A-Z as a-z; every other byte as it is. The case folding of every name,
// header and pattern the program compares without regard to case.
char AsciiLower(char c);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

int TextLength(const Text &t);
Text TextLeft(const Text &t, int n);
Text TextRight(const Text &t, int n);
Text TextMid(const Text &t, int pos, int n);

// The searching operations only match where a character starts: a byte >= 0x80
// and the byte after it are one character.
int TextFind(const Text &t, const Text &sub, int start = 1);
int TextFindLast(const Text &t, const Text &sub, std::optional<int> start = std::nullopt);
Text TextReplace(const Text &t, const Text &oldText, const Text &newText);

// The one splitter: calls `piece` for each piece of `t` cut at `delimiter`. A delimiter
// counts only where a character starts, and a lead byte followed by a zero byte ends the
// search as in TextFind (what is left is the last piece). No pieces for an empty text,
// the whole text for an empty delimiter, and a rest after the last cut only if non-empty.
template <typename PieceFn>
void ForEachTextPiece(std::string_view t, std::string_view delimiter, PieceFn &&piece);
std::vector<Text> TextSplit(const Text &t, const Text &delimiter);

// " \t\r\n\v\f".
bool IsAsciiBlank(char c);

// Which blanks a Trim cuts from the ends of a text. The rules differ because the files
// differ, and each file's values must read as they always have:
enum class TrimRule {
    // IsAsciiBlank; a blank right after a GBK lead byte is that character's trail byte and
    // stays. The settings profile in GBK, read as the profile functions of the system it
    // comes from read it.
    GbkCharacters,
    // IsAsciiBlank, byte by byte. The settings profile in UTF-8, whose characters never
    // hold a blank byte.
    ByteByByte,
    // Space, tab, CR and LF, byte by byte. tallyra.conf, whose values keep a vertical tab or
    // form feed at their ends.
    LineBlanks,
};
std::string_view Trim(std::string_view s, TrimRule rule);

Text BytesToText(const Bytes &b);
// The same without a copy: a page body becomes its text in place.
Text BytesToText(Bytes &&b);

template <typename PieceFn>
void ForEachTextPiece(std::string_view t, std::string_view delimiter, PieceFn &&piece)
{
    if (t.empty())
        return;
    if (delimiter.empty()) {
        piece(t);
        return;
    }
    const size_t length = delimiter.size();
    size_t cut = 0;
    for (size_t at = 0; t.size() - at >= length;) {
        if (t[at] == delimiter[0] && t.compare(at, length, delimiter) == 0) {
            piece(t.substr(cut, at - cut));
            at += length;
            cut = at;
            continue;
        }
        if (IsGbkLeadByte(t[at]) && at + 1 < t.size() && t[at + 1] == '\0')
            break;
        at += GbkCharWidth(t, at);
    }
    if (cut < t.size())
        piece(t.substr(cut));
}

} // namespace tallyra

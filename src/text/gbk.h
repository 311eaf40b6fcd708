#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one home of the GBK rules. A Text (text/text.h) is GBK bytes; these say where its
// characters are, and how it meets UTF-8 at the program's edges.
namespace tallyra {

// A byte of 0x80 or above leads a two-byte character; the character takes the next byte
// unless the text ends there or that byte is zero.
bool IsGbkLeadByte(char c);
size_t GbkCharWidth(std::string_view t, size_t at);

// At most `maxBytes` bytes of a GBK text, never cutting a two-byte character in half.
std::string GbkPrefix(const std::string &gbk, size_t maxBytes);

// The ASCII form of the character at `at`, where full-width digits, plus, minus and the
// ideographic space count as their ASCII forms (as a page count typed with a Chinese input
// method has them); 0 for any other two-byte character. `width` gets the character's bytes.
char AsciiOfCharacter(std::string_view t, size_t at, size_t *width);

// GBK <-> UTF-8 for every edge: widgets, file names, the configuration and the command
// line. A character that GBK cannot hold becomes "?" (the euro sign too: the lone byte
// 0x80 some converters give it would swallow the next byte); invalid GBK input becomes
// U+FFFD.
std::string Utf8ToGbk(const std::string &utf8);
std::string GbkToUtf8(const std::string &gbk);

// Well-formed UTF-8 throughout (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(const std::string &bytes);

// UTF-8 -> GB18030, which holds every character and equals GBK wherever GBK has the
// character; GbkToUtf8 reads it back losslessly. For paths that must survive the trip.
std::string Utf8ToGb18030(const std::string &utf8);

// UTF-16 bytes (no byte-order mark) <-> UTF-8. A lone surrogate is carried as its
// three-byte form and an odd last byte is dropped, so text read and written back
// keeps every whole unit.
std::string Utf16ToUtf8(std::string_view utf16, bool bigEndian);
std::string Utf8ToUtf16Le(std::string_view utf8);

} // namespace tallyra

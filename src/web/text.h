#pragma once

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

// The one rule for GBK characters: a byte of 0x80 or above leads a two-byte character;
// the character takes the next byte unless the text ends there or that byte is zero.
bool IsGbkLeadByte(char c);
size_t GbkCharWidth(std::string_view t, size_t at);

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
std::vector<Text> TextSplit(const Text &t, const Text &delimiter);

Text BytesToText(const Bytes &b);
// The same without a copy: a page body becomes its text in place.
Text BytesToText(Bytes &&b);

} // namespace tallyra

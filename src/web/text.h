#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tallyra {

// GBK bytes. Lengths and positions count bytes, positions start at 1, -1 is "not found".
// Built from Bytes with BytesToText, so it never holds a zero byte.
using Text = std::string;

// Raw bytes as read from a file or the network; may hold zero bytes.
using Bytes = std::string;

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

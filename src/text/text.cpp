/*
 * Implements the Text helpers: byte-counted, 1-based slicing, searching and replacing that match
 * only where a GBK character starts, trimming, splitting, and cutting raw bytes at the first zero
 * byte. The searches walk the text one character at a time with NextCharStart and test MatchesAt
 * at each start, so a match beginning on a trail byte is never reported. A lead byte followed by a
 * zero byte stops each of these scans there, the same stop ForEachTextPiece makes.
 */
#include "text/text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tallyra {

namespace {

// Where the character starting at i ends; 0 when the scan must stop there (a lead byte
// followed by a zero byte).
size_t NextCharStart(const Text &t, size_t i)
{
    // GbkCharWidth would give 1 here and the scan would carry on over the zero byte; returning 0
    // makes every caller stop instead.
    if (IsGbkLeadByte(t[i]) && i + 1 < t.size() && t[i + 1] == '\0')
        return 0;
    return i + GbkCharWidth(t, i);
}

// True only if all of `sub` fits before regionEnd, which lets TextFindLast confine matches to a
// prefix of t.
bool MatchesAt(const Text &t, size_t i, const Text &sub, size_t regionEnd)
{
    return i + sub.size() <= regionEnd && std::memcmp(t.data() + i, sub.data(), sub.size()) == 0;
}

} // namespace

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

int TextLength(const Text &t)
{
    return static_cast<int>(t.size());
}

Text TextLeft(const Text &t, int n)
{
    if (n <= 0)
        return {};
    return t.substr(0, static_cast<size_t>(n));
}

Text TextRight(const Text &t, int n)
{
    if (n <= 0)
        return {};
    const size_t count = std::min(static_cast<size_t>(n), t.size());
    return t.substr(t.size() - count);
}

Text TextMid(const Text &t, int pos, int n)
{
    // pos is 1-based and must lie inside t; a count past the end is cut by substr, so
    // TextMid("abcd", 3, 10) gives "cd".
    if (pos < 1 || pos > TextLength(t) || n <= 0)
        return {};
    return t.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(n));
}

// Example: in the bytes 61 B0 A1 62 ("a", one two-byte character, "b"), a search for "b" visits
// offsets 0, 1 and 3 and returns 4, and a sub starting with A1 is never found at offset 2.
int TextFind(const Text &t, const Text &sub, int start)
{
    const size_t begin = start <= 1 ? 0 : static_cast<size_t>(start - 1);
    if (begin >= t.size())
        return -1;
    // An empty sub is found at 1 whatever the start, as long as the start lies inside t.
    if (sub.empty())
        return 1;
    for (size_t i = begin; i < t.size();) {
        if (MatchesAt(t, i, sub, t.size()))
            return static_cast<int>(i) + 1;
        i = NextCharStart(t, i);
        if (i == 0)
            break;
    }
    return -1;
}

int TextFindLast(const Text &t, const Text &sub, std::optional<int> start)
{
    // A start of s limits the search to the first s-1 bytes, and the whole match must end inside
    // them: with start 5, only matches within offsets 0 to 3 count.
    size_t regionEnd = t.size();
    if (start) {
        if (*start <= 1)
            return -1;
        regionEnd = std::min(regionEnd, static_cast<size_t>(*start - 1));
    }
    if (regionEnd == 0)
        return -1;
    if (sub.empty())
        return 1;
    int found = -1;
    // Walks every character start from the front and keeps the last match, since where a character
    // starts can only be known by walking from the front.
    for (size_t i = 0; i < regionEnd;) {
        if (MatchesAt(t, i, sub, regionEnd))
            found = static_cast<int>(i) + 1;
        i = NextCharStart(t, i);
        if (i == 0)
            break;
    }
    return found;
}

Text TextReplace(const Text &t, const Text &oldText, const Text &newText)
{
    if (t.empty() || oldText.empty())
        return t;
    Text result;
    result.reserve(t.size());
    size_t i = 0;
    while (i < t.size()) {
        // Matches are taken left to right without overlap: replacing "aa" in "aaa" makes one
        // replacement and keeps the final "a".
        if (MatchesAt(t, i, oldText, t.size())) {
            result += newText;
            i += oldText.size();
            continue;
        }
        const size_t next = NextCharStart(t, i);
        if (next == 0)
            break;
        result.append(t, i, std::min(next, t.size()) - i);
        i = next;
    }
    if (i < t.size())
        result.append(t, i, Text::npos); // the scan stopped early; keep the rest as it is
    return result;
}

std::vector<Text> TextSplit(const Text &t, const Text &delimiter)
{
    std::vector<Text> pieces;
    ForEachTextPiece(
        t, delimiter, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    return pieces;
}

bool IsAsciiBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s, TrimRule rule)
{
    const auto blank = [rule](char c) {
        if (rule == TrimRule::LineBlanks)
            return c == ' ' || c == '\t' || c == '\r' || c == '\n';
        return IsAsciiBlank(c);
    };
    size_t begin = 0;
    while (begin < s.size() && blank(s[begin]))
        ++begin;
    size_t end = s.size();
    if (rule != TrimRule::GbkCharacters) {
        while (end > begin && blank(s[end - 1]))
            --end;
        return s.substr(begin, end - begin);
    }
    // The end is found walking forward by characters, moving past each two-byte character or
    // non-blank byte, so in B0 20 the space is a trail byte and stays.
    end = begin;
    for (size_t at = begin; at < s.size();) {
        const size_t width = GbkCharWidth(s, at);
        at += width;
        if (width > 1 || !blank(s[at - 1]))
            end = at;
    }
    return s.substr(begin, end - begin);
}

// Cuts at the first zero byte; with none, find gives npos and substr keeps all of b.
Text BytesToText(const Bytes &b)
{
    return b.substr(0, b.find('\0'));
}

Text BytesToText(Bytes &&b)
{
    Text text = std::move(b);
    if (const size_t zero = text.find('\0'); zero != Text::npos)
        text.resize(zero);
    return text;
}

} // namespace tallyra

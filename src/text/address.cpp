/*
 * Text helpers for search addresses: percent-encoding a keyword, reading a query value or an
 * address's host, and cutting text at marker pairs. The marker functions work on positions from
 * TextFind and TextFindLast, which give -1 for a missing mark, and each returns empty text
 * whenever a mark it needs is missing.
 */
#include "text/address.h"

namespace tallyra {

namespace {

bool KeptUnencoded(unsigned char c)
{
    return c == 0x2A || (c >= 0x2C && c <= 0x2E) || (c >= 0x30 && c <= 0x39) || c == 0x40
        || (c >= 0x41 && c <= 0x5A) || c == 0x5F || (c >= 0x61 && c <= 0x7A);
}

} // namespace

Text PercentEncode(const Text &text, bool (*keep)(unsigned char byte))
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    Text out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            // Each byte becomes two hex digits, high nibble first: a space, 0x20, gives "%20".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

Text UrlEncode(const Text &keyword)
{
    return PercentEncode(keyword, KeptUnencoded);
}

Text QueryValue(const Text &address, const Text &name)
{
    // Only what follows the last "?" is searched; a piece must split into exactly two parts at
    // "=", so "a=b=c" never matches, and the first match is returned without decoding.
    const Text rest = TextAfterMarker(address, "?", false);
    for (const Text &piece : TextSplit(rest, "&")) {
        const std::vector<Text> parts = TextSplit(piece, "=");
        if (parts.size() == 2 && parts[0] == name)
            return parts[1];
    }
    return {};
}

Text TextAfterMarker(const Text &t, const Text &marker, bool fromFirst)
{
    if (TextFind(t, marker) == -1)
        return {};
    const int p = fromFirst ? TextFind(t, marker) : TextFindLast(t, marker);
    // The sums count positions from 1: with the marker at p, p + length - 1 is its last character,
    // and everything after that is taken from the right.
    return TextRight(t, TextLength(t) - (p + TextLength(marker) - 1));
}

Text TextBeforeMarker(const Text &t, const Text &marker, bool fromLast)
{
    if (TextFind(t, marker) == -1)
        return {};
    const int p = fromLast ? TextFindLast(t, marker) : TextFind(t, marker);
    // A marker at position p has p - 1 characters before it.
    return TextLeft(t, p - 1);
}

namespace {

// The text after the open mark at `openAt` up to the next close mark.
Text FromOpenToNextClose(const Text &t, int openAt, int openLength, const Text &close)
{
    if (openAt == -1)
        return {};
    // The text starts just after the open mark, and the close is sought from there on.
    const int a = openAt + openLength;
    const int b = TextFind(t, close, a);
    if (b == -1)
        return {};
    return TextMid(t, a, b - a);
}

} // namespace

Text TextBetween(const Text &t, const Text &open, const Text &close, BetweenMode mode)
{
    const int openLength = TextLength(open);
    switch (mode) {
    case BetweenMode::FirstOpenToLastClose: {
        const int openAt = TextFind(t, open);
        if (openAt == -1)
            return {};
        const int a = openAt + openLength;
        const int b = TextFindLast(t, close);
        if (b == -1)
            return {};
        return TextMid(t, a, b - a);
    }
    case BetweenMode::FirstOpenToNextClose:
        return FromOpenToNextClose(t, TextFind(t, open), openLength, close);
    case BetweenMode::LastPair: {
        const int b = TextFindLast(t, close);
        if (b == -1)
            return {};
        const int openAt = TextFindLast(t, open, b);
        if (openAt == -1)
            return {};
        const int a = openAt + openLength;
        return TextMid(t, a, b - a);
    }
    case BetweenMode::LastOpenToNextClose:
        return FromOpenToNextClose(t, TextFindLast(t, open), openLength, close);
    case BetweenMode::LastPairByCutting: {
        const int b = TextFindLast(t, close);
        if (b == -1)
            return {};
        // The head is the b - 1 characters before the last close, so the part after the open mark
        // at a is (b - 1) - (a + openLength - 1) characters long.
        const Text head = TextLeft(t, b - 1);
        const int a = TextFindLast(head, open);
        if (a == -1)
            return {};
        return TextRight(head, b - a - openLength);
    }
    default:
        return {};
    }
}

// The host an address names, lower case, without user, port or path.
Text AddressHost(const Text &address)
{
    const size_t scheme = address.find("://");
    const size_t begin = scheme == Text::npos ? 0 : scheme + 3;
    Text host = address.substr(begin, address.find_first_of("/?#", begin) - begin);
    if (const size_t at = host.rfind('@'); at != Text::npos)
        host.erase(0, at + 1);
    // A bracketed host is cut after "]", keeping its brackets; with no "]", npos + 1 wraps to 0,
    // which the check below leaves uncut.
    const size_t port = host.starts_with('[') ? host.find(']') + 1 : host.find(':');
    if (port != Text::npos && port != 0)
        host.erase(port);
    for (char &c : host)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return host;
}

} // namespace tallyra

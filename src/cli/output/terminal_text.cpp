/*
 * Measures and trims UTF-8 text by terminal columns. NextCodePoint decodes one character, Wide
 * gives it two columns or one, and Glyphs and DisplayWidth build on both. CutEnd and CutMiddle cut
 * only at glyph boundaries, so a multi-byte character is never split, and they spend one column on
 * the ellipsis. CutAddress picks CutMiddle's head room from the address's host and id.
 */
#include "cli/output/terminal_text.h"

#include <algorithm>

namespace tallyra::cli {

char32_t NextCodePoint(std::string_view s, size_t &i)
{
    const auto byte = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    // The lead byte gives the length, and i must be below s.size(). A stray continuation byte, or
    // a sequence running past the end, reads as one byte. Example: C3 A9 has length 2, so 0xC3 &
    // 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > s.size())
        length = 1;
    char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k)
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += length;
    return cp;
}

bool Wide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E)
        || (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

namespace {

constexpr std::string_view kEllipsis = "…";

} // namespace

std::vector<Glyph> Glyphs(std::string_view utf8)
{
    std::vector<Glyph> glyphs;
    for (size_t i = 0; i < utf8.size();) {
        const size_t begin = i;
        const int width = Wide(NextCodePoint(utf8, i)) ? 2 : 1;
        glyphs.push_back({begin, i, width});
    }
    return glyphs;
}

std::string CutEnd(std::string_view utf8, int width)
{
    if (DisplayWidth(utf8) <= width)
        return std::string(utf8);
    int used = 0;
    size_t end = 0;
    for (const Glyph &g : Glyphs(utf8)) {
        // One column stays free for the ellipsis. A wide character that would overrun it ends the
        // cut, so "中文字" in 4 columns gives "中…", which is three columns.
        if (used + g.width > width - 1)
            break;
        used += g.width;
        end = g.end;
    }
    return std::string(utf8.substr(0, end)) + std::string(kEllipsis);
}

std::string CutMiddle(std::string_view utf8, int width)
{
    return CutMiddle(utf8, width, (width - 1) / 4);
}

std::string CutMiddle(std::string_view utf8, int width, int headRoom)
{
    if (DisplayWidth(utf8) <= width)
        return std::string(utf8);
    if (width < 3)
        return CutEnd(utf8, width);
    const std::vector<Glyph> glyphs = Glyphs(utf8);
    const int room = width - 1;
    int used = 0;
    size_t head = 0; // glyphs kept at the start
    // The head is taken first, up to headRoom columns, then the tail fills from the end whatever
    // is left of width - 1. Example: "abcdefghijkl" in 9 columns with headRoom 2 keeps "ab", then
    // six characters from the end, giving "ab…ghijkl".
    while (head < glyphs.size() && used + glyphs[head].width <= headRoom)
        used += glyphs[head++].width;
    size_t tail = glyphs.size(); // first glyph kept at the end
    while (tail > head && used + glyphs[tail - 1].width <= room)
        used += glyphs[--tail].width;
    const size_t headEnd = head == 0 ? 0 : glyphs[head - 1].end;
    const size_t tailBegin = tail == glyphs.size() ? utf8.size() : glyphs[tail].begin;
    return std::string(utf8.substr(0, headEnd)) + std::string(kEllipsis)
        + std::string(utf8.substr(tailBegin));
}

std::string_view WithoutScheme(std::string_view address)
{
    for (std::string_view scheme : {"http://", "https://"}) {
        if (address.starts_with(scheme))
            return address.substr(scheme.size());
    }
    return address;
}

std::string CutAddress(std::string_view address, int width)
{
    const std::string_view shown = WithoutScheme(address);
    // With no '/', find gives npos and the host is the whole text.
    const int host = DisplayWidth(shown.substr(0, std::min(shown.find('/'), shown.size())));
    // The item id ends the address, after its last "=" or "/": it comes first.
    const size_t last = shown.find_last_of("=/");
    const int id = last == std::string_view::npos ? 0 : DisplayWidth(shown.substr(last + 1));
    // The head gets the host, but never so much that the id loses its room. Example:
    // "host/path/id=123" in 10 columns has host 4 and id 3, so min(4, 6) = 4, giving "host…d=123".
    return CutMiddle(shown, width, std::clamp(std::min(host, width - 1 - id), 0, width - 1));
}

int DisplayWidth(std::string_view utf8)
{
    int width = 0;
    for (size_t i = 0; i < utf8.size();)
        width += Wide(NextCodePoint(utf8, i)) ? 2 : 1;
    return width;
}

std::string OneLine(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            continue; // the LF that follows gives the space
        // Bytes 0x80 and up fall to the last test and are kept, so multi-byte characters pass
        // through whole.
        if (c == '\t' || c == '\r' || c == '\n')
            out += ' ';
        else if (c >= 0x20 && c != 0x7F)
            out += static_cast<char>(c);
    }
    return out;
}

} // namespace tallyra::cli

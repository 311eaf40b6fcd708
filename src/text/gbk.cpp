/*
 * Converts text between GBK, GB18030, UTF-8 and UTF-16, and measures GBK characters. Each iconv
 * direction returns its input unchanged when iconv_open failed; otherwise Run calls
 * Converter::Convert until the input is used up, inserting a replacement for each refused
 * character or byte. UTF-16 conversion and UTF-8 checking are done by hand.
 */
#include "text/gbk.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <string_view>

namespace tallyra {
namespace {

// One converter per direction and thread, opened on first use.
class Converter
{
public:
    Converter(const char *to, const char *from)
        : m_cd(iconv_open(to, from))
    { }
    ~Converter()
    {
        if (Valid())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // iconv_open signals failure with (iconv_t)-1, so that value marks a converter never used or
    // closed.
    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; on a byte it cannot take it stops with `in` at
    // that byte and returns EILSEQ, or EINVAL for a sequence cut off by the end.
    int Convert(const char *&in, size_t &inLeft, std::string &out)
    {
        // Resets the shift state so a call never carries over a stop from an earlier one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            char buffer[4096];
            char *outPtr = buffer;
            size_t outLeft = sizeof buffer;
            char *inPtr = const_cast<char *>(in);
            const size_t result = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            // Saved at once, before the append below can change errno.
            const int error = errno;
            in = inPtr;
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            // A return other than -1 means iconv took all the input, ending the loop; E2BIG only
            // means the 4096-byte buffer filled, so the loop goes on after appending it.
            if (result != static_cast<size_t>(-1))
                continue;
            if (error == E2BIG)
                continue;
            return error == EINVAL ? EINVAL : EILSEQ;
        }
        return 0;
    }

private:
    iconv_t m_cd;
};

// Length of a well-formed UTF-8 sequence at `p`, or 0.
size_t Utf8SequenceLength(const unsigned char *p, size_t left)
{
    size_t length = 0;
    if (p[0] < 0x80)
        return 1;
    // C0, C1, F5 and up, and continuation bytes as leads give 0; later bytes are checked only for
    // their top bits, not the narrower ranges IsUtf8 applies.
    if (p[0] >= 0xC2 && p[0] <= 0xDF)
        length = 2;
    else if (p[0] >= 0xE0 && p[0] <= 0xEF)
        length = 3;
    else if (p[0] >= 0xF0 && p[0] <= 0xF4)
        length = 4;
    if (length == 0 || length > left)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// Every character of the input is kept or replaced; a stop always skips at least
// one byte, so the loop ends.
std::string Run(Converter &converter, const std::string &input, const char *replacement,
    bool skipWholeUtf8Character)
{
    std::string out;
    out.reserve(input.size() + input.size() / 2);
    const char *in = input.data();
    size_t left = input.size();
    for (;;) {
        const int stop = converter.Convert(in, left, out);
        if (stop == 0)
            break;
        out += replacement;
        // A UTF-8 sequence cut off by the end is one character; a GB18030 one may be
        // a lead byte followed by plain characters, which are kept.
        if (stop == EINVAL && skipWholeUtf8Character)
            break;
        // GB18030 input skips one byte; UTF-8 skips the whole refused sequence, such as three
        // bytes of a character GBK lacks, so it yields one replacement, not three.
        size_t skip = 1;
        if (skipWholeUtf8Character) {
            const size_t length
                = Utf8SequenceLength(reinterpret_cast<const unsigned char *>(in), left);
            skip = length > 0 ? length : 1;
        }
        in += skip;
        left -= skip;
    }
    return out;
}

const char kReplacementCharacter[] = "\xEF\xBF\xBD";

} // namespace

bool IsGbkLeadByte(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

size_t GbkCharWidth(std::string_view t, size_t at)
{
    // Any byte from 0x80 up counts as a lead, but it is two bytes wide only when a nonzero byte
    // follows; at the end or before a zero it is one.
    return IsGbkLeadByte(t[at]) && at + 1 < t.size() && t[at + 1] != '\0' ? 2 : 1;
}

std::string GbkPrefix(const std::string &gbk, size_t maxBytes)
{
    if (gbk.size() <= maxBytes)
        return gbk;
    size_t end = 0;
    while (end < maxBytes) {
        // Stops before a character that would cross maxBytes: "a" then a two-byte character, with
        // maxBytes 2, gives "a".
        const size_t width = GbkCharWidth(gbk, end);
        if (end + width > maxBytes)
            break;
        end += width;
    }
    return gbk.substr(0, end);
}

// Full-width forms are two GBK bytes: A3B0-A3B9 digits, A3AB plus, A3AD minus, A1A1 the
// ideographic space.
char AsciiOfCharacter(std::string_view t, size_t at, size_t *width)
{
    *width = 1;
    if (!IsGbkLeadByte(t[at]))
        return t[at];
    *width = 2;
    // A lead byte at the end still reports width 2 and returns 0, as any other two-byte character
    // does.
    if (at + 1 >= t.size())
        return 0;
    const auto lead = static_cast<unsigned char>(t[at]);
    const auto trail = static_cast<unsigned char>(t[at + 1]);
    if (lead == 0xA1 && trail == 0xA1)
        return ' ';
    if (lead == 0xA3 && trail >= 0xB0 && trail <= 0xB9)
        return static_cast<char>('0' + (trail - 0xB0));
    if (lead == 0xA3 && trail == 0xAB)
        return '+';
    if (lead == 0xA3 && trail == 0xAD)
        return '-';
    return 0;
}

std::string Utf8ToGbk(const std::string &utf8)
{
    thread_local Converter converter("GBK", "UTF-8");
    if (!converter.Valid())
        return utf8;
    static constexpr std::string_view euro = "\xE2\x82\xAC";
    // Input without the `euro` sequence is converted without a copy; otherwise each occurrence
    // becomes "?" first.
    if (utf8.find(euro) == std::string::npos)
        return Run(converter, utf8, "?", true);
    std::string clean = utf8;
    for (size_t at = clean.find(euro); at != std::string::npos; at = clean.find(euro, at + 1))
        clean.replace(at, euro.size(), "?");
    return Run(converter, clean, "?", true);
}

bool IsUtf8(const std::string &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t size = bytes.size();
    // Empty input counts as UTF-8; leads C0, C1 and F5 up, and cut-off sequences, fail, and the
    // low and high bounds narrow only the second byte.
    for (size_t i = 0; i < size;) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80; // no overlong forms
            high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
        } else {
            return false;
        }
        if (size - i < length || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// GB18030 reads every GBK sequence as GBK does and also takes its four-byte forms.
std::string GbkToUtf8(const std::string &gbk)
{
    thread_local Converter converter("UTF-8", "GB18030");
    if (!converter.Valid())
        return gbk;
    // Skipping a byte at a time keeps plain characters that follow a stray lead byte.
    return Run(converter, gbk, kReplacementCharacter, false);
}

std::string Utf8ToGb18030(const std::string &utf8)
{
    thread_local Converter converter("GB18030", "UTF-8");
    if (!converter.Valid())
        return utf8;
    return Run(converter, utf8, "?", true);
}

std::string Utf16ToUtf8(std::string_view utf16, bool bigEndian)
{
    const auto unitAt = [&](size_t i) {
        const auto a = static_cast<unsigned char>(utf16[i]);
        const auto b = static_cast<unsigned char>(utf16[i + 1]);
        return static_cast<uint32_t>(bigEndian ? a << 8 | b : b << 8 | a);
    };
    std::string out;
    out.reserve(utf16.size() * 3 / 2);
    // An odd last byte is dropped by the loop bound.
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        uint32_t c = unitAt(i);
        // A high surrogate joins a following low one: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. A lone surrogate gets the three-byte form, which Utf8ToUtf16Le turns
        // back into that unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < utf16.size()) {
            const uint32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToUtf16Le(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() * 2);
    const auto put = [&out](uint32_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    };
    for (size_t i = 0; i < utf8.size();) {
        const auto *p = reinterpret_cast<const unsigned char *>(utf8.data() + i);
        const size_t left = utf8.size() - i;
        uint32_t c = p[0];
        size_t length = 1;
        // Lone surrogates (ED A0..BF xx) come back as the unit they were.
        if (p[0] == 0xED && left >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80)
            length = 3;
        else
            length = Utf8SequenceLength(p, left);
        // A byte that starts no well-formed sequence becomes U+FFFD and is skipped alone.
        if (length == 0) {
            c = 0xFFFD;
            length = 1;
        } else if (length == 2) {
            c = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
        } else if (length == 3) {
            c = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        } else if (length == 4) {
            c = (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
        }
        i += length;
        // Code points past 0xFFFF split into a pair: 0x1F600 less 0x10000 is 0xF600, giving D800 +
        // 0x3D = D83D and DC00 + 0x200 = DE00; each unit is written low byte first.
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

} // namespace tallyra

#include "store/ini_profile.h"

#include "store/files.h"
#include "store/list_lock.h"
#include "store/settings_names.h"
#include "text/gbk.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace tallyra {
namespace {

// The file's text as the profile functions see it. A file that starts with a UTF-8 or
// UTF-16 byte-order mark holds Unicode text; it is worked on as UTF-8 and written back
// in its own encoding, so one file never mixes two. Every other file is GBK bytes.
enum class Encoding { Gbk, Utf8, Utf16Le, Utf16Be };

struct Decoded
{
    Encoding encoding = Encoding::Gbk;
    std::string text;
};

Decoded Decode(const Bytes &file)
{
    const std::string_view bytes(file);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return {Encoding::Utf8, std::string(bytes.substr(3))};
    if (bytes.starts_with("\xFF\xFE"))
        return {Encoding::Utf16Le, Utf16ToUtf8(bytes.substr(2), false)};
    if (bytes.starts_with("\xFE\xFF"))
        return {Encoding::Utf16Be, Utf16ToUtf8(bytes.substr(2), true)};
    return {Encoding::Gbk, file};
}

Bytes Encode(Encoding encoding, const std::string &text)
{
    switch (encoding) {
    case Encoding::Gbk:
        return text;
    case Encoding::Utf8:
        return "\xEF\xBB\xBF" + text;
    case Encoding::Utf16Le:
        return "\xFF\xFE" + Utf8ToUtf16Le(text);
    case Encoding::Utf16Be: {
        Bytes units = Utf8ToUtf16Le(text);
        for (size_t i = 0; i + 1 < units.size(); i += 2)
            std::swap(units[i], units[i + 1]);
        return "\xFE\xFF" + units;
    }
    }
    return text;
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Steps through the text one character at a time. In GBK every byte of 0x80 or above
// starts a two-byte character, whatever follows it, even "=" or a line break; "[", "]"
// and the Latin letters can be trail bytes. UTF-8 characters never hold ASCII bytes.
class Chars
{
public:
    explicit Chars(Encoding encoding)
        : m_utf8(encoding != Encoding::Gbk)
    { }

    size_t Length(std::string_view s, size_t at) const
    {
        if (!IsGbkLeadByte(s[at]))
            return 1;
        const auto lead = static_cast<unsigned char>(s[at]);
        size_t wanted = 2;
        if (m_utf8) {
            wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            for (size_t i = 1; i < wanted; ++i) {
                if (at + i >= s.size() || (static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80)
                    return 1;
            }
        }
        return std::min(wanted, s.size() - at);
    }

    // Blanks cut from both ends, never the trail byte of a character.
    std::string_view Trim(std::string_view s) const
    {
        return tallyra::Trim(s, m_utf8 ? TrimRule::ByteByByte : TrimRule::GbkCharacters);
    }

    // Where the character-start byte `c` first stands, or npos.
    size_t Find(std::string_view s, char c, size_t from = 0) const
    {
        for (size_t at = from; at < s.size(); at += Length(s, at)) {
            if (s[at] == c)
                return at;
        }
        return std::string_view::npos;
    }

    // Latin letters in lower case; the bytes of longer characters as they are.
    std::string Fold(std::string_view name) const
    {
        std::string folded(name);
        for (size_t at = 0; at < folded.size(); at += Length(folded, at)) {
            if (Length(folded, at) == 1)
                folded[at] = AsciiLower(folded[at]);
        }
        return folded;
    }

    bool Matches(std::string_view name, std::string_view folded) const
    {
        return name.size() == folded.size() && Fold(name) == folded;
    }

private:
    bool m_utf8;
};

struct Line
{
    size_t begin = 0;
    size_t contentEnd = 0; // where its line break starts
    size_t end = 0; // after its line break
};

// Lines end at CR, LF or CR LF that stand where a character starts.
Line NextLine(const Chars &chars, std::string_view file, size_t begin)
{
    Line line;
    line.begin = begin;
    size_t at = begin;
    while (at < file.size() && !IsLineBreak(file[at]))
        at += chars.Length(file, at);
    line.contentEnd = at;
    if (at < file.size())
        at += file[at] == '\r' && at + 1 < file.size() && file[at + 1] == '\n' ? 2 : 1;
    line.end = at;
    return line;
}

// The bracketed name of a section header, up to its last "]"; nullopt for other lines.
std::optional<std::string_view> SectionName(const Chars &chars, std::string_view content)
{
    if (content.empty() || content[0] != '[')
        return std::nullopt;
    std::optional<size_t> close;
    for (size_t i = 1; i < content.size(); i += chars.Length(content, i)) {
        if (content[i] == ']')
            close = i;
    }
    if (!close)
        return std::nullopt;
    return chars.Trim(content.substr(1, *close - 1));
}

// Where a key stands in the file, or where a new one would go.
struct Location
{
    bool sectionFound = false;
    std::optional<Line> keyLine;
    std::string_view name; // as the file spells it
    std::optional<std::string_view> value; // none for a bare name without "="
    // After the last line of the section that is not blank, or after its header.
    size_t insertAt = 0;
    bool insertNeedsBreak = false;
};

// Whether the last character of the text is a line break: a byte of 0x80 or above takes
// whatever follows it, so "\xF1\n" ends in no line break.
bool EndsInLineBreak(const Chars &chars, std::string_view text)
{
    size_t last = std::string_view::npos;
    for (size_t at = 0; at < text.size(); at += chars.Length(text, at))
        last = at;
    return last != std::string_view::npos && IsLineBreak(text[last]);
}

// True when the text ends in a lead byte with nothing after it: a line break written
// after it would be read as its second byte.
bool EndsInHalfCharacter(const Chars &chars, std::string_view text)
{
    size_t at = 0;
    bool half = false;
    while (at < text.size()) {
        const size_t length = chars.Length(text, at);
        half = length == 1 && IsGbkLeadByte(text[at]) && at + 1 == text.size();
        at += length;
    }
    return half;
}

// The first section of that name counts, and in it the first line naming the key: a
// line "name=value", or a bare "name" without "=", which hides any key after it.
Location Locate(const Chars &chars, std::string_view file, std::string_view foldedSection,
    std::string_view foldedKey)
{
    Location where;
    bool inSection = false;
    for (size_t at = 0; at < file.size();) {
        const Line line = NextLine(chars, file, at);
        at = line.end;
        const std::string_view content
            = chars.Trim(file.substr(line.begin, line.contentEnd - line.begin));
        if (content.empty())
            continue;
        if (const auto section = SectionName(chars, content)) {
            if (inSection)
                break;
            if (!where.sectionFound && chars.Matches(*section, foldedSection)) {
                where.sectionFound = true;
                inSection = true;
                where.insertAt = line.end;
                where.insertNeedsBreak = line.contentEnd == line.end;
            }
            continue;
        }
        if (!inSection)
            continue;
        const size_t equals = chars.Find(content, '=');
        const std::string_view name
            = equals == std::string_view::npos ? content : chars.Trim(content.substr(0, equals));
        if (chars.Matches(name, foldedKey)) {
            where.keyLine = line;
            where.name = name;
            if (equals != std::string_view::npos)
                where.value = chars.Trim(content.substr(equals + 1));
            break;
        }
        // Comment lines at a section's end stay above a key added to it.
        where.insertAt = line.end;
        where.insertNeedsBreak = line.contentEnd == line.end;
    }
    return where;
}

// A value as a read gives it back: up to a zero byte, without a matching pair of
// quotes around it, cut to the limit without splitting a character.
Text ReadValue(std::string_view value)
{
    value = value.substr(0, value.find('\0'));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    if (value.size() > static_cast<size_t>(kProfileValueLimit)) {
        const Chars chars(Encoding::Gbk);
        size_t end = 0;
        while (end < value.size()) {
            const size_t length = chars.Length(value, end);
            if (end + length > static_cast<size_t>(kProfileValueLimit))
                break;
            end += length;
        }
        value = value.substr(0, end);
    }
    return Text(value);
}

// A value as it goes into the file. A line break cannot stand in a line, so each one
// becomes a blank; blanks at the ends and a value that is itself quoted would be lost
// when read, so such a value goes between double quotes, which every reader drops.
std::string WrittenValue(const Text &value)
{
    std::string flat;
    flat.reserve(value.size() + 2);
    for (size_t i = 0; i < value.size(); ++i) {
        if (!IsLineBreak(value[i])) {
            flat += value[i];
            continue;
        }
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
            ++i;
        flat += ' ';
    }
    const bool blankEnds
        = !flat.empty() && (IsAsciiBlank(flat.front()) || IsAsciiBlank(flat.back()));
    const bool quoted
        = flat.size() >= 2 && (flat[0] == '"' || flat[0] == '\'') && flat.back() == flat[0];
    if (blankEnds || quoted)
        return '"' + flat + '"';
    return flat;
}

bool HasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// The caller's GBK text in the file's encoding.
std::string InFileEncoding(Encoding encoding, std::string_view gbk)
{
    return encoding == Encoding::Gbk ? std::string(gbk) : GbkToUtf8(Text(gbk));
}

} // namespace

Text GetProfileText(
    const Text &fileName, const Text &section, const Text &key, const Text &defaultValue)
{
    if (Chars(Encoding::Gbk).Trim(key).empty())
        return defaultValue;
    const std::optional<Bytes> file = ReadWholeFile(fileName);
    if (!file)
        return defaultValue;
    const Decoded decoded = Decode(*file);
    const Chars chars(decoded.encoding);
    const Chars gbk(Encoding::Gbk);
    const Location where = Locate(chars, decoded.text,
        chars.Fold(InFileEncoding(decoded.encoding, gbk.Trim(section))),
        chars.Fold(InFileEncoding(decoded.encoding, gbk.Trim(key))));
    if (!where.value)
        return defaultValue;
    if (decoded.encoding == Encoding::Gbk)
        return ReadValue(*where.value);
    return ReadValue(Utf8ToGbk(std::string(*where.value)));
}

Result WriteProfileText(
    const Text &fileName, const Text &section, const Text &key, const Text &value)
{
    const Chars gbk(Encoding::Gbk);
    const std::string_view sectionName = gbk.Trim(section);
    const std::string_view keyName = gbk.Trim(key);
    // Names that would read back as something else are not written.
    if (keyName.empty() || gbk.Find(keyName, '=') != std::string_view::npos || keyName[0] == '['
        || HasLineBreak(keyName) || HasLineBreak(sectionName) || EndsInHalfCharacter(gbk, keyName)
        || EndsInHalfCharacter(gbk, sectionName))
        return Result::Failure("the name would read back as another");
    // Half a character at the end would take the line break as its second byte.
    if (EndsInHalfCharacter(gbk, WrittenValue(value)))
        return Result::Failure("the value ends in half a character and would not read back");

    ListLock lock;
    if (Result locked = TakeSaveLock(lock, fileName, kSaveLockWait); !locked)
        return locked;

    std::optional<Bytes> old = ReadWholeFile(fileName);
    if (!old) {
        // Something there that cannot be read is not overwritten.
        if (FileExists(fileName))
            return Result::Failure("the file cannot be read");
        old.emplace();
    }
    const Decoded decoded = Decode(*old);
    const Chars chars(decoded.encoding);
    const std::string_view file(decoded.text);
    const std::string sectionText = InFileEncoding(decoded.encoding, sectionName);
    const std::string keyText = InFileEncoding(decoded.encoding, keyName);
    const std::string valueText = InFileEncoding(decoded.encoding, WrittenValue(value));

    const Location where = Locate(chars, file, chars.Fold(sectionText), chars.Fold(keyText));
    // A key that is there keeps its spelling; a bare name gets its value.
    const std::string line = std::string(where.keyLine ? where.name : std::string_view(keyText))
        + "=" + valueText + "\r\n";
    std::string updated;
    updated.reserve(file.size() + line.size() + sectionText.size() + 6);
    if (where.keyLine) {
        updated.append(file.substr(0, where.keyLine->begin));
        updated.append(line);
        updated.append(file.substr(where.keyLine->end));
    } else if (where.sectionFound) {
        updated.append(file.substr(0, where.insertAt));
        if (where.insertNeedsBreak)
            updated.append("\r\n");
        updated.append(line);
        updated.append(file.substr(where.insertAt));
    } else {
        updated.append(file);
        if (!file.empty() && !EndsInLineBreak(chars, file))
            updated.append("\r\n");
        updated.append("[").append(sectionText).append("]\r\n").append(line);
    }
    const Bytes bytes = Encode(decoded.encoding, updated);
    if (bytes == *old && FileExists(fileName))
        return {};
    return WriteFileAtomically(fileName, bytes, lock);
}

bool IsTrueProfileText(const Text &text)
{
    if (text == Utf8ToGbk(kSelectedValue) || text == Utf8ToGbk("是") || text == "yes"
        || text == "1")
        return true;
    return EqualsIgnoringAsciiCase(text, "true");
}

} // namespace tallyra

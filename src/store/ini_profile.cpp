#include "store/ini_profile.h"

#include "store/files.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace tallyra {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// GBK's shape: a lead byte 81-FE and a trail byte 40-7E or 80-FE make one character.
// Blanks, line breaks, "=" and quotes are below 40, so they never hide inside one, but
// "[", "]" and the Latin letters can be trail bytes.
size_t CharLength(std::string_view s, size_t at)
{
    const auto lead = static_cast<unsigned char>(s[at]);
    if (lead < 0x81 || lead > 0xFE || at + 1 >= s.size())
        return 1;
    const auto trail = static_cast<unsigned char>(s[at + 1]);
    return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

char FoldLatin(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view Trim(std::string_view s)
{
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsBlank(s[begin]))
        ++begin;
    while (end > begin && IsBlank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// Latin letters in lower case; both bytes of a two-byte character as they are.
std::string FoldName(std::string_view name)
{
    std::string folded(name);
    for (size_t i = 0; i < folded.size();) {
        const size_t length = CharLength(folded, i);
        if (length == 1)
            folded[i] = FoldLatin(folded[i]);
        i += length;
    }
    return folded;
}

bool MatchesFolded(std::string_view name, std::string_view folded)
{
    if (name.size() != folded.size())
        return false;
    for (size_t i = 0; i < name.size();) {
        const size_t length = CharLength(name, i);
        if (length == 1 ? FoldLatin(name[i]) != folded[i]
                        : name.compare(i, 2, folded.substr(i, 2)) != 0)
            return false;
        i += length;
    }
    return true;
}

struct Line
{
    size_t begin = 0;
    size_t contentEnd = 0; // where its line break starts
    size_t end = 0; // after its line break
};

// Lines end at CR, LF or CR LF.
Line NextLine(std::string_view file, size_t begin)
{
    Line line;
    line.begin = begin;
    size_t at = begin;
    while (at < file.size() && !IsLineBreak(file[at]))
        ++at;
    line.contentEnd = at;
    if (at < file.size())
        at += file[at] == '\r' && at + 1 < file.size() && file[at + 1] == '\n' ? 2 : 1;
    line.end = at;
    return line;
}

// The bracketed name of a section header, up to its last "]"; nullopt for other lines.
std::optional<std::string_view> SectionName(std::string_view content)
{
    if (content.empty() || content[0] != '[')
        return std::nullopt;
    std::optional<size_t> close;
    for (size_t i = 1; i < content.size(); i += CharLength(content, i)) {
        if (content[i] == ']')
            close = i;
    }
    if (!close)
        return std::nullopt;
    return Trim(content.substr(1, *close - 1));
}

struct KeyLine
{
    std::string_view name;
    std::string_view value;
};

// A line with "=" is a key: the name before the first "=", the value after it.
std::optional<KeyLine> KeyOf(std::string_view content)
{
    const size_t equals = content.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return KeyLine {Trim(content.substr(0, equals)), Trim(content.substr(equals + 1))};
}

// Where a key stands in the file, or where a new one would go.
struct Location
{
    bool sectionFound = false;
    std::optional<Line> keyLine;
    std::string_view value;
    // After the last key of the section, or after its header when it has none.
    size_t insertAt = 0;
    bool insertNeedsBreak = false;
};

// The first section of that name counts, and the first key of that name in it.
Location Locate(std::string_view file, std::string_view foldedSection, std::string_view foldedKey)
{
    Location where;
    bool inSection = false;
    for (size_t at = 0; at < file.size();) {
        const Line line = NextLine(file, at);
        at = line.end;
        const std::string_view content
            = Trim(file.substr(line.begin, line.contentEnd - line.begin));
        if (content.empty())
            continue;
        if (const auto section = SectionName(content)) {
            if (inSection)
                break;
            if (!where.sectionFound && MatchesFolded(*section, foldedSection)) {
                where.sectionFound = true;
                inSection = true;
                where.insertAt = line.end;
                where.insertNeedsBreak = line.contentEnd == line.end;
            }
            continue;
        }
        if (!inSection)
            continue;
        const auto key = KeyOf(content);
        if (!key)
            continue;
        if (MatchesFolded(key->name, foldedKey)) {
            where.keyLine = line;
            where.value = key->value;
            break;
        }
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
        size_t end = 0;
        while (end < value.size()) {
            const size_t length = CharLength(value, end);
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
    const bool blankEnds = !flat.empty() && (IsBlank(flat.front()) || IsBlank(flat.back()));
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

} // namespace

Text GetProfileText(
    const Text &fileName, const Text &section, const Text &key, const Text &defaultValue)
{
    const std::string_view keyName = Trim(key);
    if (keyName.empty())
        return defaultValue;
    const std::optional<Bytes> file = ReadWholeFile(fileName);
    if (!file)
        return defaultValue;
    const Location where = Locate(*file, FoldName(Trim(section)), FoldName(keyName));
    if (!where.keyLine)
        return defaultValue;
    return ReadValue(where.value);
}

bool WriteProfileText(const Text &fileName, const Text &section, const Text &key, const Text &value)
{
    const std::string_view sectionName = Trim(section);
    const std::string_view keyName = Trim(key);
    // Names that would read back as something else are not written.
    if (keyName.empty() || keyName.find('=') != std::string_view::npos || keyName[0] == '['
        || HasLineBreak(keyName) || HasLineBreak(sectionName))
        return false;

    std::optional<Bytes> old = ReadWholeFile(fileName);
    if (!old) {
        // Something there that cannot be read is not overwritten.
        if (FileExists(fileName))
            return false;
        old.emplace();
    }
    const std::string_view file(*old);
    std::string keyText;
    keyText.reserve(keyName.size() + value.size() + 5);
    keyText.append(keyName).append("=").append(WrittenValue(value)).append("\r\n");

    const Location where = Locate(file, FoldName(sectionName), FoldName(keyName));
    Bytes updated;
    updated.reserve(file.size() + keyText.size() + sectionName.size() + 6);
    if (where.keyLine) {
        updated.append(file.substr(0, where.keyLine->begin));
        updated.append(keyText);
        updated.append(file.substr(where.keyLine->end));
    } else if (where.sectionFound) {
        updated.append(file.substr(0, where.insertAt));
        if (where.insertNeedsBreak)
            updated.append("\r\n");
        updated.append(keyText);
        updated.append(file.substr(where.insertAt));
    } else {
        updated.append(file);
        if (!file.empty() && !IsLineBreak(file.back()))
            updated.append("\r\n");
        updated.append("[").append(sectionName).append("]\r\n").append(keyText);
    }
    if (updated == file && FileExists(fileName))
        return true;
    return WriteFileAtomically(fileName, updated);
}

bool IsTrueProfileText(const Text &text)
{
    // 真, 是
    if (text == "\xD5\xE6" || text == "\xCA\xC7" || text == "yes" || text == "1")
        return true;
    Text upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
        [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return upper == "TRUE";
}

} // namespace tallyra

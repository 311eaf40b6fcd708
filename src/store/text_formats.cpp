/*
 * Turns UTF-8 text into JSON string literals and CSV fields, and splits CSV text back into
 * records. JsonString and CsvField go byte by byte and keep every byte they do not escape.
 * ParseCsv walks the text once with one index, and a shared lambda steps over line breaks and
 * counts lines, so each record knows the line it starts on even after a quoted field spans
 * several.
 */
#include "store/text_formats.h"

#include <cstdio>

namespace tallyra {

std::string JsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string CsvField(std::string_view utf8)
{
    // Example: a"b becomes "a""b" (wrapped in quotes, its quote doubled), while plain text comes
    // back as it was.
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(utf8);
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::vector<CsvRecord> ParseCsv(std::string_view text)
{
    std::vector<CsvRecord> records;
    int line = 1;
    size_t i = 0;
    // Moves past the line break at `i`, if there is one; whether there was.
    const auto skipLineBreak = [&text, &i, &line] {
        if (i >= text.size() || (text[i] != '\r' && text[i] != '\n'))
            return false;
        // A CR LF pair counts as one break and one line.
        i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        ++line;
        return true;
    };
    while (i < text.size()) {
        CsvRecord record;
        record.line = line;
        // Every record starts with one empty field, so an empty line gives a record holding one
        // empty field; a break at the very end of the text adds no record.
        record.fields.emplace_back();
        while (i < text.size()) {
            std::string &field = record.fields.back();
            const char c = text[i];
            if (c == ',') {
                record.fields.emplace_back();
                ++i;
            } else if (c == '\r' || c == '\n') {
                break;
            } else if (c == '"' && field.empty() && record.fault == CsvRecord::Fault::None
                && (i == 0 || text[i - 1] == ',' || text[i - 1] == '\r' || text[i - 1] == '\n')) {
                // A quoted field, to its closing quote.
                ++i;
                // A quote opens a quoted field only at the start of a field and while the record
                // has no fault; once a fault is set, later quotes are plain characters, so the
                // record ends at its line's end.
                bool closed = false;
                while (i < text.size() && !closed) {
                    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                    } else if (text[i] == '"') {
                        closed = true;
                        ++i;
                    } else {
                        const size_t before = i;
                        if (!skipLineBreak())
                            ++i;
                        // Text inside quotes is copied as it stands: a CR LF inside a field stays
                        // two bytes, while the line count still moves on.
                        field.append(text.substr(before, i - before));
                    }
                }
                // Not closed means the inner loop ran to the end of the text, so this record holds
                // all the rest.
                if (!closed)
                    record.fault = CsvRecord::Fault::UnclosedQuote;
                else if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
                    record.fault = CsvRecord::Fault::StrayQuote;
            } else {
                if (c == '"')
                    record.fault = CsvRecord::Fault::StrayQuote;
                field += c;
                ++i;
            }
        }
        skipLineBreak();
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace tallyra

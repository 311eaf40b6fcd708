/*
 * Builds the scdoc manual page from the same command table as the help. FillManualPage copies the
 * source line by line and replaces three marker lines with text from Synopsis, Options and
 * ExitStatusSection. These read only the English words and pass free text through Escaped, so
 * asterisks and backslashes stay literal. Paragraph makes tab-indented bodies whose line breaks
 * become scdoc's forced " ++" breaks. MarkedUsage renders a usage line with its words bold and its
 * placeholders underlined.
 */
#include "cli/args/manual_page.h"

#include "cli/exit_status.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tallyra::cli {

namespace {

// Plain text for scdoc: its markup characters stand for themselves.
std::string Escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// A paragraph of the page, indented by a tab, its line breaks kept.
std::string Paragraph(std::string_view text)
{
    std::string out = "\t";
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        // Each later line closes the one before with " ++". Example "a\nb" gives "\ta ++\n\tb\n";
        // a trailing line break adds nothing.
        if (start > 0)
            out += " ++\n\t";
        out += Escaped(text.substr(start, end - start));
        start = end + 1;
    }
    return out + "\n";
}

// NAME, SECONDS, HH:MM, SHOP_ADDRESS: a value to fill in, underlined.
bool IsPlaceholder(std::string_view word)
{
    // Needs at least one capital and nothing but capitals, digits, '_', ':' and '-'. So SECONDS
    // and HH:MM are placeholders, while "--pages" and "rank" are not.
    return std::ranges::any_of(word, [](char c) {
        return c >= 'A' && c <= 'Z';
    }) && std::ranges::all_of(word, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-';
    });
}

// A usage line with its words bold and its placeholders underlined.
std::string MarkedUsage(std::string_view line)
{
    std::string out;
    for (size_t i = 0; i < line.size();) {
        // " | " between alternatives shrinks to a bare "|". Brackets, bars and spaces are copied
        // one by one and end words. Example "[--pages N]" becomes "[*--pages* _N_]".
        if (line.substr(i).starts_with(" | ")) {
            out += "|";
            i += 3;
            continue;
        }
        const size_t end = std::min(line.find_first_of("[]| ", i), line.size());
        if (end == i) {
            out += line[i++];
            continue;
        }
        const std::string_view word = line.substr(i, end - i);
        if (word == "...")
            out += "...";
        else if (IsPlaceholder(word))
            out += "_" + Escaped(word) + "_";
        else
            out += "*" + Escaped(word) + "*";
        i = end;
    }
    return out;
}

std::string Synopsis(std::span<const CommandInfo *const> commands)
{
    std::string out;
    for (const CommandInfo *command : commands) {
        // Only the English usage is used. A line starting with spaces is trimmed and joined onto
        // the one before, so each usage becomes one scdoc line, followed by a blank line.
        std::string_view usage = command->usage.english;
        std::string line;
        auto flush = [&] {
            if (!line.empty())
                out += MarkedUsage(line) + "\n\n";
            line.clear();
        };
        while (!usage.empty()) {
            const size_t end = std::min(usage.find('\n'), usage.size());
            const std::string_view part = usage.substr(0, end);
            usage.remove_prefix(std::min(end + 1, usage.size()));
            if (part.starts_with(' ')) {
                line += " " + std::string(part.substr(part.find_first_not_of(' ')));
                continue;
            }
            flush();
            line = part;
        }
        flush();
    }
    return out + "*tallyra-cli* [_COMMAND_] *--help*\n";
}

std::string Options(std::span<const CommandInfo *const> commands)
{
    std::string out;
    for (const CommandInfo *command : commands) {
        if (command->options.empty())
            continue;
        out += "## " + std::string(command->name) + "\n\n";
        for (const OptionRule &option : command->options) {
            out += "*" + Escaped(option.name) + "*";
            if (option.kind != ValueKind::Flag)
                out += " _" + Escaped(option.value.english) + "_";
            out += "\n" + Paragraph(option.help.english) + "\n";
        }
    }
    // The per-command sections come first, then one fixed section for --help that every command
    // shares.
    return out + "## every command\n\n*-h*, *--help*\n"
        + Paragraph("Prints the usage and a description of the command and exits with status "
                    "0. Without a command (tallyra-cli --help, also tallyra-cli help) it "
                    "describes the program.");
}

std::string ExitStatusSection(std::span<const CommandInfo *const> commands)
{
    std::string out;
    for (const ExitStatus &status : ExitStatuses()) {
        std::string text(status.meaning.english);
        // The meaning is capitalized and closed with a period. Each command's detail is then added
        // as " name: detail.".
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        text += ".";
        std::vector<std::string_view> users;
        for (const CommandInfo *command : commands) {
            const auto use
                = std::ranges::find(command->statuses, status.status, &StatusUse::status);
            if (use == command->statuses.end())
                continue;
            users.push_back(command->name);
            if (!use->detail.Empty())
                text += " " + std::string(command->name) + ": " + std::string(use->detail.english)
                    + ".";
        }
        // A status that no command gives is left off the page.
        if (users.empty())
            continue;
        text += " Given by";
        for (size_t i = 0; i < users.size(); ++i)
            text += (i == 0 ? " " : i + 1 == users.size() ? " and " : ", ") + std::string(users[i]);
        out += "*" + Escaped(status.label) + "*\n" + Paragraph(text + ".") + "\n";
    }
    return out;
}

} // namespace

std::string FillManualPage(std::string_view source, std::span<const CommandInfo *const> commands)
{
    std::string out;
    while (!source.empty()) {
        const size_t end = std::min(source.find('\n'), source.size());
        const std::string_view line = source.substr(0, end);
        source.remove_prefix(std::min(end + 1, source.size()));
        // Only a line exactly equal to a marker is replaced. Every other line is copied with a
        // line break after it, including a last line that had none.
        if (line == "@SYNOPSIS@")
            out += Synopsis(commands);
        else if (line == "@OPTIONS@")
            out += Options(commands);
        else if (line == "@EXIT_STATUS@")
            out += ExitStatusSection(commands);
        else
            out += std::string(line) + "\n";
    }
    return out;
}

} // namespace tallyra::cli

/*
 * Turns the command table into terminal help. Lines splits text at line breaks. Pieces cuts a
 * paragraph into runs that must stay together, plus single spaces, each with its display width.
 * Wrap packs those runs into lines no wider than the limit, tracking a running column. WrapText
 * drives Wrap paragraph by paragraph, and AddEntry uses it to hang an option's or status's text at
 * a fixed column after its label. UsageOf puts the localized "usage: " before the first usage line
 * and indents the rest to its width; HelpText stacks usage, description, options, notes and exit
 * statuses in that order.
 */
#include "cli/args/help_text.h"

#include "cli/exit_status.h"
#include "cli/output/terminal_text.h"

#include <algorithm>
#include <vector>

namespace tallyra::cli {

namespace {

// Looked up by code point, so both the wide and the ASCII forms count; a break may not come before
// any of these.
constexpr std::u32string_view kClosingMarks = U"，。、；：！？）》」』】〉”’,.;:!?)";
// A break may not come after any of these.
constexpr std::u32string_view kOpeningMarks = U"（《「『【〈“‘(";

// A run of text that a line never breaks inside, or one space.
struct Piece
{
    std::string text;
    int width = 0;
    // A space piece always holds exactly one space of width one and is never glued onto.
    bool space = false;
    // Stays true only while every code point added is wide; the extension rule in Pieces uses it
    // to find the all-wide name before a dot.
    bool allWide = true;
    // The ends* flags describe only the last code point added, so the gluing test compares a new
    // character with the end of the piece before it.
    bool endsWide = false;
    bool endsDigit = false;
    bool endsOpening = false;
    bool endsClosing = false;
};

bool IsDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

bool IsLetter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Where a line may break: at spaces; between two Chinese characters, but not before a
// closing mark, after an opening one, or between a character and a digit (3页第12个); after a
// comma inside a long word (a CSV header). A file name such as 排名.txt stays whole.
std::vector<Piece> Pieces(std::string_view paragraph)
{
    std::vector<Piece> pieces;
    bool afterComma = false;
    for (size_t i = 0; i < paragraph.size();) {
        const size_t begin = i;
        // NextCodePoint moves i past one code point; bytes keeps exactly the bytes it spans, so
        // piece text is copied unchanged.
        const char32_t c = NextCodePoint(paragraph, i);
        const std::string_view bytes = paragraph.substr(begin, i - begin);
        const bool wide = Wide(c);
        if (c == U' ') {
            pieces.push_back({" ", 1, true});
            afterComma = false;
            continue;
        }
        // last is null after a space, so the next character always starts a new piece.
        Piece *last = pieces.empty() || pieces.back().space ? nullptr : &pieces.back();
        const bool afterWide = last != nullptr && last->endsWide;
        const bool closing = kClosingMarks.find(c) != std::u32string_view::npos;
        // Glued joins the previous piece in these cases: a closing mark, anything after an opening
        // mark, a narrow character after a narrow one, a wide character after a digit, or a digit
        // after a wide character. Two wide characters never glue, so Chinese breaks between them.
        // Example 第12个: 1 glues after wide 第, 2 after narrow 1, and 个 after digit 2, giving one
        // piece.
        const bool glued = last != nullptr && !afterComma
            && (closing || last->endsOpening || (!wide && !last->endsWide)
                || (wide && last->endsDigit) || (IsDigit(c) && last->endsWide));
        if (!glued) {
            pieces.push_back({});
            last = &pieces.back();
        }
        last->text += bytes;
        // Wide code points take two columns, all others one.
        last->width += wide ? 2 : 1;
        last->allWide = last->allWide && wide;
        last->endsWide = wide;
        last->endsDigit = IsDigit(c);
        last->endsOpening = kOpeningMarks.find(c) != std::u32string_view::npos;
        last->endsClosing = closing;
        // A comma directly followed by a non-space lets the next character start a new piece, so a
        // long comma-joined word can break after each comma while the comma stays on the earlier
        // line.
        afterComma = c == U',' && i < paragraph.size() && paragraph[i] != ' ';
        // A file name's extension: the characters of the name before it join it.
        if (c == U'.' && afterWide && glued && i < paragraph.size()
            && IsLetter(static_cast<unsigned char>(paragraph[i]))) {
            while (pieces.size() >= 2) {
                Piece &before = pieces[pieces.size() - 2];
                if (before.space || !before.allWide || before.endsClosing)
                    break;
                before.text += pieces.back().text;
                before.width += pieces.back().width;
                before.allWide = false;
                before.endsWide = false;
                pieces.pop_back();
            }
        }
    }
    return pieces;
}

void Wrap(std::string_view paragraph, int column, int indent, int width, std::string &out)
{
    // Leading spaces are copied as they are and shift both the current column and the continuation
    // indent. A paragraph of only spaces gives leading equal to its size.
    const size_t leading = std::min(paragraph.find_first_not_of(' '), paragraph.size());
    out.append(leading, ' ');
    column += static_cast<int>(leading);
    indent += static_cast<int>(leading);
    // "  label   text": the text's continuation lines line up with its start.
    if (leading > 0) {
        // Example "  --pages N  how many": leading is 2, the gap is the two spaces after N, and
        // text is at 'h'. Continuation lines start at column plus the width of "--pages N  ",
        // which is 11, so they line up under 'h'.
        const size_t gap = paragraph.find("  ", leading);
        const size_t text = paragraph.find_first_not_of(' ', gap);
        if (gap != std::string_view::npos && text != std::string_view::npos)
            indent = column + DisplayWidth(paragraph.substr(leading, text - leading));
    }
    int pendingSpaces = 0;
    bool lineEmpty = true;
    for (const Piece &piece : Pieces(paragraph.substr(leading))) {
        if (piece.space) {
            ++pendingSpaces;
            continue;
        }
        // A piece moves to a new line only if the line already holds one. A piece wider than width
        // alone on a line is written anyway. Example: column 75, one pending space, piece width 6
        // gives 82, which is over 80, so it breaks. Spaces waiting at a break, and trailing
        // spaces, are dropped.
        if (!lineEmpty && column + pendingSpaces + piece.width > width) {
            out += "\n" + std::string(static_cast<size_t>(indent), ' ');
            column = indent;
            pendingSpaces = 0;
        }
        out.append(static_cast<size_t>(pendingSpaces), ' ');
        out += piece.text;
        column += pendingSpaces + piece.width;
        pendingSpaces = 0;
        lineEmpty = false;
    }
}

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // Example "a\n\nb" gives "a", "" and "b". A final line break adds no empty line, and empty
        // text gives none.
        const size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

std::string UsageOf(std::span<const std::string_view> lines)
{
    const std::string head = Said("usage: ", "用法: ");
    // Later lines are indented by the head's display width, so they align in either language.
    const std::string indent(static_cast<size_t>(DisplayWidth(head)), ' ');
    std::string out;
    for (std::string_view line : lines)
        out += (out.empty() ? head : indent) + std::string(line) + "\n";
    return out;
}

// Options, statuses: a label, then its text from `column` on.
void AddEntry(std::string &out, const std::string &label, std::string_view text, int column)
{
    std::string line = "  " + label;
    const int used = DisplayWidth(line);
    // A label shorter than column - 1 is padded to column; a longer one gets two spaces. Its text
    // then starts there, while continuation lines still indent to column. Example at column 15: "
    // --pages N" is 11 wide and gets 4 spaces.
    if (used <= column - 1)
        line.append(static_cast<size_t>(column - used), ' ');
    else
        line += "  ";
    out += line + WrapText(text, DisplayWidth(line), column) + "\n";
}

constexpr int kOptionColumn = 15;
constexpr int kStatusColumn = 11;

} // namespace

std::string WrapText(std::string_view text, int firstColumn, int indent, int width)
{
    std::string out;
    bool first = true;
    for (std::string_view paragraph : Lines(text)) {
        // Only the first paragraph starts at firstColumn; each later one begins on a new line
        // indented by indent.
        if (!first)
            out += "\n" + std::string(static_cast<size_t>(indent), ' ');
        Wrap(paragraph, first ? firstColumn : indent, indent, width, out);
        first = false;
    }
    return out;
}

std::string UsageText(const CommandInfo &command)
{
    const std::vector<std::string_view> lines = Lines(command.usage.Say());
    return UsageOf(lines);
}

std::string HelpText(const CommandInfo &command)
{
    std::string out = UsageText(command);
    if (!command.description.Empty())
        out += WrapText(command.description.Say(), 0, 0) + "\n";
    for (const OptionRule &option : command.options) {
        std::string label(option.name);
        // A flag shows its bare name; other kinds append the value's name, as in "--pages N".
        if (option.kind != ValueKind::Flag)
            label += " " + option.value.Said();
        AddEntry(out, label, option.help.Say(), kOptionColumn);
    }
    if (!command.notes.Empty())
        out += WrapText(command.notes.Say(), 0, 0) + "\n";
    if (command.statuses.empty())
        return out;
    out += Said("Exit status:\n", "退出状态：\n");
    for (const StatusUse &use : command.statuses) {
        const auto statuses = ExitStatuses();
        const auto status = std::ranges::find(statuses, use.status, &ExitStatus::status);
        // A status the command lists but ExitStatuses lacks is skipped.
        if (status == statuses.end())
            continue;
        std::string text = status->meaning.Said();
        if (!use.detail.Empty())
            text += Said(": ", "：") + use.detail.Said();
        AddEntry(out, std::string(status->label), text, kStatusColumn);
    }
    if (!command.statusNote.Empty())
        out += WrapText(command.statusNote.Say(), 0, 0) + "\n";
    return out;
}

std::string UsageErrorText(const std::string &why, const CommandInfo &command)
{
    return "tallyra-cli: " + why + "\n" + UsageText(command);
}

std::string ProgramUsageText(std::span<const CommandInfo *const> commands)
{
    std::vector<std::string_view> lines;
    for (const CommandInfo *command : commands) {
        // All lines of every command go into one list, so only the very first gets the "usage: "
        // head.
        const Words &usage = command->brief.Empty() ? command->usage : command->brief;
        for (std::string_view line : Lines(usage.Say()))
            lines.push_back(line);
    }
    const std::string last = Said("tallyra-cli COMMAND --help", "tallyra-cli 命令 --help");
    lines.push_back(last);
    return UsageOf(lines);
}

} // namespace tallyra::cli

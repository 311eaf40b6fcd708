/*
 * Checks a command line against a command's option tables. ScanArguments walks the words once,
 * separating positionals from options. It takes each option's value from "--name=value" or from
 * the next word and tests it with ValueTrouble. Only the first fault is kept, but reading goes on,
 * so a --help anywhere wins over any fault. ScannedArgs then answers lookups by name, and a
 * repeated option yields its last value. ParseTimeOfDay and ParseCalendarDay, built on
 * DecimalNumber, are the public value checks.
 */
#include "cli/args/scanner.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace tallyra::cli {

namespace {

bool AllDigits(std::string_view text)
{
    // Empty text fails, and so does any sign, so "-1" and "+1" are not numbers.
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Digits only; a value past the largest number reads as the largest.
std::optional<std::int64_t> DecimalNumber(std::string_view text)
{
    if (!AllDigits(text))
        return std::nullopt;
    std::int64_t value = 0;
    // On all-digit input, from_chars can fail only by overflow. Example "99999999999999999999"
    // reads as kNoLimit.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        return kNoLimit;
    return value;
}

bool IsAscii(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// "a, b or c" / "a、b或c" (with spaces beside 或 when the words are ASCII).
std::string ChoiceList(std::span<const std::string_view> choices)
{
    const bool chinese = ChineseLocale();
    std::string out;
    for (size_t i = 0; i < choices.size(); ++i) {
        // Example in English: a, b, c gives "a, b or c"; in Chinese the joiners are 、 and 或.
        if (i > 0 && i + 1 == choices.size()) {
            const bool spaced = IsAscii(choices[i]);
            out += chinese ? (spaced ? " 或 " : "或") : " or ";
        } else if (i > 0) {
            out += chinese ? "、" : ", ";
        }
        out += choices[i];
    }
    return out;
}

// Why `value` is no value of `option`, or nullopt when it is one.
std::optional<std::string> ValueTrouble(const OptionRule &option, const std::string &value)
{
    const std::string name(option.name);
    const std::string given = Said(", not '", "，而不是 '") + value + "'";
    switch (option.kind) {
    case ValueKind::Flag:
    case ValueKind::Text:
        return std::nullopt;
    case ValueKind::Number: {
        // An overflowing value reads as kNoLimit, so it passes any option whose most is kNoLimit.
        const std::optional<std::int64_t> number = DecimalNumber(value);
        if (number && *number >= option.least && *number <= option.most)
            return std::nullopt;
        const std::string least = std::to_string(option.least);
        // With no upper limit, only the least is named.
        if (option.most == kNoLimit)
            return name + Said(" takes a number of at least ", " 的值应为不小于 ") + least
                + Said("", " 的数") + given;
        return name + Said(" takes a number from ", " 的值应为 ") + least + Said(" to ", " 到 ")
            + std::to_string(option.most) + Said("", " 之间的数") + given;
    }
    case ValueKind::Choice:
        if (std::ranges::find(option.choices, value) != option.choices.end())
            return std::nullopt;
        return name + Said(" takes ", " 的值应为")
            + (ChineseLocale() && IsAscii(option.choices[0]) ? " " : "")
            + ChoiceList(option.choices) + given;
    case ValueKind::Date:
        if (ParseCalendarDay(value))
            return std::nullopt;
        return name + Said(" takes a date YYYY-MM-DD", " 的值应为日期 YYYY-MM-DD") + given;
    case ValueKind::TimeOfDay:
        if (ParseTimeOfDay(value))
            return std::nullopt;
        return name
            + Said(" takes a time of day HH:MM (00:00 to 23:59)",
                " 的值应为一天中的时间 HH:MM（00:00 到 23:59）")
            + given;
    }
    return std::nullopt;
}

const OptionRule *Find(std::string_view name, std::span<const OptionRule> options,
    std::span<const OptionRule> moreOptions)
{
    // options is searched first, so a name in both tables takes the command's own rule.
    for (std::span<const OptionRule> table : {options, moreOptions}) {
        const auto found = std::ranges::find(table, name, &OptionRule::name);
        if (found != table.end())
            return &*found;
    }
    return nullptr;
}

} // namespace

bool ScannedArgs::Has(std::string_view name) const
{
    return std::ranges::any_of(
        options, [name](const ScannedOption &o) { return o.rule->name == name; });
}

std::optional<std::string> ScannedArgs::Value(std::string_view name) const
{
    std::optional<std::string> value;
    // The last occurrence wins: "--pages 2 --pages 5" gives "5".
    for (const ScannedOption &o : options) {
        if (o.rule->name == name)
            value = o.value;
    }
    return value;
}

std::int64_t ScannedArgs::Number(std::string_view name, std::int64_t otherwise) const
{
    const std::optional<std::string> text = Value(name);
    // An absent value, or one that is not decimal digits, gives otherwise; an overflowing one
    // gives kNoLimit.
    return text ? DecimalNumber(*text).value_or(otherwise) : otherwise;
}

Parsed<ScannedArgs> ScanArguments(const std::vector<std::string> &args,
    std::span<const OptionRule> options, std::span<const OptionRule> moreOptions)
{
    ScannedArgs scan;
    std::optional<std::string> trouble;
    bool optionsEnd = false;
    bool help = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &word = args[i];
        // Everything after "--", and a word shorter than two characters such as a lone "-", is a
        // positional.
        if (optionsEnd || word.size() < 2 || word[0] != '-') {
            scan.positionals.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnd = true;
            continue;
        }
        if (word == "--help" || word == "-h") {
            help = true;
            continue;
        }
        // The first fault is the one to tell; the rest are still read for a --help.
        const size_t equals = word.find('=');
        // The part before '=', or the whole word when it has none.
        const std::string name = word.substr(0, equals);
        const OptionRule *option = Find(name, options, moreOptions);
        if (option == nullptr) {
            if (!trouble)
                trouble = Said("unknown option ", "未知的选项 ") + word;
            continue;
        }
        // Records the rule, the word's index and the number of words used; this becomes 2 when the
        // value is the next word.
        ScannedOption scanned {option, {}, i, 1};
        if (option->kind == ValueKind::Flag) {
            if (equals != std::string::npos && !trouble)
                trouble = name + Said(" takes no value", " 不带值");
        } else if (equals != std::string::npos) {
            scanned.value = word.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next word is taken even if it starts with '-', so it is never read as an option
            // itself.
            scanned.value = args[++i];
            scanned.wordCount = 2;
        } else {
            if (!trouble)
                trouble = name + Said(" needs a value", " 需要一个值");
            // A missing value leaves the option out of the result.
            continue;
        }
        // A flag passes with an empty value. A rejected value is still recorded, but the scan is
        // then refused.
        if (std::optional<std::string> why = ValueTrouble(*option, scanned.value); why && !trouble)
            trouble = std::move(why);
        scan.options.push_back(std::move(scanned));
    }
    if (help)
        return Parsed<ScannedArgs>::HelpWanted();
    if (trouble)
        return Parsed<ScannedArgs>::Refused(std::move(*trouble));
    return scan;
}

std::optional<std::pair<int, int>> ParseTimeOfDay(std::string_view text)
{
    const size_t colon = text.find(':');
    // Takes one or two hour digits, then exactly two minute digits. "7:05" and "07:05" pass;
    // "7:5", ":05" and "123:00" fail.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() != colon + 3)
        return std::nullopt;
    const std::optional<std::int64_t> hour = DecimalNumber(text.substr(0, colon));
    const std::optional<std::int64_t> minute = DecimalNumber(text.substr(colon + 1));
    if (!hour || !minute || *hour > 23 || *minute > 59)
        return std::nullopt;
    return std::pair {static_cast<int>(*hour), static_cast<int>(*minute)};
}

std::optional<CalendarDay> ParseCalendarDay(std::string_view text)
{
    // Fixed positions: four year digits, then two for the month and two for the day, with dashes
    // at offsets 4 and 7.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const std::optional<std::int64_t> year = DecimalNumber(text.substr(0, 4));
    const std::optional<std::int64_t> month = DecimalNumber(text.substr(5, 2));
    const std::optional<std::int64_t> day = DecimalNumber(text.substr(8, 2));
    if (!year || !month || !day)
        return std::nullopt;
    const CalendarDay result {
        static_cast<int>(*year), static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
    // ok() checks the month range and that month's real length, leap years included. So 2023-02-29
    // fails, 2024-02-29 passes, and month 00 fails.
    const std::chrono::year_month_day ymd {std::chrono::year {result.year},
        std::chrono::month {result.month}, std::chrono::day {result.day}};
    if (!ymd.ok())
        return std::nullopt;
    return result;
}

} // namespace tallyra::cli

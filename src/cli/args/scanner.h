#pragma once

#include "cli/args/option_table.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tallyra::cli {

// A command line taken apart into `T`, or why it is refused (a sentence for the user), or
// a request for the command's help.
template <class T> class [[nodiscard]] Parsed
{
public:
    Parsed(T value)
        : m_state(std::move(value))
    { }
    static Parsed Refused(std::string why) { return Parsed(Refusal {std::move(why)}); }
    static Parsed HelpWanted() { return Parsed(HelpRequest {}); }
    // The refusal or help request of another kind of parse.
    template <class U> static Parsed Like(const Parsed<U> &other)
    {
        return other.WantsHelp() ? HelpWanted() : Refused(other.Why());
    }

    bool Ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return Ok(); }
    bool WantsHelp() const { return std::holds_alternative<HelpRequest>(m_state); }
    // Empty unless refused.
    const std::string &Why() const
    {
        static const std::string none;
        const Refusal *refusal = std::get_if<Refusal>(&m_state);
        return refusal ? refusal->why : none;
    }
    const T &operator*() const { return std::get<T>(m_state); }
    T &operator*() { return std::get<T>(m_state); }
    const T *operator->() const { return &std::get<T>(m_state); }
    T *operator->() { return &std::get<T>(m_state); }

private:
    struct Refusal
    {
        std::string why;
    };
    struct HelpRequest
    { };
    explicit Parsed(Refusal refusal)
        : m_state(std::move(refusal))
    { }
    explicit Parsed(HelpRequest help)
        : m_state(help)
    { }

    std::variant<T, Refusal, HelpRequest> m_state;
};

// One option as given: its rule, its value (empty for a flag) and the words it took.
struct ScannedOption
{
    const OptionRule *rule;
    std::string value;
    size_t firstWord;
    size_t wordCount;
};

// The words of a command line that its options and their values leave, and the options.
struct ScannedArgs
{
    std::vector<std::string> positionals;
    std::vector<ScannedOption> options; // in the order given

    bool Has(std::string_view name) const;
    // The value given last.
    std::optional<std::string> Value(std::string_view name) const;
    // A number option's value (never beyond its range), or `otherwise` when not given.
    std::int64_t Number(std::string_view name, std::int64_t otherwise) const;
};

// Takes `args` apart by `options` and `moreOptions`: an option takes its value as the next
// word or after "=" (--pages=5), "--" ends the options, --help or -h anywhere before it asks
// for the help. A word that starts with "-" and is no option, and a value that its option
// does not take, refuse the line with a sentence naming the option.
Parsed<ScannedArgs> ScanArguments(const std::vector<std::string> &args,
    std::span<const OptionRule> options, std::span<const OptionRule> moreOptions = {});

// "7:30" or "07:30" -> {7, 30}; nullopt for anything else or past 23:59.
std::optional<std::pair<int, int>> ParseTimeOfDay(std::string_view text);

// "2026-12-14" -> {2026, 12, 14}, a day of the calendar; nullopt otherwise.
struct CalendarDay
{
    int year;
    unsigned month;
    unsigned day;
};
std::optional<CalendarDay> ParseCalendarDay(std::string_view text);

} // namespace tallyra::cli

#include "schedule/unit_files.h"

#include "schedule/crontab_line.h"
#include "store/files.h"
#include "text/user_language.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;

namespace tallyra {

namespace {

constexpr std::string_view kFolderKey = "# Folder: ";
constexpr std::string_view kCheckKey = "# Check: ";
constexpr std::string_view kRunsKey = "# Runs: ";
constexpr std::string_view kAtKey = "# At: ";
constexpr std::string_view kDaysKey = "# Days: ";
constexpr std::string_view kCrontabKey = "# Crontab: ";

std::string Header(const Job &job)
{
    return "# "
        + Said("Written by tallyra-cli schedule add. Remove with: ",
            "由 tallyra-cli schedule add 写入。删除：") //
        + "tallyra-cli schedule remove " + job.name + "\n";
}

// FNV-1a: the same on every build and machine.
template <class Hash> std::string HexHash(std::string_view text, Hash basis, Hash prime)
{
    Hash hash = basis;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= prime;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%0*llx", static_cast<int>(2 * sizeof(Hash)),
        static_cast<unsigned long long>(hash));
    return out;
}

bool PlainWord(std::string_view word)
{
    return !word.empty() && std::ranges::all_of(word, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// "rank-taobao", "links": the check's words up to its first that is not a plain word.
std::string CheckKey(const Job &job)
{
    std::string key;
    for (const std::string &word : job.check) {
        if (!PlainWord(word))
            break;
        key += (key.empty() ? "" : "-") + word;
    }
    return key;
}

// A value after "=", where systemd would expand a %.
std::string UnitValue(std::string_view text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

// A folder as a path value: a trailing backslash or blank would join the next line or be
// dropped, so such a path ends with a slash, which names the same folder.
std::string UnitPath(const std::string &folder)
{
    const bool guarded = !folder.empty() && (folder.back() == '\\' || folder.back() == ' ');
    return UnitValue(folder) + (guarded ? "/" : "");
}

// What the units describe: the folder first, so the line never ends with its characters.
std::string Description(const Job &job)
{
    return UnitValue("Tallyra in " + job.folder + ": " + JoinShell(job.command));
}

} // namespace

std::string SystemdWord(std::string_view word)
{
    std::string out = "\"";
    for (char c : word) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '%':
            out += "%%";
            break;
        case '$':
            out += "$$";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

std::optional<fs::path> UnitDirectory()
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return fs::path(config) / "systemd" / "user";
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return fs::path(home) / ".config" / "systemd" / "user";
    return std::nullopt;
}

std::string UnitName(const Job &job)
{
    std::string identity = job.folder;
    for (const std::string &word : job.check)
        identity += '\0' + word;
    return "tallyra-" + CheckKey(job) + "-"
        + HexHash<std::uint64_t>(identity, 14695981039346656037ull, 1099511628211ull);
}

std::string EarlierUnitName(const Job &job)
{
    // The folder, and for links the shop address.
    std::string identity = job.folder;
    for (const std::string &word : job.check) {
        if (!PlainWord(word))
            identity += '\0' + word;
    }
    return "tallyra-" + CheckKey(job) + "-"
        + HexHash<std::uint32_t>(identity, 2166136261u, 16777619u);
}

std::string ServiceText(const Job &job)
{
    std::string text = Header(job);
    text += "[Unit]\nDescription="
        + Description(job)
        // The stop signal goes to `schedule run` alone, which passes it on and logs the end.
        + "\n\n[Service]\nType=oneshot\nKillMode=mixed\nWorkingDirectory=" + UnitPath(job.folder)
        + "\n";
    for (const auto &[name, value] : LocaleVariables())
        text += "Environment=" + SystemdWord(name + "=" + value) + "\n";
    text += "ExecStart=" + SystemdWord(job.program);
    for (const std::string &w : RunWords(job))
        text += " " + SystemdWord(w);
    return text + "\n";
}

std::string TimerText(const Job &job)
{
    // The comment lines are what `schedule list`, `remove` and `add` read back; a comment
    // line never goes on to the next one, whatever it ends with.
    // A daily timer has no Days line, as before weekly ones existed.
    const std::string days = job.Days();
    return Header(job) + std::string(kFolderKey) + job.folder + "\n" + std::string(kCheckKey)
        + JoinShell(job.check) + "\n" + std::string(kRunsKey) + "tallyra-cli "
        + JoinShell(job.command) + "\n" + std::string(kAtKey) + job.At() + "\n"
        + (days.empty() ? "" : std::string(kDaysKey) + days + "\n") + std::string(kCrontabKey)
        + CrontabLine(job) + "\n[Unit]\nDescription=" + Description(job)
        + UnitValue(days.empty() ? ", daily at " + job.At() : ", on " + days + " at " + job.At())
        + "\n\n[Timer]\nOnCalendar=" + (days.empty() ? "" : days + " ") + "*-*-* " + job.At()
        + ":00\nPersistent=true\nUnit=" + job.name
        + ".service\n\n[Install]\nWantedBy=timers.target\n";
}

std::optional<ScheduleEntry> ReadEntry(const fs::path &timer)
{
    const std::optional<Bytes> text = ReadWholeNativeFile(timer.string());
    if (!text)
        return std::nullopt;
    ScheduleEntry entry;
    entry.name = timer.stem().string();
    std::istringstream lines(*text);
    std::string line;
    bool ours = false;
    while (std::getline(lines, line)) {
        for (auto [key, field] : {std::pair {kFolderKey, &entry.folder}, {kCheckKey, &entry.check},
                 {kRunsKey, &entry.runs}, {kAtKey, &entry.at}, {kDaysKey, &entry.days},
                 {kCrontabKey, &entry.crontab}}) {
            if (line.starts_with(key)) {
                *field = line.substr(key.size());
                ours = true;
            }
        }
    }
    if (!ours)
        return std::nullopt;
    return entry;
}

bool SameSchedule(const ScheduleEntry &entry, const Job &job)
{
    // An earlier version's timer names no check; its name stood for folder and check.
    return entry.folder == job.folder
        && (entry.check.empty() || entry.check == JoinShell(job.check));
}

Result WriteUnitFile(const fs::path &path, const std::string &text)
{
    return WriteNativeFileAtomically(path.string(), text);
}

} // namespace tallyra

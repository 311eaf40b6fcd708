/*
 * Builds the systemd user timer and service unit files for a scheduled job, writes them
 * atomically, and reads a timer's comment header back into a ScheduleEntry. ServiceText and
 * TimerText both start with Header's removal hint. The timer also carries Folder, Runs, At and
 * Crontab comment lines that ReadEntry later matches by prefix, so the same four constants serve
 * both writing and reading. Values that systemd would expand go through SystemdWord in ExecStart=
 * and Environment= lines, and through UnitEscapePercent in Description= and WorkingDirectory=.
 */
#include "cli/schedule/unit_files.h"

#include "cli/cli_locale.h"
#include "cli/schedule/crontab_line.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tallyra::cli {

namespace {

// Starts both unit files as a '#' line, which systemd ignores; it ends with job.name, so the file
// itself tells how to remove the job.
std::string Header(const Job &job)
{
    return "# "
        + Said("Written by tallyra-cli schedule add. Remove with: ",
            "由 tallyra-cli schedule add 写入。删除：") //
        + "tallyra-cli schedule remove " + job.name + "\n";
}

// Prefixes that ReadEntry looks for; TimerText writes each at the start of its own line, so
// changing one here changes both sides together.
constexpr std::string_view kFolderKey = "# Folder: ";
constexpr std::string_view kRunsKey = "# Runs: ";
constexpr std::string_view kAtKey = "# At: ";
constexpr std::string_view kCrontabKey = "# Crontab: ";

} // namespace

// Always exactly eight lowercase hex digits, since %08x pads a 32-bit value; the nine-byte buffer
// holds them plus the terminator. The same text gives the same result on every run.
std::string Hex8(std::string_view text)
{
    std::uint32_t hash = 2166136261u; // FNV-1a: stable across builds and machines
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char out[9];
    std::snprintf(out, sizeof out, "%08x", hash);
    return out;
}

// Doubles each '%', which systemd's specifier expansion turns back into one; e.g. "50%" becomes
// "50%%". Nothing else is escaped, so it is meant for plain settings, not for quoted words.
std::string UnitEscapePercent(std::string_view s)
{
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

// The per-user unit folder: $XDG_CONFIG_HOME/systemd/user, else $HOME/.config/systemd/user. A
// variable that is unset or not an absolute path is skipped, and with neither usable it gives
// nullopt.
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

// Writes to a temporary sibling with mode 0644, syncs it, then renames it over `path`, so a reader
// sees either the old file or the whole new one. Short writes loop and EINTR retries. On any
// failure the temporary is removed and errno keeps the failing step's value for the caller's
// message.
bool WriteTextFile(const fs::path &path, const std::string &text)
{
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0644) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        if (ok)
            done += static_cast<size_t>(wrote);
    }
    ok = ok && ::fsync(fd) == 0;
    // close runs even after an earlier failure, so the descriptor is never leaked.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int why = errno;
        ::unlink(temporary.c_str());
        errno = why;
    }
    return ok;
}

// A file that cannot be opened reads as an empty string, which ReadEntry then rejects as not ours.
std::string ReadTextFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A oneshot service run in the job's folder with the locale variables carried over; its ExecStart
// is the job's program followed by RunWords, each word quoted by SystemdWord.
std::string ServiceText(const Job &job)
{
    std::string text = Header(job);
    text += "[Unit]\nDescription="
        + UnitEscapePercent("Tallyra " + JoinShell(job.command) + " in " + job.folder)
        // The stop signal goes to `schedule run` alone, which passes it on and logs the end.
        + "\n\n[Service]\nType=oneshot\nKillMode=mixed\nWorkingDirectory="
        + UnitEscapePercent(job.folder) + "\n";
    for (const auto &[name, value] : LocaleVariables())
        text += "Environment=" + SystemdWord(name + "=" + value) + "\n";
    text += "ExecStart=" + SystemdWord(job.program);
    for (const std::string &w : RunWords(job))
        text += " " + SystemdWord(w);
    return text + "\n";
}

// A daily timer at job.At(): e.g. hour 7 and minute 5 give OnCalendar=*-*-* 07:05:00.
// Persistent=true starts a missed run once the timer is active again. It triggers the service of
// the same name.
std::string TimerText(const Job &job)
{
    // The comment lines are what `schedule list` and `remove` read back.
    return Header(job) + std::string(kFolderKey) + job.folder + "\n" + std::string(kRunsKey)
        + "tallyra-cli " + JoinShell(job.command) + "\n" + std::string(kAtKey) + job.At() + "\n"
        + std::string(kCrontabKey) + CrontabLine(job) + "\n[Unit]\nDescription="
        + UnitEscapePercent(
            "Tallyra " + JoinShell(job.command) + " daily at " + job.At() + " in " + job.folder)
        + "\n\n[Timer]\nOnCalendar=*-*-* " + job.At() + ":00\nPersistent=true\nUnit=" + job.name
        + ".service\n\n[Install]\nWantedBy=timers.target\n";
}

// The entry name is the file name without its extension. A later line with the same key overwrites
// an earlier one. A file with none of the four keys gives nullopt.
std::optional<ScheduleEntry> ReadEntry(const fs::path &timer)
{
    ScheduleEntry entry;
    entry.name = timer.stem().string();
    std::istringstream lines(ReadTextFile(timer));
    std::string line;
    bool ours = false;
    while (std::getline(lines, line)) {
        for (auto [key, field] : {std::pair {kFolderKey, &entry.folder}, {kRunsKey, &entry.runs},
                 {kAtKey, &entry.at}, {kCrontabKey, &entry.crontab}}) {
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

// Backslash and quote are escaped for systemd's own word splitting; % and $ are doubled so that no
// specifier or variable is expanded. E.g. a$b becomes "a$$b".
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

} // namespace tallyra::cli

/*
 * Parses and runs `history rank`, `links` and `prune` with its own loop over the words rather than
 * an option table, then reads or prunes the history database of the current directory. The first
 * word that is not an option picks the subcommand, and one more word is allowed: the marketplace
 * for rank or the shop address for links. Every combination is checked before any file is touched.
 * A missing history file is then answered as an empty history; otherwise the database is opened
 * and the chosen read or prune runs, printed as a table, JSON or CSV.
 */
#include "cli/history_command.h"

#include "cli/cli_args.h"
#include "history/history_db.h"
#include "history/history_export.h"
#include "store/files.h"
#include "store/gbk.h"

#include <optional>

namespace tallyra::cli {

namespace {

constexpr const char *kHistoryUsage
    = "usage: tallyra-cli history rank [paipai|taobao] [--keyword K] [--since YYYY-MM-DD]\n"
      "                           [--until YYYY-MM-DD] [--json | --csv [--excel]]\n"
      "       tallyra-cli history links [SHOP_ADDRESS] [--since YYYY-MM-DD]\n"
      "                           [--until YYYY-MM-DD] [--json | --csv [--excel]]\n"
      "       tallyra-cli history prune --before YYYY-MM-DD\n";

constexpr const char *kHistoryHelp
    = "Reads the checks kept in 排名历史.db of the current directory: every ranking row\n"
      "checked by the window or by `tallyra-cli rank`, and every friend-link check.\n"
      "  rank         one line per check, oldest first: start and end time (UTC, ISO 8601),\n"
      "               marketplace, keyword, item address and code, sort, pages searched,\n"
      "               outcome (found, not found, failed, item code not taken), page and\n"
      "               position, the place counted from the first result where the page\n"
      "               size is known, the rank text as shown, and the front end\n"
      "  links        one line per linked shop and check, with its mark\n"
      "  prune        removes the checks from before the date (UTC) and says how many\n"
      "  --since D    from that day on (UTC); --until D: before that day\n"
      "  --json       one JSON object per line; --csv: CSV in UTF-8 with a header line\n"
      "  --excel      with --csv: starts with the byte-order mark spreadsheet programs\n"
      "               need to read UTF-8\n"
      "Exit status: 0 done, 1 the history could not be read or changed, 2 usage error.\n";

// The parsed command line. since, until and before hold the values ParseDate gives, which are
// passed on as the filters' millisecond bounds and as the prune limit.
struct Options
{
    std::string what;
    std::vector<std::string> positionals;
    std::optional<std::string> keyword;
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
    std::optional<std::int64_t> before;
    OutputFormat format = OutputFormat::Table;
    bool excel = false;
};

// Prints the message and the usage, and gives status 2.
int Usage(std::ostream &err, const std::string &message)
{
    err << "tallyra-cli: " << message << "\n" << kHistoryUsage;
    return kExitUsage;
}

} // namespace

int RunHistoryCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Help ends the run at the point where it is met. Words after it are not checked, but any
        // problem in the words before it has already been refused.
        if (a == "--help" || a == "-h") {
            out << kHistoryUsage << kHistoryHelp;
            return kExitOk;
        }
        // These four options consume the next word as their value. At the end of the list the
        // value is missing, and that is refused.
        const bool takesValue
            = a == "--keyword" || a == "--since" || a == "--until" || a == "--before";
        if (takesValue) {
            if (i + 1 >= args.size())
                return Usage(err, a + " takes a value");
            const std::string &value = args[++i];
            if (a == "--keyword") {
                o.keyword = value;
                continue;
            }
            // Every date option goes through ParseDate; when one is given twice, the later value
            // wins.
            const std::optional<std::int64_t> day = ParseDate(value);
            if (!day)
                return Usage(err, a + " takes a date YYYY-MM-DD, not '" + value + "'");
            (a == "--since" ? o.since : a == "--until" ? o.until : o.before) = day;
        } else if (a == "--json" || a == "--csv") {
            const OutputFormat f = a == "--json" ? OutputFormat::Json : OutputFormat::Csv;
            // Repeating the same format is allowed; --json with --csv, in either order, is
            // refused.
            if (o.format != OutputFormat::Table && o.format != f)
                return Usage(err, "--json and --csv exclude each other");
            o.format = f;
        } else if (a == "--excel") {
            o.excel = true;
        } else if (a.starts_with("--")) {
            return Usage(err, "unknown option " + a);
        } else if (o.what.empty()) {
            o.what = a;
        } else {
            o.positionals.push_back(a);
        }
    }
    if (o.what != "rank" && o.what != "links" && o.what != "prune")
        return Usage(err,
            o.what.empty() ? "history needs rank, links or prune"
                           : "unknown history command " + o.what);
    if (o.excel && o.format != OutputFormat::Csv)
        return Usage(err, "--excel goes with --csv");
    // rank and links take at most one positional, and prune takes none.
    if (o.positionals.size() > 1 || (o.what == "prune" && !o.positionals.empty()))
        return Usage(err, "too many arguments");
    if (o.what == "rank" && !o.positionals.empty() && o.positionals[0] != "paipai"
        && o.positionals[0] != "taobao")
        return Usage(err, "unknown marketplace " + o.positionals[0]);
    if (o.what == "prune" && !o.before)
        return Usage(err, "prune needs --before YYYY-MM-DD");
    if (o.what != "prune" && o.before)
        return Usage(err, "--before goes with prune");
    if (o.what != "rank" && o.keyword)
        return Usage(err, "--keyword goes with rank");

    const std::string path = HistoryFilePath();
    // Nothing recorded yet: an empty history, and no file made for it.
    if (!FileExists(CurrentDirectory() + "/" + Utf8ToGbk(kHistoryFileName))) {
        if (o.what == "prune")
            out << "removed 0 checks from before " << IsoTime(*o.before) << "\n";
        else if (o.format == OutputFormat::Csv)
            out << (o.what == "rank" ? RankChecksCsv({}, o.excel) : LinkChecksCsv({}, o.excel));
        return kExitOk;
    }
    std::string error;
    // Open fills error on failure. The same string also receives the reasons from Prune,
    // RankChecks and LinkChecks, which readFailed prints with the path.
    std::unique_ptr<HistoryDb> db = HistoryDb::Open(path, &error);
    if (!db) {
        err << "tallyra-cli: " << error << "\n";
        return kExitFailed;
    }
    // The file is there but will not give what was asked.
    const auto readFailed = [&] {
        err << "tallyra-cli: " << path << ": " << error << "\n";
        return kExitFailed;
    };
    if (o.what == "prune") {
        // Prune gives the number of checks removed, or no value on failure.
        const std::optional<std::int64_t> removed = db->Prune(*o.before, &error);
        if (!removed)
            return readFailed();
        out << "removed " << *removed << " checks from before " << IsoTime(*o.before) << "\n";
        return kExitOk;
    }
    if (o.what == "rank") {
        RankFilter filter;
        // Without a marketplace word the market is left empty. The keyword and dates are passed as
        // optionals and stay unset when not given.
        filter.market = o.positionals.empty() ? std::string() : o.positionals[0];
        filter.keyword = o.keyword;
        filter.sinceMs = o.since;
        filter.untilMs = o.until;
        const auto checks = db->RankChecks(filter, &error);
        if (!checks)
            return readFailed();
        out << (o.format == OutputFormat::Json  ? RankChecksJson(*checks)
                : o.format == OutputFormat::Csv ? RankChecksCsv(*checks, o.excel)
                                                : RankChecksTable(*checks));
        return kExitOk;
    }
    // Reached only for links, since prune and rank have already returned above.
    LinkFilter filter;
    filter.shopAddress = o.positionals.empty() ? std::string() : o.positionals[0];
    filter.sinceMs = o.since;
    filter.untilMs = o.until;
    const auto checks = db->LinkChecks(filter, &error);
    if (!checks)
        return readFailed();
    out << (o.format == OutputFormat::Json  ? LinkChecksJson(*checks)
            : o.format == OutputFormat::Csv ? LinkChecksCsv(*checks, o.excel)
                                            : LinkChecksTable(*checks));
    return kExitOk;
}

} // namespace tallyra::cli

#include "cli/commands/history_command.h"

#include "cli/cli_args.h"
#include "cli/cli_locale.h"
#include "cli/output/cli_output.h"
#include "history/history_db.h"
#include "history/history_export.h"
#include "ranking/outcome.h"
#include "store/files.h"
#include "text/gbk.h"

#include <optional>

namespace tallyra::cli {

namespace {

std::string HistoryUsage()
{
    return Said("usage: tallyra-cli history rank [paipai|taobao] [--keyword K]\n"
                "                           [--since YYYY-MM-DD] [--until YYYY-MM-DD]\n"
                "                           [--json | --csv [--excel]]\n"
                "       tallyra-cli history links [SHOP_ADDRESS] [--since YYYY-MM-DD]\n"
                "                           [--until YYYY-MM-DD] [--json | --csv [--excel]]\n"
                "       tallyra-cli history prune --before YYYY-MM-DD\n",
        "用法: tallyra-cli history rank [paipai|taobao] [--keyword 关键字]\n"
        "                          [--since YYYY-MM-DD] [--until YYYY-MM-DD]\n"
        "                          [--json | --csv [--excel]]\n"
        "      tallyra-cli history links [店铺地址] [--since YYYY-MM-DD]\n"
        "                          [--until YYYY-MM-DD] [--json | --csv [--excel]]\n"
        "      tallyra-cli history prune --before YYYY-MM-DD\n");
}

// The outcomes' words (names in Chinese) from their table, in lines under the help's
// descriptions, none longer than 79 columns.
std::string OutcomeLines(bool chinese)
{
    const std::string indent(15, ' ');
    std::string out;
    std::string line = indent;
    for (size_t i = 0; i < kRankOutcomeCount; ++i) {
        const bool last = i + 1 == kRankOutcomeCount;
        const std::string item = chinese ? kRankOutcomes[i].name + std::string(last ? "。" : "、")
                                         : kRankOutcomes[i].word + std::string(last ? "" : ",");
        const std::string gap = chinese || line == indent ? "" : " ";
        if (line != indent && DisplayWidth(line + gap + item) > 79) {
            out += line + "\n";
            line = indent;
        }
        line += (line == indent ? "" : gap) + item;
    }
    return out + line + "\n";
}

std::string HistoryHelp()
{
    return Said("Reads the checks kept in 排名历史.db of the current directory: every ranking row\n"
                "checked by the window or by `tallyra-cli rank`, and every friend-link check.\n"
                "  rank         one line per check, oldest first: start and end time (UTC,\n"
                "               ISO 8601), marketplace, keyword, item address and code, sort,\n"
                "               pages searched, outcome, page and position, the place counted\n"
                "               from the first result where the page size is known, the rank\n"
                "               text as shown, and the front end. The outcomes:\n"
            + OutcomeLines(false)
            + "  links        one line per linked shop and check, with its mark\n"
              "  prune        removes the checks from before the date (UTC) and says how many\n"
              "  --since D    from that day on (UTC); --until D: before that day\n"
              "  --json       one JSON object per line; --csv: CSV in UTF-8 with a header line\n"
              "  --excel      with --csv: starts with the byte-order mark spreadsheet programs\n"
              "               need to read UTF-8\n"
              "Exit status: 0 done, 1 the history could not be read or changed, 2 usage error.\n",
        "读取当前目录下 排名历史.db 中保存的检测记录：窗口或 `tallyra-cli rank` 检测过的\n"
        "每一个排名行，以及每一次友情链接检测。\n"
        "  rank         每次检测一行，从早到晚：开始和结束时间（UTC，ISO 8601）、市场、\n"
        "               关键字、宝贝地址和特征码、排序、搜索的页数、结果、页和位置、\n"
        "               已知每页数量时从第一个结果数起的名次、显示的排名文字，以及来自\n"
        "               窗口还是命令行。结果有：\n"
            + OutcomeLines(true)
            + "  links        每个链接的店铺每次检测一行，带其标记\n"
              "  prune        删除该日期（UTC）之前的检测记录，并说明删除了多少\n"
              "  --since 日期 从该日起（UTC）；--until 日期：该日之前\n"
              "  --json       每行一个 JSON 对象；--csv：带标题行的 UTF-8 CSV\n"
              "  --excel      与 --csv 同用：开头加上电子表格程序读取 UTF-8 所需的字节顺序标记\n"
              "退出状态：0 完成，1 无法读取或修改历史，2 用法错误。\n");
}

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

int Usage(std::ostream &err, const std::string &message)
{
    err << "tallyra-cli: " << message << "\n" << HistoryUsage();
    return kExitUsage;
}

} // namespace

int RunHistoryCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--help" || a == "-h") {
            out << HistoryUsage() << HistoryHelp();
            return kExitOk;
        }
        const bool takesValue
            = a == "--keyword" || a == "--since" || a == "--until" || a == "--before";
        if (takesValue) {
            if (i + 1 >= args.size())
                return Usage(err, a + Said(" takes a value", " 需要一个值"));
            const std::string &value = args[++i];
            if (a == "--keyword") {
                o.keyword = value;
                continue;
            }
            const std::optional<std::int64_t> day = ParseDate(value);
            if (!day)
                return Usage(err,
                    a
                        + Said(
                            " takes a date YYYY-MM-DD, not '", " 的值应为日期 YYYY-MM-DD，而不是 '")
                        + value + "'");
            (a == "--since" ? o.since : a == "--until" ? o.until : o.before) = day;
        } else if (a == "--json" || a == "--csv") {
            const OutputFormat f = a == "--json" ? OutputFormat::Json : OutputFormat::Csv;
            if (o.format != OutputFormat::Table && o.format != f)
                return Usage(err,
                    Said("--json and --csv exclude each other", "--json 和 --csv 不能同时使用"));
            o.format = f;
        } else if (a == "--excel") {
            o.excel = true;
        } else if (a.starts_with("--")) {
            return Usage(err, Said("unknown option ", "未知的选项 ") + a);
        } else if (o.what.empty()) {
            o.what = a;
        } else {
            o.positionals.push_back(a);
        }
    }
    if (o.what != "rank" && o.what != "links" && o.what != "prune")
        return Usage(err,
            o.what.empty()
                ? Said("history needs rank, links or prune", "history 需要 rank、links 或 prune")
                : Said("unknown history command ", "未知的 history 命令 ") + o.what);
    if (o.excel && o.format != OutputFormat::Csv)
        return Usage(err, Said("--excel goes with --csv", "--excel 只与 --csv 同用"));
    if (o.positionals.size() > 1 || (o.what == "prune" && !o.positionals.empty()))
        return Usage(err, Said("too many arguments", "参数太多"));
    if (o.what == "rank" && !o.positionals.empty() && o.positionals[0] != "paipai"
        && o.positionals[0] != "taobao")
        return Usage(err, Said("unknown marketplace ", "未知的市场 ") + o.positionals[0]);
    if (o.what == "prune" && !o.before)
        return Usage(
            err, Said("prune needs --before YYYY-MM-DD", "prune 需要 --before YYYY-MM-DD"));
    if (o.what != "prune" && o.before)
        return Usage(err, Said("--before goes with prune", "--before 只用于 prune"));
    if (o.what != "rank" && o.keyword)
        return Usage(err, Said("--keyword goes with rank", "--keyword 只用于 rank"));

    const std::string path = HistoryFilePath();
    // Nothing recorded yet: an empty history, and no file made for it.
    if (!FileExists(CurrentDirectory() + "/" + Utf8ToGbk(kHistoryFileName))) {
        if (o.what == "prune")
            out << Say("removed 0 checks from before ", "已删除 0 条检测记录，均早于 ")
                << IsoTime(*o.before) << "\n";
        else if (o.format == OutputFormat::Csv)
            out << (o.what == "rank" ? RankChecksCsv({}, o.excel) : LinkChecksCsv({}, o.excel));
        return kExitOk;
    }
    Expected<std::unique_ptr<HistoryDb>> opened = HistoryDb::Open(path);
    if (!opened) {
        err << "tallyra-cli: " << opened.Why() << "\n";
        return kExitFailed;
    }
    HistoryDb &db = **opened;
    // The file is there but will not give what was asked.
    const auto readFailed = [&](const std::string &why) {
        err << "tallyra-cli: " << path << ": " << why << "\n";
        return kExitFailed;
    };
    if (o.what == "prune") {
        const Expected<std::int64_t> removed = db.Prune(*o.before);
        if (!removed)
            return readFailed(removed.Why());
        out << Say("removed ", "已删除 ") << *removed
            << Say(" checks from before ", " 条检测记录，均早于 ") << IsoTime(*o.before) << "\n";
        return kExitOk;
    }
    if (o.what == "rank") {
        RankFilter filter;
        filter.market = o.positionals.empty() ? std::string() : o.positionals[0];
        filter.keyword = o.keyword;
        filter.sinceMs = o.since;
        filter.untilMs = o.until;
        const Expected<std::vector<RankCheck>> checks = db.RankChecks(filter);
        if (!checks)
            return readFailed(checks.Why());
        out << (o.format == OutputFormat::Json  ? RankChecksJson(*checks)
                : o.format == OutputFormat::Csv ? RankChecksCsv(*checks, o.excel)
                                                : RankChecksTable(*checks));
        return kExitOk;
    }
    LinkFilter filter;
    filter.shopAddress = o.positionals.empty() ? std::string() : o.positionals[0];
    filter.sinceMs = o.since;
    filter.untilMs = o.until;
    const Expected<std::vector<LinkCheck>> checks = db.LinkChecks(filter);
    if (!checks)
        return readFailed(checks.Why());
    out << (o.format == OutputFormat::Json  ? LinkChecksJson(*checks)
            : o.format == OutputFormat::Csv ? LinkChecksCsv(*checks, o.excel)
                                            : LinkChecksTable(*checks));
    return kExitOk;
}

} // namespace tallyra::cli

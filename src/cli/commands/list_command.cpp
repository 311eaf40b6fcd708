#include "cli/commands/list_command.h"

#include "cli/cli_args.h"
#include "cli/cli_locale.h"
#include "cli/output/cli_output.h"
#include "store/files.h"
#include "store/list_lock.h"
#include "store/text_formats.h"
#include "store/watch_list_changes.h"
#include "store/watch_list_file.h"
#include "text/gbk.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <iterator>
#include <optional>

namespace tallyra::cli {

namespace {

std::string ListUsage()
{
    return Said("usage: tallyra-cli list paipai|taobao [--json | --wide]\n"
                "       tallyra-cli list paipai|taobao add KEYWORD ADDRESS [--wait SECONDS]\n"
                "       tallyra-cli list paipai|taobao remove ID [--all] [--wait SECONDS]\n"
                "       tallyra-cli list paipai|taobao import FILE [--wait SECONDS]\n"
                "       tallyra-cli list paipai|taobao export\n",
        "用法: tallyra-cli list paipai|taobao [--json | --wide]\n"
        "      tallyra-cli list paipai|taobao add 关键字 网址 [--wait 秒数]\n"
        "      tallyra-cli list paipai|taobao remove ID [--all] [--wait 秒数]\n"
        "      tallyra-cli list paipai|taobao import 文件 [--wait 秒数]\n"
        "      tallyra-cli list paipai|taobao export\n");
}

std::string ListHelp()
{
    return Said(
        "Shows and edits the watch list of a marketplace, 拍拍排名.txt (paipai) or\n"
        "淘宝排名.txt (taobao) in the current directory, as the window's list does.\n"
        "  (nothing)    prints the rows: id, keyword, address and the last three ranks;\n"
        "               --json prints {\"market\":..,\"rows\":[{\"id\",\"keyword\",\"address\",\n"
        "               \"rank\",\"lastRank\",\"rankBefore\"}, ...]}; the table fits 80\n"
        "               columns (long addresses shortened in the middle) unless --wide\n"
        "  add          appends a row as the window's add button does; its id is the\n"
        "               number of rows the list had before it\n"
        "  remove ID    removes the row with that id; ids repeat once rows were deleted,\n"
        "               so when several rows have it, --all removes them all\n"
        "  import FILE  adds one row per line of FILE (- reads standard input): UTF-8,\n"
        "               keyword,address with CSV quoting (a field in double quotes may\n"
        "               hold commas; a quote inside it is doubled). A first line naming\n"
        "               the columns (keyword,address) is left out. Lines that cannot be\n"
        "               added are listed on standard error with the reason; the others\n"
        "               are added.\n"
        "  export       writes the rows as keyword,address lines in that format\n"
        "  --wait SECONDS  when a ranking run (of the window or of `tallyra-cli rank`)\n"
        "               holds the list, wait up to SECONDS for it; without it the command\n"
        "               gives up at once with exit status 4\n"
        "Keywords and addresses are given in UTF-8 and stored in GBK. A keyword or\n"
        "address is refused when it is empty, holds a line break, a zero byte or the\n"
        "list's cell separator ≤≌≥, or a character GBK cannot store.\n"
        "Exit status: 0 done, 1 the list or FILE could not be read or written (the list\n"
        "keeps its old content), or no row has the id, 2 usage error or a refused keyword\n"
        "or address, 3 some lines of FILE were skipped (the others were added), 4 list\n"
        "busy (a ranking run held the list; the file is untouched).\n",
        "显示和修改某个市场的监控列表，即当前目录下的 拍拍排名.txt（paipai）或\n"
        "淘宝排名.txt（taobao），与窗口中的列表相同。\n"
        "  （不带命令） 列出各行：id、关键字、网址和最近三次排名；--json 输出\n"
        "               {\"market\":..,\"rows\":[{\"id\",\"keyword\",\"address\",\"rank\",\n"
        "               \"lastRank\",\"rankBefore\"}, ...]}；表格不超过 80 列（过长的\n"
        "               网址在中间省略），加 --wide 则完整显示\n"
        "  add          像窗口的“添加”按钮一样在末尾加一行；它的 id 是加入前列表的行数\n"
        "  remove ID    删除该 id 的行；删过行之后 id 会重复，有几行同一 id 时，\n"
        "               用 --all 全部删除\n"
        "  import 文件  文件的每一行加为一行（- 表示标准输入）：UTF-8 编码，\n"
        "               关键字,网址，按 CSV 规则加引号（双引号中的字段可以含逗号，\n"
        "               其中的引号写两次）。第一行若是列名（keyword,address 或\n"
        "               关键字,网址）则跳过。不能加入的行连同原因列在标准错误上，\n"
        "               其余的行照常加入。\n"
        "  export       按上述格式输出各行的 关键字,网址\n"
        "  --wait 秒数  列表正被排名检测（窗口的或 `tallyra-cli rank` 的）占用时，\n"
        "               最多等待这么多秒；不加此项则立即放弃，退出状态为 4\n"
        "关键字和网址以 UTF-8 给出，以 GBK 保存。关键字或网址为空、含有换行符、零字节、\n"
        "列表的分隔符 ≤≌≥ 或 GBK 无法保存的字符时，不予加入。\n"
        "退出状态：0 完成；1 列表或文件无法读取或写入（列表保持原内容），或没有该 id\n"
        "的行；2 用法错误，或关键字、网址不予加入；3 文件中有行被跳过（其余的行已加入）；\n"
        "4 列表正忙（排名检测占用着列表，文件未被改动）。\n");
}

constexpr int kLongestWait = 86400;

struct ListOptions
{
    CliMarket market = CliMarket::Paipai;
    std::string action; // empty: print the rows
    std::vector<std::string> operands;
    bool json = false;
    bool wide = false;
    bool all = false;
    int waitSeconds = 0;
};

int Usage(std::ostream &err, const std::string &message)
{
    err << "tallyra-cli: " << message << "\n" << ListUsage();
    return kExitUsage;
}

// Takes the arguments apart; the exit status when they are no command to run.
std::optional<int> ParseList(
    const std::vector<std::string> &args, ListOptions &o, std::ostream &out, std::ostream &err)
{
    std::vector<std::string> positionals;
    bool optionsEnd = false;
    std::optional<std::string> wait;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (optionsEnd || a.size() < 2 || a[0] != '-') {
            positionals.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--help" || a == "-h") {
            out << ListUsage() << ListHelp();
            return kExitOk;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--wide") {
            o.wide = true;
        } else if (a == "--all") {
            o.all = true;
        } else if (a == "--wait" || a.starts_with("--wait=")) {
            if (a.size() > 6)
                wait = a.substr(7);
            else if (i + 1 < args.size())
                wait = args[++i];
            else
                return Usage(err, Said("--wait needs a value", "--wait 需要一个值"));
        } else {
            return Usage(err, Said("unknown option ", "未知的选项 ") + a);
        }
    }
    if (positionals.empty())
        return Usage(err,
            Said("list takes a marketplace, paipai or taobao", "list 需要市场：paipai 或 taobao"));
    if (positionals[0] != "paipai" && positionals[0] != "taobao")
        return Usage(err, Said("unknown marketplace ", "未知的市场 ") + positionals[0]);
    o.market = positionals[0] == "paipai" ? CliMarket::Paipai : CliMarket::Taobao;
    if (positionals.size() > 1)
        o.action = positionals[1];
    o.operands.assign(positionals.begin() + std::min<std::ptrdiff_t>(2, std::ssize(positionals)),
        positionals.end());

    struct Shape
    {
        const char *action;
        size_t operands;
        const char *english;
        const char *chinese;
    };
    static constexpr Shape shapes[] = {
        {"", 0, "too many arguments", "参数太多"},
        {"add", 2, "add takes a keyword and an address", "add 需要关键字和网址两项"},
        {"remove", 1, "remove takes one id", "remove 需要一个 id"},
        {"import", 1, "import takes one file", "import 需要一个文件"},
        {"export", 0, "export takes no arguments", "export 不带参数"},
    };
    const auto *shape
        = std::ranges::find_if(shapes, [&o](const Shape &s) { return o.action == s.action; });
    if (shape == std::end(shapes))
        return Usage(err, Said("unknown list command ", "未知的 list 命令 ") + o.action);
    if (o.operands.size() != shape->operands)
        return Usage(err, Said(shape->english, shape->chinese));
    if (o.json && !o.action.empty())
        return Usage(err, Said("--json goes with printing the rows", "--json 只用于列出各行"));
    if (o.wide && (o.json || !o.action.empty()))
        return Usage(
            err, Said("--wide goes with printing the table", "--wide 只用于以表格列出各行"));
    if (o.all && o.action != "remove")
        return Usage(err, Said("--all goes with remove", "--all 只用于 remove"));
    const bool edits = o.action == "add" || o.action == "remove" || o.action == "import";
    if (wait && !edits)
        return Usage(err,
            Said("--wait goes with add, remove and import", "--wait 只用于 add、remove 和 import"));
    if (wait) {
        const bool valid = !wait->empty() && wait->size() <= 5
            && std::ranges::all_of(*wait, [](char c) { return c >= '0' && c <= '9'; })
            && std::stoi(*wait) <= kLongestWait;
        if (!valid)
            return Usage(err,
                Said("--wait takes a number of seconds from 0 to ", "--wait 的值应为 0 到 ")
                    + std::to_string(kLongestWait) + Said(", not '", " 之间的秒数，而不是 '")
                    + *wait + "'");
        o.waitSeconds = std::stoi(*wait);
    }
    return std::nullopt;
}

// The code point at `i` of valid UTF-8, as its bytes; moves past it.
std::string NextCharacter(const std::string &utf8, size_t &i)
{
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::string c = utf8.substr(i, length);
    i += length;
    return c;
}

// Why a keyword or address given in UTF-8 cannot go into the list as a cell; empty when it can.
std::string CellTrouble(const std::string &utf8)
{
    if (utf8.empty())
        return Said("is empty", "为空");
    if (!IsUtf8(utf8))
        return Said("is not UTF-8 text", "不是 UTF-8 文本");
    if (utf8.find('\0') != std::string::npos)
        return Said("holds a zero byte", "含有零字节");
    if (utf8.find_first_of("\r\n") != std::string::npos)
        return Said("holds a line break", "含有换行符");
    const Text gbk = Utf8ToGbk(utf8);
    if (GbkToUtf8(gbk) != utf8) {
        for (size_t i = 0; i < utf8.size();) {
            const std::string c = NextCharacter(utf8, i);
            if (GbkToUtf8(Utf8ToGbk(c)) != c)
                return Said("holds a character GBK cannot store: ", "含有 GBK 无法保存的字符：")
                    + c;
        }
    }
    // The file would read it as two cells.
    if (SplitWatchText(gbk, kWatchListSeparator).size() > 1)
        return Said("holds ≤≌≥, the separator of the list's cells", "含有列表的分隔符 ≤≌≥");
    return {};
}

// Why a keyword and address cannot be a row; empty when they can.
std::string RowTrouble(const std::string &keyword, const std::string &address)
{
    if (const std::string why = CellTrouble(keyword); !why.empty())
        return Said("keyword ", "关键字") + why;
    if (const std::string why = CellTrouble(address); !why.empty())
        return Said("address ", "网址") + why;
    return {};
}

Text ListFileName(CliMarket market)
{
    return CurrentDirectory() + "/" + Utf8ToGbk(WatchListFileName(market));
}

// The rows as the file holds them; nullopt, said on `err`, when it exists but cannot be read.
std::optional<std::vector<WatchRow>> ReadRows(const Text &fileName, std::ostream &err)
{
    const std::optional<Bytes> bytes = ReadWholeFile(fileName);
    if (!bytes && FileExists(fileName)) {
        err << "tallyra-cli: " << Say("cannot read ", "无法读取 ") << NativePath(fileName) << "\n";
        return std::nullopt;
    }
    return bytes ? ParseWatchList(*bytes) : std::vector<WatchRow>();
}

// Edits go in only while no ranking run holds the list, so that its results and the edit
// never cross. The exit status when it stays busy.
std::optional<int> TakeRunLock(
    ListLock &lock, const Text &fileName, int waitSeconds, std::ostream &err)
{
    if (lock.Take(fileName, ListLock::Part::Run, std::chrono::seconds(waitSeconds))
        != ListLock::Result::Busy)
        return std::nullopt;
    err << "tallyra-cli: " << Say("list busy: a ranking run holds ", "列表正忙：排名检测正在使用 ")
        << NativePath(fileName) << Say("; it is left untouched\n", "，文件未被改动\n");
    return kExitBusy;
}

// Writes the changes into the list as it is now; the rows written, or nullopt when the file
// was left alone (said on `err`).
std::optional<std::vector<WatchRow>> Save(
    const Text &fileName, const WatchListChanges &changes, std::ostream &err)
{
    WatchListSaveOutcome outcome = TrySaveWatchListChanges(fileName, changes);
    if (outcome.trouble != WatchListTrouble::None) {
        err << "tallyra-cli: " << NativePath(fileName) << TroubleText(outcome.trouble)
            << Say("; it is never rewritten, so nothing was changed\n",
                   "；为了不丢失其中的行，不会改写这个文件，什么也没有改\n");
        return std::nullopt;
    }
    if (!outcome.result) {
        err << "tallyra-cli: " << Say("cannot write ", "无法写入 ") << NativePath(fileName) << ": "
            << outcome.result.Why() << Say("; it keeps its old content\n", "；文件保持原内容\n");
        return std::nullopt;
    }
    return std::move(outcome.saved.rows);
}

int PrintRows(const ListOptions &o, std::ostream &out, std::ostream &err)
{
    const std::optional<std::vector<WatchRow>> rows = ReadRows(ListFileName(o.market), err);
    if (!rows)
        return kExitFailed;
    if (!o.json) {
        RankReport report;
        report.rows = *rows;
        out << FormatRankTable(report, o.wide ? kWholeTable : kTableColumns);
        return kExitOk;
    }
    static const char *const keys[]
        = {"id", "keyword", "address", "rank", "lastRank", "rankBefore"};
    out << "{\"market\":" << JsonString(MarketName(o.market)) << ",\"rows\":[";
    for (size_t r = 0; r < rows->size(); ++r) {
        const WatchRow &row = (*rows)[r];
        out << (r == 0 ? "\n{" : ",\n{");
        for (size_t c = 0; c < std::size(keys); ++c)
            out << (c == 0 ? "\"" : ",\"") << keys[c]
                << "\":" << JsonString(GbkToUtf8(c < row.size() ? row[c] : Text()));
        out << "}";
    }
    out << "]}\n";
    return kExitOk;
}

int Export(const ListOptions &o, std::ostream &out, std::ostream &err)
{
    const std::optional<std::vector<WatchRow>> rows = ReadRows(ListFileName(o.market), err);
    if (!rows)
        return kExitFailed;
    for (const WatchRow &row : *rows)
        out << CsvField(GbkToUtf8(row[ColumnKeyword])) << ","
            << CsvField(GbkToUtf8(row[ColumnAddress])) << "\r\n";
    return kExitOk;
}

int Add(const ListOptions &o, std::ostream &out, std::ostream &err)
{
    const std::string &keyword = o.operands[0];
    const std::string &address = o.operands[1];
    if (const std::string why = RowTrouble(keyword, address); !why.empty()) {
        err << "tallyra-cli: " << why << "\n";
        return kExitUsage;
    }
    const Text fileName = ListFileName(o.market);
    ListLock lock;
    if (const std::optional<int> busy = TakeRunLock(lock, fileName, o.waitSeconds, err))
        return *busy;
    WatchListChanges changes;
    changes.AddedWithNewId(Utf8ToGbk(keyword), Utf8ToGbk(address));
    const std::optional<std::vector<WatchRow>> saved = Save(fileName, changes, err);
    if (!saved)
        return kExitFailed;
    out << Say("added row ", "已加入一行，id 为 ") << GbkToUtf8(saved->back()[ColumnId]) << "\n";
    return kExitOk;
}

int Remove(const ListOptions &o, std::ostream &out, std::ostream &err)
{
    const Text fileName = ListFileName(o.market);
    ListLock lock;
    if (const std::optional<int> busy = TakeRunLock(lock, fileName, o.waitSeconds, err))
        return *busy;
    const std::optional<std::vector<WatchRow>> rows = ReadRows(fileName, err);
    if (!rows)
        return kExitFailed;
    const Text id = Utf8ToGbk(o.operands[0]);
    const std::vector<WatchRowRef> refs = RefsOfRows(*rows);
    std::vector<WatchRowRef> doomed;
    std::ranges::copy_if(
        refs, std::back_inserter(doomed), [&id](const WatchRowRef &ref) { return ref.id == id; });
    if (doomed.empty()) {
        err << "tallyra-cli: " << Say("no row has the id ", "没有 id 为 ") << o.operands[0]
            << Say("\n", " 的行\n");
        return kExitFailed;
    }
    if (doomed.size() > 1 && !o.all) {
        err << "tallyra-cli: " << doomed.size() << Say(" rows have the id ", " 行的 id 都是 ")
            << o.operands[0]
            << Say("; --all removes them all, nothing was removed:\n",
                   "；用 --all 可全部删除，现在什么也没有删：\n");
        for (const WatchRowRef &ref : doomed)
            err << "  " << OneLine(GbkToUtf8(ref.keyword)) << "  "
                << OneLine(GbkToUtf8(ref.address)) << "\n";
        return kExitFailed;
    }
    WatchListChanges changes;
    changes.Removed(doomed);
    if (!Save(fileName, changes, err))
        return kExitFailed;
    out << Say("removed ", "已删除 ") << doomed.size() << Say(" row(s)\n", " 行\n");
    return kExitOk;
}

bool IsHeader(const std::vector<std::string> &fields)
{
    auto lower = [](std::string s) {
        std::ranges::transform(s, s.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return s;
    };
    static const std::vector<std::string> keywords {"keyword", "关键字", "关键词"};
    static const std::vector<std::string> addresses {"address", "网址", "地址", "宝贝地址"};
    return fields.size() == 2 && std::ranges::find(keywords, lower(fields[0])) != keywords.end()
        && std::ranges::find(addresses, lower(fields[1])) != addresses.end();
}

// Why a record of the import file is no row; empty when it is one.
std::string RecordTrouble(const CsvRecord &record)
{
    if (record.fault == CsvRecord::Fault::UnclosedQuote)
        return Said("a quote is never closed (the rest of the file was read as this line)",
            "引号没有闭合（文件的其余部分都被读作这一行）");
    if (record.fault == CsvRecord::Fault::StrayQuote)
        return Said("a quote out of place (a quoted field starts and ends with its quote)",
            "引号位置不对（加引号的字段须以引号开始和结束）");
    if (record.fields.size() != 2)
        return std::to_string(record.fields.size())
            + Said(" field(s) instead of two (keyword,address)", " 个字段，应为关键字和网址两个");
    return RowTrouble(record.fields[0], record.fields[1]);
}

int Import(const ListOptions &o, std::ostream &out, std::ostream &err)
{
    const std::string &path = o.operands[0];
    std::optional<Bytes> text;
    if (path == "-")
        text = Bytes(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    else
        text = ReadWholeNativeFile(path);
    if (!text || (path == "-" && std::cin.bad())) {
        err << "tallyra-cli: " << Say("cannot read ", "无法读取 ") << path << "\n";
        return kExitFailed;
    }
    // Spreadsheet programs start UTF-8 with a byte-order mark.
    if (text->starts_with("\xEF\xBB\xBF"))
        text->erase(0, 3);

    WatchListChanges changes;
    int added = 0;
    int skipped = 0;
    const std::vector<CsvRecord> records = ParseCsv(*text);
    for (const CsvRecord &record : records) {
        const bool blank = record.fields.size() == 1 && record.fields[0].empty()
            && record.fault == CsvRecord::Fault::None;
        if (blank || (&record == &records.front() && IsHeader(record.fields)))
            continue;
        if (const std::string why = RecordTrouble(record); !why.empty()) {
            err << path << ":" << record.line << ": " << why << "\n";
            ++skipped;
            continue;
        }
        changes.AddedWithNewId(Utf8ToGbk(record.fields[0]), Utf8ToGbk(record.fields[1]));
        ++added;
    }
    if (added > 0) {
        const Text fileName = ListFileName(o.market);
        ListLock lock;
        if (const std::optional<int> busy = TakeRunLock(lock, fileName, o.waitSeconds, err))
            return *busy;
        if (!Save(fileName, changes, err))
            return kExitFailed;
    }
    out << Say("added ", "已加入 ") << added << Say(" row(s), skipped ", " 行，跳过 ") << skipped
        << Say(" line(s)\n", " 行\n");
    // As for a ranking run, 3 says that part of the work was not done.
    return skipped > 0 ? kExitUnchecked : kExitOk;
}

} // namespace

int RunListCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    ListOptions o;
    if (const std::optional<int> status = ParseList(args, o, out, err))
        return *status;
    if (o.action.empty())
        return PrintRows(o, out, err);
    if (o.action == "add")
        return Add(o, out, err);
    if (o.action == "remove")
        return Remove(o, out, err);
    if (o.action == "import")
        return Import(o, out, err);
    return Export(o, out, err);
}

} // namespace tallyra::cli

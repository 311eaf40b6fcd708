/*
 * Carries out the list command on a marketplace's watch list in the current directory: printing
 * the rows as a table or as JSON, exporting them as CSV, and adding, removing or importing rows.
 * Reads go through ReadRows, which treats a missing file as an empty list. Edits first take the
 * run lock through TakeRunLock, so they either wait for a ranking run or give up on it. They then
 * build a WatchListDocument and write it through Save. Values arrive in UTF-8 and are stored in
 * GBK. CellTrouble, RowTrouble and ItemTrouble reject, before any lock is taken, values the file
 * could not hold or that a ranking search could never find.
 */
#include "cli/commands/list_command.h"

#include "cli/cli_locale.h"
#include "cli/exit_status.h"
#include "cli/output/cli_output.h"
#include "config/config.h"
#include "ranking/markets.h"
#include "store/files.h"
#include "store/list_lock.h"
#include "store/text_formats.h"
#include "store/watch_list_document.h"
#include "store/watch_list_file.h"
#include "text/gbk.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <iterator>
#include <optional>

namespace tallyra::cli {

namespace {

// The code point at `i` of valid UTF-8, as its bytes; moves past it.
std::string NextCharacter(const std::string &utf8, size_t &i)
{
    // This relies on the input already passing IsUtf8, so the lead byte alone gives the length.
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // Below 0x80 is one byte, 0xF0 and up four, 0xE0 and up three, and anything else two. For
    // example, a lead byte of 0xE4 gives 3.
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::string c = utf8.substr(i, length);
    i += length;
    return c;
}

// Why a keyword or address given in UTF-8 cannot go into the list as a cell; empty when it can.
std::string CellTrouble(const std::string &utf8)
{
    // Checks run in this order and the first failure is the one reported; the UTF-8 check comes
    // before any per-character walk that depends on it.
    if (utf8.empty())
        return Said("is empty", "为空");
    if (!IsUtf8(utf8))
        return Said("is not UTF-8 text", "不是 UTF-8 文本");
    if (utf8.find('\0') != std::string::npos)
        return Said("holds a zero byte", "含有零字节");
    if (utf8.find_first_of("\r\n") != std::string::npos)
        return Said("holds a line break", "含有换行符");
    const Text gbk = Utf8ToGbk(utf8);
    // A lossless round trip means every character fits GBK. Only when it fails is the text walked
    // one character at a time, to name the first character that does not fit.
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
    // The keyword is checked first, so when both are bad only the keyword's reason is reported.
    if (const std::string why = CellTrouble(keyword); !why.empty())
        return Said("keyword ", "关键字") + why;
    if (const std::string why = CellTrouble(address); !why.empty())
        return Said("address ", "网址") + why;
    return {};
}

// Why an address identifies no item on that marketplace's list, with the form it expects;
// empty when it does. A row without an item code would be searched for nothing.
std::string ItemTrouble(const Config &config, CliMarket market, const std::string &address)
{
    // Any market other than Taobao is treated as Paipai here, both for taking the item code and in
    // the message.
    const bool taobao = market == CliMarket::Taobao;
    if (ItemCodeTakes(config, taobao, Utf8ToGbk(address)))
        return {};
    return Said("the item code cannot be taken from the address ", "网址取不到宝贝特征码：")
        + address + Said("; a ", "；") + (taobao ? Said("Taobao", "淘宝") : Said("Paipai", "拍拍"))
        + Said(" item address looks like ", "的宝贝网址应像 ") + ItemAddressFormOf(taobao);
}

Text ListFileName(CliMarket market)
{
    // The path is built relative to the current directory, in GBK, as the rest of the file layer
    // expects.
    return CurrentDirectory() + "/" + Utf8ToGbk(WatchListFileName(market));
}

// The rows as the file holds them; nullopt, said on `err`, when it exists but cannot be read.
std::optional<std::vector<WatchRow>> ReadRows(const Text &fileName, std::ostream &err)
{
    const std::optional<Bytes> bytes = ReadWholeFile(fileName);
    // A missing file reads as an empty list. Only a file that exists but cannot be read stops the
    // command.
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
    // The wait comes from --wait, zero by default. The returned lock object holds the lock until
    // the caller returns.
    switch (lock.Take(fileName, ListLock::Part::Run, std::chrono::seconds(waitSeconds))) {
    case ListLock::State::Held:
        return std::nullopt;
    case ListLock::State::Busy:
        err << "tallyra-cli: "
            << Say("list busy: a ranking run holds ", "列表正忙：排名检测正在使用 ")
            << NativePath(fileName) << Say("; it is left untouched\n", "，文件未被改动\n");
        return kExitBusy;
    // Falls through to the generic lock failure below, which ends the command with kExitFailed
    // rather than kExitBusy.
    case ListLock::State::Unavailable:
        break;
    }
    err << "tallyra-cli: " << Say("cannot lock ", "无法锁定 ") << NativePath(fileName) << ": "
        << lock.Trouble() << Say("; it is left untouched\n", "，文件未被改动\n");
    return kExitFailed;
}

// Writes the document's changes into the list as it is now; the document then shows the
// rows written. False when the file was left alone (said on `err`).
bool Save(const Text &fileName, WatchListDocument &doc, int waitSeconds, std::ostream &err)
{
    // Another save takes milliseconds; one held up longer than the wait fails this one.
    const auto lockWait = std::max<std::chrono::milliseconds>(
        std::chrono::seconds(waitSeconds), std::chrono::seconds(2));
    // No ranking run goes on here, so no row waits for its results.
    WatchListSaveDone done = RunWatchListSave(fileName, doc.TakeSave(Text()), lockWait);
    const WatchListSaveOutcome &outcome = done.outcome;
    // Trouble in the existing file stops the save before anything is written, so no rows in it are
    // lost.
    if (outcome.trouble != WatchListTrouble::None) {
        err << "tallyra-cli: " << NativePath(fileName) << TroubleText(outcome.trouble)
            << Say("; it is never rewritten, so nothing was changed\n",
                   "；为了不丢失其中的行，不会改写这个文件，什么也没有改\n");
        return false;
    }
    if (!outcome.result) {
        err << "tallyra-cli: " << Say("cannot write ", "无法写入 ") << NativePath(fileName) << ": "
            << outcome.result.Why() << Say("; it keeps its old content\n", "；文件保持原内容\n");
        return false;
    }
    // After this, Cell and RowCount show the file as written, which Add relies on to read the new
    // row's id from the last row.
    if (std::optional<std::vector<KeyedRow>> show = doc.TakeIn(std::move(done)))
        doc.ReplaceRows(std::move(*show));
    return true;
}

int PrintRows(const ListOptions &o, std::ostream &out, std::ostream &err)
{
    const std::optional<std::vector<WatchRow>> rows = ReadRows(ListFileName(o.market), err);
    if (!rows)
        return kExitFailed;
    if (!o.json) {
        RankReport report;
        report.rows = *rows;
        // Without --wide, the table is limited to its standard columns so that it fits 80 columns.
        out << FormatRankTable(report, o.wide ? kWholeTable : kTableColumns);
        return kExitOk;
    }
    // The keys are in column order, so the key at index c names row cell c. A row shorter than six
    // cells prints empty strings for the missing keys.
    static const char *const keys[]
        = {"id", "keyword", "address", "rank", "lastRank", "rankBefore"};
    out << "{\"market\":" << JsonString(MarketName(o.market)) << ",\"rows\":[";
    for (size_t r = 0; r < rows->size(); ++r) {
        const WatchRow &row = (*rows)[r];
        // Objects are separated by a comma and a newline, one row per line, and an empty list
        // prints "rows":[].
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
    // Each line ends in CRLF, with fields quoted by CsvField, the same format that import accepts.
    for (const WatchRow &row : *rows)
        out << CsvField(GbkToUtf8(row[ColumnKeyword])) << ","
            << CsvField(GbkToUtf8(row[ColumnAddress])) << "\r\n";
    return kExitOk;
}

int Add(const ListOptions &o, const Config &config, std::ostream &out, std::ostream &err)
{
    const std::string &keyword = o.operands[0];
    const std::string &address = o.operands[1];
    // All checks happen before the lock is taken, so a refused value never waits on a ranking run.
    std::string why = RowTrouble(keyword, address);
    if (why.empty())
        why = ItemTrouble(config, o.market, address);
    if (!why.empty()) {
        err << "tallyra-cli: " << why << "\n";
        return kExitUsage;
    }
    const Text fileName = ListFileName(o.market);
    ListLock lock;
    if (const std::optional<int> busy = TakeRunLock(lock, fileName, o.waitSeconds, err))
        return *busy;
    WatchListDocument doc;
    // The document starts empty; Save merges its one added row into the list as it is on disk.
    doc.AddWithNewId(Utf8ToGbk(keyword), Utf8ToGbk(address));
    if (!Save(fileName, doc, o.waitSeconds, err))
        return kExitFailed;
    out << Say("added row ", "已加入一行，id 为 ")
        << GbkToUtf8(doc.Cell(doc.RowCount() - 1, ColumnId)) << "\n";
    return kExitOk;
}

int Remove(const ListOptions &o, std::ostream &out, std::ostream &err)
{
    const Text fileName = ListFileName(o.market);
    ListLock lock;
    // The lock is taken before the rows are read, so the rows matched are the ones Save writes
    // against.
    if (const std::optional<int> busy = TakeRunLock(lock, fileName, o.waitSeconds, err))
        return *busy;
    const std::optional<std::vector<WatchRow>> rows = ReadRows(fileName, err);
    if (!rows)
        return kExitFailed;
    WatchListDocument doc;
    doc.AppendRows(*rows);
    // The id is matched as exact GBK text, so "01" does not match a row whose id is "1".
    const Text id = Utf8ToGbk(o.operands[0]);
    std::vector<size_t> doomed;
    for (size_t row = 0; row < doc.RowCount(); ++row) {
        if (doc.Cell(row, ColumnId) == id)
            doomed.push_back(row);
    }
    if (doomed.empty()) {
        err << "tallyra-cli: " << Say("no row has the id ", "没有 id 为 ") << o.operands[0]
            << Say("\n", " 的行\n");
        return kExitFailed;
    }
    // Several matching rows without --all print each match on `err` and remove nothing.
    if (doomed.size() > 1 && !o.all) {
        err << "tallyra-cli: " << doomed.size() << Say(" rows have the id ", " 行的 id 都是 ")
            << o.operands[0]
            << Say("; --all removes them all, nothing was removed:\n",
                   "；用 --all 可全部删除，现在什么也没有删：\n");
        for (const size_t row : doomed)
            err << "  " << OneLine(GbkToUtf8(doc.Cell(row, ColumnKeyword))) << "  "
                << OneLine(GbkToUtf8(doc.Cell(row, ColumnAddress))) << "\n";
        return kExitFailed;
    }
    // The indexes were collected in ascending row order.
    doc.RemoveRows(doomed);
    if (!Save(fileName, doc, o.waitSeconds, err))
        return kExitFailed;
    out << Say("removed ", "已删除 ") << doomed.size() << Say(" row(s)\n", " 行\n");
    return kExitOk;
}

bool IsHeader(const std::vector<std::string> &fields)
{
    // Only ASCII letters are lowered, so "Keyword" matches while the Chinese names must match
    // exactly.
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
    // Quote faults are reported before the field count, since a faulted record's fields are not
    // meaningful.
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

int Import(const ListOptions &o, const Config &config, std::ostream &out, std::ostream &err)
{
    const std::string &path = o.operands[0];
    std::optional<Bytes> text;
    if (path == "-")
        text = Bytes(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    else
        text = ReadWholeNativeFile(path);
    // For standard input, a stream error also counts as unreadable, even though some text was
    // collected.
    if (!text || (path == "-" && std::cin.bad())) {
        err << "tallyra-cli: " << Say("cannot read ", "无法读取 ") << path << "\n";
        return kExitFailed;
    }
    // Spreadsheet programs start UTF-8 with a byte-order mark.
    if (text->starts_with(kUtf8ByteOrderMark))
        text->erase(0, kUtf8ByteOrderMark.size());

    WatchListDocument doc;
    int added = 0;
    int skipped = 0;
    int unidentified = 0;
    const std::vector<CsvRecord> records = ParseCsv(*text);
    for (const CsvRecord &record : records) {
        // A blank line parses as a single empty field; it is passed over silently and not counted
        // as skipped.
        const bool blank = record.fields.size() == 1 && record.fields[0].empty()
            && record.fault == CsvRecord::Fault::None;
        // Only the first record may be a header; the same words on a later line are checked as a
        // row.
        if (blank || (&record == &records.front() && IsHeader(record.fields)))
            continue;
        // Malformed lines are reported with their line number and skipped, while the rest of the
        // import goes on.
        if (const std::string why = RecordTrouble(record); !why.empty()) {
            err << path << ":" << record.line << ": " << why << "\n";
            ++skipped;
            continue;
        }
        // Unidentified addresses are counted separately because any of them cancels the whole
        // import below.
        if (const std::string why = ItemTrouble(config, o.market, record.fields[1]); !why.empty()) {
            err << path << ":" << record.line << ": " << why << "\n";
            ++unidentified;
            continue;
        }
        doc.AddWithNewId(Utf8ToGbk(record.fields[0]), Utf8ToGbk(record.fields[1]));
        ++added;
    }
    // Addresses of another marketplace mostly mean the wrong list: nothing goes in.
    if (unidentified > 0) {
        err << "tallyra-cli: " << unidentified
            << Say(" address(es) identify no item on the ", " 个网址在") << MarketName(o.market)
            << Say(" list; nothing was imported\n", " 列表上取不到宝贝特征码，什么也没有导入\n");
        return kExitUsage;
    }
    // The lock is taken only after the whole file has been checked, and not at all when nothing is
    // to be added, so such an import never touches the list.
    if (added > 0) {
        const Text fileName = ListFileName(o.market);
        ListLock lock;
        if (const std::optional<int> busy = TakeRunLock(lock, fileName, o.waitSeconds, err))
            return *busy;
        if (!Save(fileName, doc, o.waitSeconds, err))
            return kExitFailed;
    }
    out << Say("added ", "已加入 ") << added << Say(" row(s), skipped ", " 行，跳过 ") << skipped
        << Say(" line(s)\n", " 行\n");
    // As for a ranking run, 3 says that part of the work was not done.
    return skipped > 0 ? kExitUnchecked : kExitOk;
}

} // namespace

int RunListCommand(const ListOptions &o, const Config &config, std::ostream &out, std::ostream &err)
{
    if (o.action.empty())
        return PrintRows(o, out, err);
    if (o.action == "add")
        return Add(o, config, out, err);
    if (o.action == "remove")
        return Remove(o, out, err);
    if (o.action == "import")
        return Import(o, config, out, err);
    // The parser accepts only the five actions, so anything left here is export.
    return Export(o, out, err);
}

} // namespace tallyra::cli

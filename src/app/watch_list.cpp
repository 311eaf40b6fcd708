#include "app/watch_list.h"

#include "app/gbk_text.h"
#include "app/list_view.h"
#include "app/messages.h"
#include "store/files.h"
#include "store/watch_list_file.h"

#include <optional>
#include <set>

namespace tallyra {
namespace {

// Per file and session, so a failing folder does not bring a box at every keystroke.
std::set<Text> &ReportedFailures()
{
    static std::set<Text> files;
    return files;
}

// Lists whose file would lose rows if it were rewritten, with the reason told once.
std::set<Text> &ProtectedFiles()
{
    static std::set<Text> files;
    return files;
}

Text TroubleMessage(const Text &fileName, WatchListTrouble trouble)
{
    const Text why = trouble == WatchListTrouble::ZeroByte
        ? GbkOf("含有零字节，零字节之后的内容读不出来")
        : GbkOf("带有 Unicode 字节顺序标记，不是本程序使用的 GBK 文本");
    return GbkOf("文件 ") + fileName + GbkOf(" ") + why
        + GbkOf("。为了不丢失其中的行，本程序不会改写这个文件，屏幕上的列表不会保存。");
}

void ProtectFile(const Text &fileName, WatchListTrouble trouble)
{
    if (ProtectedFiles().insert(fileName).second)
        ShowMessage(TroubleMessage(fileName, trouble));
}

} // namespace

bool SaveWatchList(const ListView &list, const Text &fileName)
{
    if (ProtectedFiles().count(fileName) != 0)
        return false;
    // The file may have been replaced since it was read.
    if (const std::optional<Bytes> now = ReadWholeFile(fileName)) {
        if (const WatchListTrouble trouble = TroubleOf(*now); trouble != WatchListTrouble::None) {
            ProtectFile(fileName, trouble);
            return false;
        }
    }
    if (WriteFileAtomically(fileName, FormatWatchList(list.allRows())))
        return true;
    if (ReportedFailures().insert(fileName).second)
        ShowMessage(GbkOf("无法保存文件 ") + fileName + GbkOf("，屏幕上的列表没有保存。"));
    return false;
}

void LoadWatchList(ListView &list, const Text &fileName)
{
    const std::optional<Bytes> bytes = ReadWholeFile(fileName);
    if (!bytes)
        return;
    list.appendRows(ParseWatchList(*bytes));
    if (const WatchListTrouble trouble = TroubleOf(*bytes); trouble != WatchListTrouble::None)
        ProtectFile(fileName, trouble);
}

} // namespace tallyra

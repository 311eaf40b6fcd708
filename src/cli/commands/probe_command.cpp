/*
 * Carries out the probe command: it builds the chosen marketplace with its default sort, fetches
 * one result page of the keyword the way a ranking run would, reads it, and prints each fact as a
 * label and value line. An item address, when given, is first turned into an item code by the
 * marketplace, and that code's position among the page's ids is reported at the end. The exit
 * status says only whether the page was read as a result page, not whether the item was found on
 * it.
 */
#include "cli/commands/probe_command.h"

#include "cli/cli_locale.h"
#include "cli/exit_status.h"
#include "cli/output/terminal_text.h"
#include "net/fetch_page.h"
#include "ranking/markets.h"
#include "ranking/page_reading.h"
#include "text/gbk.h"
#include "threads/shared_text.h"

#include <algorithm>
#include <memory>

namespace tallyra::cli {

namespace {

// At most this many ids are printed on the first ids line, however many the page holds.
constexpr size_t kIdsShown = 5;

// The reading's kind in the user's language; the page number only matters for an unrecognised bare
// page after the first, and Failed falls through to the final "failed".
std::string KindForPeople(const PageReading &reading, int page)
{
    switch (reading.kind) {
    case PageKind::Results:
        return Said("results", "有结果");
    case PageKind::NoResults:
        return Said("no results", "没有结果");
    case PageKind::PastTheEnd:
        return Said("past the last page", "超过最后一页");
    case PageKind::Unrecognised:
        // One page alone cannot tell a search that ran out of pages from a changed page.
        if (reading.bare && page > 1)
            return Said("unrecognised (or past the last page of a shorter search)",
                "无法识别（或搜索结果没有这么多页）");
        return Said("unrecognised", "页面无法识别");
    case PageKind::Blocked:
        return Said("blocked", "访问受限");
    case PageKind::Failed:
        break;
    }
    return Said("failed", "读取失败");
}

// "label:" padded so that the values line up.
void Line(
    std::ostream &out, std::string_view english, std::string_view chinese, const std::string &value)
{
    // Labels are padded to this many columns as DisplayWidth counts them, so "address:" (8
    // columns) gets 6 spaces; a label 14 or more columns wide still gets one space.
    constexpr int kLabelColumns = 14;
    const std::string label = Said(english, chinese);
    const int width = DisplayWidth(label);
    out << label << std::string(static_cast<size_t>(std::max(1, kLabelColumns - width)), ' ')
        << value << "\n";
}

} // namespace

int RunProbeCommand(
    const ProbeOptions &o, const Config &config, std::ostream &out, std::ostream &err)
{
    const bool taobao = o.market == CliMarket::Taobao;
    // Built from the sort functions given no buttons, so probe reads the page under that default
    // sort whatever the settings hold.
    const SharedText defaultSort(taobao ? TaobaoSortParameter({}) : PaipaiSortCode({}));
    std::unique_ptr<RankingMarket> market;
    if (taobao)
        market = std::make_unique<TaobaoMarket>(config, defaultSort);
    else
        market = std::make_unique<PaipaiMarket>(config, defaultSort);

    Text itemCode;
    if (!o.itemAddress.empty()) {
        bool taken = false;
        // The marketplace reads the code from the GBK form of the address; when taken stays false
        // the command stops as a usage error before anything is fetched.
        itemCode = market->TargetOf(Utf8ToGbk(o.itemAddress), &taken);
        if (!taken) {
            err << "tallyra-cli: "
                << Say("the item code cannot be taken from the address ", "网址取不到宝贝特征码：")
                << o.itemAddress << Say("; it looks like ", "；应像 ") << ItemAddressFormOf(taobao)
                << "\n";
            return kExitUsage;
        }
    }

    const Text address = market->PageAddress(Utf8ToGbk(o.keyword), o.page);
    // The page is fetched with as many tries as the configuration gives a ranking run.
    const FetchOutcome fetched = FetchPageOutcome({.address = address, .tries = config.fetchTries});
    const Text text = BytesToText(fetched.body);
    // The reading gets both the fetch outcome (status, redirects) and the decoded body text.
    const PageReading reading = ReadResultPage(*market, fetched, address, text);

    Line(out, "address:", "网址：", GbkToUtf8(address));
    for (const Text &to : fetched.redirects)
        Line(out, "redirect:", "跳转：", GbkToUtf8(to));
    Line(out, "status:", "状态码：",
        fetched.status == 0 ? Said("no answer", "没有回应") : std::to_string(fetched.status));
    Line(out, "size:", "大小：", std::to_string(fetched.body.size()) + Said(" bytes", " 字节"));
    Line(out, "kind:", "种类：", KindForPeople(reading, o.page));
    if (!reading.marker.empty())
        Line(out, "marker:", "标记：", GbkToUtf8(reading.marker));
    if (!reading.cause.empty())
        Line(out, "cause:", "原因：", CauseForPeople(GbkToUtf8(reading.cause), ChineseLocale()));
    Line(out, "items:", "宝贝数：", std::to_string(reading.ids.size()));
    if (!reading.ids.empty()) {
        std::string first;
        for (size_t i = 0; i < std::min(kIdsShown, reading.ids.size()); ++i)
            first += (i == 0 ? "" : " ") + GbkToUtf8(reading.ids[i]);
        Line(out, "first ids:", "前几个编号：", first);
    }
    if (!o.itemAddress.empty()) {
        // The item code is compared with each id of the page; a hit at index 2 is shown as
        // position 3.
        const auto hit = std::ranges::find(reading.ids, itemCode);
        const std::string where = hit == reading.ids.end() ? Said("not on this page", "不在本页")
                                                           : Said("position ", "本页第 ")
                + std::to_string(hit - reading.ids.begin() + 1) + Said(" on this page", " 个");
        Line(out, "item:", "宝贝：", GbkToUtf8(itemCode) + "  " + where);
    }
    // Results, NoResults and PastTheEnd count as result pages and give kExitOk; Unrecognised,
    // Blocked and Failed give kExitUnchecked.
    const bool resultPage = reading.kind == PageKind::Results || reading.kind == PageKind::NoResults
        || reading.kind == PageKind::PastTheEnd;
    return resultPage ? kExitOk : kExitUnchecked;
}

} // namespace tallyra::cli

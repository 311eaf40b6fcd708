/*
 * Renders a computed Report as a self-contained HTML page and as a short plain-text version.
 * ReportHtml writes the head with an inline style and a content policy, then appends the sections
 * in a fixed order to one string. Each section function handles its own empty case and closes its
 * section tag before returning. Text taken from checks and addresses goes through HtmlEscaped,
 * which also replaces malformed UTF-8. Links are written only for addresses that WebLink accepts,
 * and the charts come from the SVG helpers.
 */
#include "report/report_html.h"

#include "report/svg_charts.h"
#include "text/time_text.h"

#include <cmath>
#include <cstdio>

namespace tallyra {

namespace {

// Inline because the page's content policy allows only inline styles. Below 720px the cards drop
// to two columns and the chart text grows. In print, every section but the summary starts a new
// page, and rows, cards and charts are kept from splitting.
constexpr const char *kStyle = R"(
:root{color-scheme:light}
*{box-sizing:border-box}
body{margin:0;background:#f3f4f6;color:#1f2328;font:15px/1.55 "Noto Sans CJK SC","WenQuanYi Micro Hei","Microsoft YaHei","PingFang SC",sans-serif}
main{max-width:1100px;margin:0 auto;padding:20px 16px 40px}
header{margin:4px 0 8px}
h1{font-size:26px;margin:0 0 4px}
h2{font-size:19px;margin:0 0 12px}
h3{font-size:16px;margin:16px 0 8px}
.sub,.muted{color:#656d76}
section{background:#fff;border:1px solid #d8dee4;border-radius:10px;padding:18px 20px;margin:16px 0}
.cards{display:grid;grid-template-columns:repeat(auto-fill,minmax(160px,1fr));gap:12px}
.card{border:1px solid #d8dee4;border-radius:8px;padding:10px 14px;background:#fafbfc}
.card .label{color:#656d76;font-size:13px}
.card .n{font-size:30px;font-weight:700;line-height:1.25}
.card .d{font-size:13px}
.card.score{background:#eef5ff;border-color:#b6d4fe}
.good{color:#1a7f37}.bad{color:#cf222e}.same{color:#656d76}
.note{font-size:13px;color:#656d76;margin:10px 0 0}
.scroll{overflow-x:auto;-webkit-overflow-scrolling:touch}
table{border-collapse:collapse;width:100%;font-size:14px}
th,td{padding:7px 10px;border-bottom:1px solid #eaeef2;text-align:left;vertical-align:middle}
th{background:#f6f8fa;font-weight:600;white-space:nowrap}
td.rank{white-space:nowrap}
td.item{word-break:break-all;min-width:7em;max-width:22em}
td.num{white-space:nowrap;font-weight:600}
tbody tr:nth-child(even){background:#fbfcfd}
.noresult{color:#8c959f}
.lost{color:#cf222e}
svg.chart{display:block;width:100%;height:auto;font-size:12px;fill:#656d76}
svg.chart .grid{stroke:#e4e8ec;stroke-width:1}
svg.chart path.score{fill:none;stroke:#0969da;stroke-width:2.5;stroke-linejoin:round}
svg.chart circle.score{fill:#0969da}
svg.chart .latest{fill:#0969da;font-weight:700;font-size:15px}
svg.spark{display:block}
svg.spark path{fill:none;stroke:#0969da;stroke-width:1.5;stroke-linejoin:round}
svg.spark circle.end{fill:#0969da}
svg.spark circle.lost{fill:#d1242f}
.legend{margin:8px 0 0;font-size:13px}
.legend span{display:inline-block;margin:0 14px 4px 0;white-space:nowrap}
.legend i{display:inline-block;width:11px;height:11px;border-radius:2px;margin-right:5px;vertical-align:-1px}
.movers{display:grid;grid-template-columns:1fr;gap:4px}
a{color:#0969da;text-decoration:none}
footer{font-size:13px;color:#656d76;margin-top:20px}
@media (max-width:720px){
main{padding:10px 8px 24px}
section{padding:12px;border-radius:8px}
h1{font-size:21px}
.cards{grid-template-columns:repeat(2,1fr);gap:8px}
.card .n{font-size:24px}
th,td{padding:5px 6px}
svg.chart{font-size:22px}
svg.chart .latest{font-size:26px}
}
@media print{
body{background:#fff;font-size:12px}
main{max-width:none;padding:0}
section{border:none;border-radius:0;padding:0;margin:0 0 12px;break-before:page}
section.summary{break-before:auto}
.scroll{overflow:visible}
a{color:inherit}
tr,.card,svg{break-inside:avoid}
}
)";

// An empty market means both markets; any unknown id is shown as it is, and callers escape the
// result where it goes into HTML.
std::string MarketCaption(const std::string &market)
{
    if (market == "paipai")
        return "拍拍";
    if (market == "taobao")
        return "淘宝";
    return market.empty() ? "拍拍和淘宝" : market;
}

// Rounds to tenths with std::round first, so halves go away from zero: 2.25 becomes 22.5, then 23,
// and prints 2.3.
std::string OneDecimal(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", std::round(value * 10) / 10);
    return buffer;
}

// Every branch prints a sign: "+" for positive, a minus sign character for negative, and "±" for
// 0.
std::string Signed(int value)
{
    return (value > 0 ? "+" : value < 0 ? "−" : "±") + std::to_string(std::abs(value));
}

// A one-day period shows one date; a longer one shows the first and last dates and the day count.
std::string PeriodText(const ReportPeriod &period)
{
    if (period.DayCount() == 1)
        return DateText(period.FirstDate()) + "（1 天）";
    return DateText(period.FirstDate()) + " 至 " + DateText(period.LastDate()) + "（"
        + std::to_string(period.DayCount()) + " 天）";
}

// The change since the period before, coloured by whether it is good news.
std::string ChangeHtml(double now, double before, bool moreIsBetter, bool known, bool decimals)
{
    // Without figures for the period before, shows a grey no-record note instead of a change.
    if (!known)
        return "<span class=\"same\">上期无记录</span>";
    const double change = now - before;
    // Decimal values under 0.05 apart count as unchanged, since they would print as 0.0; counts
    // must be equal. The colour is good when the direction matches moreIsBetter, so notFound going
    // from 2 to 5 is bad.
    const bool none = decimals ? std::fabs(change) < 0.05 : change == 0;
    const char *cls = none ? "same" : (change > 0) == moreIsBetter ? "good" : "bad";
    std::string text;
    if (none)
        text = "与上期相同";
    else if (decimals)
        text = "比上期 " + std::string(change > 0 ? "+" : "−") + OneDecimal(std::fabs(change));
    else
        text = "比上期 " + Signed(static_cast<int>(change));
    return std::string("<span class=\"") + cls + "\">" + text + "</span>";
}

// cls is appended right after "card", so it must be empty or begin with a space, as " score" does.
void Card(std::string &out, const char *cls, const std::string &label, const std::string &value,
    const std::string &change)
{
    out += std::string("<div class=\"card") + cls + "\"><div class=\"label\">" + label
        + "</div><div class=\"n\">" + value + "</div><div class=\"d\">" + change + "</div></div>";
}

// The caption is the item code when there is one, else the address; it becomes a link only when
// WebLink accepts the address.
std::string ItemHtml(const ReportRow &row)
{
    const std::string caption = HtmlEscaped(row.itemCode.empty() ? row.itemAddress : row.itemCode);
    if (const std::optional<std::string> link = WebLink(row.itemAddress))
        return "<a href=\"" + *link + "\" rel=\"noreferrer\">" + caption + "</a>";
    return caption;
}

// A missing standing is a grey dash, a not-found one is red, and the tooltip gives the check's
// local minute.
std::string StandingHtml(const std::optional<Standing> &s)
{
    if (!s)
        return "<span class=\"noresult\">—</span>";
    return std::string("<span") + (s->Found() ? "" : " class=\"lost\"") + " title=\""
        + LocalMinuteText(s->atMs) + "\">" + HtmlEscaped(s->rankText) + "</span>";
}

// When the latest check had no result, the row shows that check's text in grey instead of its last
// standing.
std::string LatestHtml(const ReportRow &row)
{
    if (row.latestIsResult)
        return StandingHtml(row.latest);
    return "<span class=\"noresult\">" + HtmlEscaped(row.latestText) + "</span>";
}

// Rise() is nonzero only when first and latest are both set, so the dereferences below always have
// a value. A rise from not found reads as entering the searched pages, and a fall to not found
// reads as dropping out.
std::string RiseText(const ReportRow &row)
{
    const int rise = row.Rise();
    if (rise > 0)
        return row.first->Found() ? "升 " + std::to_string(rise) + " 位" : "进入搜索页";
    if (rise < 0)
        return row.latest->Found() ? "降 " + std::to_string(-rise) + " 位" : "跌出搜索页";
    return "不变";
}

void Summary(std::string &out, const Report &r)
{
    const PeriodCounts &c = r.counts;
    const PeriodCounts &b = r.before;
    // The period before counts as known only if it had checks. The score change also needs both
    // scores, because a period can have checks but no results.
    const bool known = b.checks > 0;
    out += "<section class=\"summary\"><h2>概况</h2>";
    if (c.checks == 0) {
        out += "<p>本期没有排名检测记录。</p></section>";
        return;
    }
    out += "<div class=\"cards\">";
    Card(out, " score", "可见度（0–100）", c.score ? OneDecimal(*c.score) : "—",
        ChangeHtml(
            c.score.value_or(0), b.score.value_or(0), true, known && c.score && b.score, true));
    Card(out, "", "检测的行", std::to_string(c.rows),
        ChangeHtml(c.rows, b.rows, true, known, false));
    Card(out, "", "在第1页", std::to_string(c.pageOne),
        ChangeHtml(c.pageOne, b.pageOne, true, known, false));
    Card(out, "", "在前三页", std::to_string(c.firstThreePages),
        ChangeHtml(c.firstThreePages, b.firstThreePages, true, known, false));
    Card(out, "", "不在搜索页内", std::to_string(c.notFound),
        ChangeHtml(c.notFound, b.notFound, false, known, false));
    Card(out, "", "没有结果的检测", std::to_string(c.checksWithoutResult),
        ChangeHtml(c.checksWithoutResult, b.checksWithoutResult, false, known, false));
    out += "</div><p class=\"note\">共 " + std::to_string(c.checks)
        + " 次检测。行的名次按本期最后一次有结果的检测计";
    if (c.withoutResult > 0)
        out += "；" + std::to_string(c.withoutResult) + " 行本期没有任何结果";
    out += "。";
    if (!c.withoutResultByName.empty()) {
        out += "没有结果的检测：";
        for (size_t i = 0; i < c.withoutResultByName.size(); ++i)
            out += (i ? "，" : "") + HtmlEscaped(c.withoutResultByName[i].first) + " "
                + std::to_string(c.withoutResultByName[i].second) + " 次";
        out += "。它们不计入名次和可见度。";
    }
    out += "</p></section>";
}

// Shows only a note when no day has a score; the note spells out the formula in Standing::Score.
void ScoreSection(std::string &out, const Report &r)
{
    out += "<section><h2>可见度</h2>";
    if (!r.counts.score) {
        out += "<p class=\"muted\">本期没有有结果的检测。</p></section>";
        return;
    }
    out += ScoreLineSvg(r.dayScores, r.request.period);
    out += "<p class=\"note\">每行每天取当天最后一次有结果的检测：在搜索的 N 个位置中排第 p 名得 "
           "100×(1−(p−1)/N) 分，不在搜索页内得 0 分。一天的可见度是各行得分的平均，100 "
           "表示每行都在第 1 名。检测失败等没有结果的检测不计入；没有结果的日子留空。</p>";
    out += "</section>";
}

// The legend follows kBucketLooks in table order, giving each look's colour swatch and caption.
void BucketSection(std::string &out, const Report &r)
{
    out += "<section><h2>名次分布</h2>";
    if (r.counts.checks == 0) {
        out += "<p class=\"muted\">本期没有排名检测记录。</p></section>";
        return;
    }
    out += BucketBarsSvg(r.dayBuckets, r.request.period);
    out += "<div class=\"legend\">";
    for (const BucketLook &look : kBucketLooks)
        out += std::string("<span><i style=\"background:") + look.colour + "\"></i>" + look.caption
            + "</span>";
    out += "</div><p "
           "class=\"note\">"
           "每天每行按当天最后一次检测计；当天只有没有结果的检测的行算作“没有结果”。</p>"
           "</section>";
}

// which holds indexes into r.rows. The change cell is coloured by table rather than by sign,
// because risers hold only positive rises and fallers only negative ones.
void MoverTable(std::string &out, const Report &r, const std::vector<size_t> &which, bool rise)
{
    out += std::string("<div><h3>") + (rise ? "上升最多" : "下降最多") + "</h3>";
    if (which.empty()) {
        out += std::string("<p class=\"muted\">本期没有") + (rise ? "上升" : "下降")
            + "的行。</p></div>";
        return;
    }
    out += "<div "
           "class=\"scroll\"><table><thead><tr><th>关键字</th><th>宝贝</th><th>从</th><th>到</th>"
           "<th>变化</th><th>走势</th></tr></thead><tbody>";
    for (const size_t i : which) {
        const ReportRow &row = r.rows[i];
        out += "<tr><td>" + HtmlEscaped(row.keyword) + "</td><td class=\"item\">" + ItemHtml(row)
            + "</td><td class=\"rank\">" + StandingHtml(row.first) + "</td><td class=\"rank\">"
            + StandingHtml(row.latest) + "</td><td class=\"num " + (rise ? "good" : "bad") + "\">"
            + RiseText(row) + "</td><td>" + SparklineSvg(row.days) + "</td></tr>";
    }
    out += "</tbody></table></div></div>";
}

void MoversSection(std::string &out, const Report &r)
{
    out += "<section><h2>升降</h2><div class=\"movers\">";
    MoverTable(out, r, r.risers, true);
    MoverTable(out, r, r.fallers, false);
    out += "</div><p class=\"note\">比较每行本期第一次和最后一次有结果的检测，按名次（从第 1 "
           "页第 1 个数起）的变化排列，各列最多 "
        + std::to_string(kMostMovers) + " 行。</p></section>";
}

// Rows appear in report order, that is, by market, keyword and item.
void RowsSection(std::string &out, const Report &r)
{
    out += "<section><h2>全部行（" + std::to_string(r.rows.size()) + "）</h2>";
    if (r.rows.empty()) {
        out += "<p class=\"muted\">本期没有排名检测记录。</p></section>";
        return;
    }
    // The market column appears only when the report covers both markets.
    const bool markets = r.request.market.empty();
    out += "<div class=\"scroll\"><table><thead><tr>";
    if (markets)
        out += "<th>市场</th>";
    out += "<th>关键字</th><th>宝贝</th><th>最新排名</th><th>最好</th><th>最差</th><th>检测</th>"
           "<th>走势</th></tr></thead><tbody>";
    for (const ReportRow &row : r.rows) {
        out += "<tr>";
        if (markets)
            out += "<td>" + HtmlEscaped(MarketCaption(row.market)) + "</td>";
        out += "<td>" + HtmlEscaped(row.keyword) + "</td><td class=\"item\">" + ItemHtml(row)
            + "</td><td class=\"rank\">" + LatestHtml(row) + "</td><td class=\"rank\">"
            + StandingHtml(row.best) + "</td><td class=\"rank\">" + StandingHtml(row.worst)
            + "</td><td>" + std::to_string(row.checks) + "</td><td>" + SparklineSvg(row.days)
            + "</td></tr>";
    }
    out += "</tbody></table></div></section>";
}

// Builds the rows first, so that an empty result can become a single "none" line under the
// heading. It is called once for stopped links and once for started ones, filtering on
// linksBackNow.
void LinkList(std::string &out, const Report &r, bool linksBack)
{
    std::string rows;
    for (const LinkChange &c : r.linkChanges) {
        if (c.linksBackNow != linksBack)
            continue;
        const std::string name = HtmlEscaped(c.linkedName.empty() ? c.linkedAddress : c.linkedName);
        const std::optional<std::string> link = WebLink(c.linkedAddress);
        rows += "<tr><td>"
            + (link ? "<a href=\"" + *link + "\" rel=\"noreferrer\">" + name + "</a>" : name)
            + "</td><td class=\"item\">" + HtmlEscaped(c.linkedAddress) + "</td><td class=\"item\">"
            + HtmlEscaped(c.shopAddress) + "</td><td class=\"rank\">" + LocalMinuteText(c.sinceMs)
            + "</td></tr>";
    }
    out += std::string("<h3>") + (linksBack ? "开始链接回来" : "不再链接回来") + "</h3>";
    if (rows.empty()) {
        out += "<p class=\"muted\">没有。</p>";
        return;
    }
    out += "<div class=\"scroll\"><table><thead><tr><th>店铺</th><th>地址</th><th>本店</th>"
           "<th>发现于</th></tr></thead><tbody>"
        + rows + "</tbody></table></div>";
}

// Shows only a note when no link check fell in the period.
void LinksSection(std::string &out, const Report &r)
{
    out += "<section><h2>友情链接</h2>";
    if (r.linkChecks == 0) {
        out += "<p class=\"muted\">本期没有友情链接检测记录。</p></section>";
        return;
    }
    out += "<p>本期友情链接检测 " + std::to_string(r.linkChecks) + " 次。</p>";
    LinkList(out, r, false);
    LinkList(out, r, true);
    out += "<p class=\"note\">比较本期开始前最后一次检测（或本期第一次）与本期最后一次检测；"
           "无法访问的页面不算改变。</p></section>";
}

// The length of the UTF-8 sequence at `i`, or 0 when it is not well formed.
size_t SequenceLength(std::string_view s, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    size_t n;
    unsigned low = 0x80, high = 0xBF;
    if (b < 0x80)
        return 1;
    // Lead bytes C0, C1 and F5 to FF, and bare continuation bytes 80 to BF, fall through to return
    // 0.
    if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        // After E0 the second byte must be at least A0, which refuses overlong forms; after ED it
        // must be at most 9F, which refuses surrogates.
        if (b == 0xE0)
            low = 0xA0;
        if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        // After F0 the second byte must be at least 90, which refuses overlong forms; after F4 it
        // must be at most 8F, which keeps code points at or below U+10FFFF.
        if (b == 0xF0)
            low = 0x90;
        if (b == 0xF4)
            high = 0x8F;
    } else
        return 0;
    // A sequence cut off by the end of the text counts as malformed. Bytes after the second only
    // need to be continuation bytes.
    if (i + n > s.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    return n;
}

} // namespace

// Walks the text one UTF-8 sequence at a time. Markup characters and both quote kinds become
// entities, so the result fits in element text and in quoted attributes. C0 controls, DEL and C1
// controls become spaces, and other sequences are copied unchanged.
std::string HtmlEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size();) {
        const size_t n = SequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls: U+0080..U+009F, encoded C2 80..C2 9F.
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (n == 1) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += ' ';
                else
                    out += static_cast<char>(c);
            }
        } else if (c1) {
            out += ' ';
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

std::optional<std::string> WebLink(std::string_view address)
{
    const auto startsWith = [&](std::string_view scheme) {
        // The scheme arguments are lower case, so only the address needs folding.
        if (address.size() <= scheme.size())
            return false;
        for (size_t i = 0; i < scheme.size(); ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != scheme[i])
                return false;
        }
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://"))
        return std::nullopt;
    for (const char c : address) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return std::nullopt;
    }
    return HtmlEscaped(address);
}

// Returns plain text; callers escape it where it goes into HTML. The last date is added only for
// periods longer than one day.
std::string ReportTitle(const Report &report)
{
    const ReportPeriod &p = report.request.period;
    std::string title
        = "排名报告 " + MarketCaption(report.request.market) + " " + DateText(p.FirstDate());
    if (p.DayCount() > 1)
        title += " 至 " + DateText(p.LastDate());
    return title;
}

std::string ReportHtml(const Report &report)
{
    std::string out;
    // The reservation only reduces regrowth of the string; the output does not depend on it.
    out.reserve(64 * 1024 + report.rows.size() * 6 * 1024);
    out += "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           // Nothing in the page may load or run, whatever text it quotes.
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "style-src 'unsafe-inline'\">"
           "<title>"
        + HtmlEscaped(ReportTitle(report)) + "</title><style>" + kStyle
        + "</style></head><body><main>";
    out += "<header><h1>排名报告 · " + HtmlEscaped(MarketCaption(report.request.market))
        + "</h1><div class=\"sub\">" + PeriodText(report.request.period) + "，生成于 "
        + LocalMinuteText(report.request.madeMs) + "（本地时间）</div></header>";
    // Each section closes its own section tag, on its early-return paths too, so the page stays
    // balanced.
    Summary(out, report);
    ScoreSection(out, report);
    BucketSection(out, report);
    MoversSection(out, report);
    RowsSection(out, report);
    LinksSection(out, report);
    out += "<footer>由 Tallyra 根据本目录的排名历史生成。上期指本期之前同样天数的日子。</footer>"
           "</main></body></html>\n";
    return out;
}

// Plain text is not escaped. With no checks, the output stops after the title, the period and the
// no-record line.
std::string ReportPlainText(const Report &report)
{
    const PeriodCounts &c = report.counts;
    std::string out = ReportTitle(report) + "\n" + PeriodText(report.request.period) + "\n\n";
    if (c.checks == 0)
        return out + "本期没有排名检测记录。\n";
    out += "可见度：" + (c.score ? OneDecimal(*c.score) : std::string("—")) + "\n";
    out += "检测的行：" + std::to_string(c.rows) + "，在第1页：" + std::to_string(c.pageOne)
        + "，在前三页：" + std::to_string(c.firstThreePages) + "，不在搜索页内："
        + std::to_string(c.notFound) + "\n";
    out += "检测 " + std::to_string(c.checks) + " 次，没有结果的 "
        + std::to_string(c.checksWithoutResult) + " 次\n";
    const auto movers = [&](const char *title, const std::vector<size_t> &which) {
        if (which.empty())
            return;
        out += std::string("\n") + title + "\n";
        for (const size_t i : which) {
            const ReportRow &row = report.rows[i];
            // Rows listed as movers have a nonzero rise, so first and latest are both set here.
            out += "  " + row.keyword + "：" + row.first->rankText + " -> " + row.latest->rankText
                + "（" + RiseText(row) + "）\n";
        }
    };
    movers("上升最多：", report.risers);
    movers("下降最多：", report.fallers);
    // Only stopped links are counted here; started ones appear only in the HTML.
    int stopped = 0;
    for (const LinkChange &l : report.linkChanges)
        stopped += !l.linksBackNow;
    if (stopped > 0)
        out += "\n不再链接回来的店铺：" + std::to_string(stopped) + "\n";
    out += "\n完整的报告（图表和每一行）请用能显示 HTML 的邮件程序查看。\n";
    return out;
}

} // namespace tallyra

/*
 * Renders reports to HTML and checks the pages. Each case's page goes through an external Python
 * checker and is searched for markup that could run or load. Hostile addresses are checked to
 * become links only when they are web addresses. HtmlEscaped is tested on markup, Chinese, invalid
 * UTF-8 and control bytes. The reports come from ComputeReport over histories built with
 * ReportCheck.
 */
#include "report/report_html.h"
#include "report_history.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::PrintTo;
using test::ReportCheck;
using test::TempDir;

// The checker's findings, or why it could not run; empty when the page passes.
std::string CheckedPage(const std::string &html)
{
    TempDir dir;
    const std::string file = dir.File("report.html");
    test::WriteFileBytes(file, html);
    // 2>&1 sends the checker's standard error into the pipe too, so anything it prints on either
    // stream makes the result non-empty.
    const std::string command = std::string(TALLYRA_PYTHON) + " '" + TALLYRA_REPORT_TEST_DIR
        + "/check_html.py' '" + file + "' 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "cannot run " + command;
    std::string found;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        found.append(buffer, got);
    const int status = ::pclose(pipe);
    // A non-zero wait status is put in front of the output, so a checker that fails without
    // printing still yields non-empty text and fails the test.
    return status == 0 ? found : "exit " + std::to_string(status) + "\n" + found;
}

// First day of every period the cases build: 7 days for HostileReport, 1 for EmptyReport and 365
// for YearReport.
constexpr LocalDate kFirstDay {2026, 3, 2};

// Rows and links whose every text tries to break out of where the page puts it.
Report HostileReport()
{
    using O = RankOutcome;
    std::vector<RankCheck> checks;
    const std::string keywords[] = {"<script>alert(1)</script>", "\" onmouseover=\"alert(2)",
        "'><svg onload=alert(3)>", "坏\xff\xfe字节\x01", "正常 关键字"};
    const std::string addresses[] = {"javascript:alert(4)", "http://127.0.0.1:9/a\"onclick=\"x",
        " http://127.0.0.1:9/leading-blank", "data:text/html,<script>x</script>",
        "HTTPS://127.0.0.1:9/item?id=1&x=<b>"};
    for (int row = 0; row < 5; ++row) {
        for (int day = 0; day < 7; ++day) {
            // Day 3 of each row is a failed check; the other days are found at page 1 + (row +
            // day) % 4 and position 1 + day, so row 2, day 5 gives page 4, position 6.
            RankCheck c = day == 3
                ? ReportCheck("taobao", keywords[row], DaysAfter(kFirstDay, day), 9, O::Failed)
                : ReportCheck("taobao", keywords[row], DaysAfter(kFirstDay, day), 9, O::Found,
                    1 + (row + day) % 4, 1 + day);
            c.itemAddress = addresses[row];
            // The item code takes the next row's keyword, so hostile text also reaches that
            // column.
            c.itemCode = keywords[(row + 1) % 5];
            checks.push_back(c);
        }
    }
    LinkCheck before;
    before.shopAddress = "javascript:alert(5)";
    // The earlier link check falls one second before the period and the later one a day after it,
    // with both marks swapped, so the page has changed links to show.
    before.checkedMs = LocalDayStartMs(kFirstDay) - 1000;
    before.linked = {{"JaVaScRiPt:alert(6)", "<img src=http://127.0.0.1:9/x.png>", "√"},
        {"http://127.0.0.1:9/shop\"><script>", "</td></tr></table>", "×"}};
    LinkCheck after = before;
    after.checkedMs += 86400000;
    after.linked[0].mark = "×";
    after.linked[1].mark = "√";
    ReportRequest request;
    request.period = ReportPeriod(kFirstDay, 7);
    return ComputeReport(request, checks, {after}, {before});
}

// A report with no checks and no link checks, for a market the other cases do not use: the page
// must still be well-formed.
Report EmptyReport()
{
    ReportRequest request;
    request.market = "paipai";
    request.period = ReportPeriod(kFirstDay, 1);
    return ComputeReport(request, {}, {}, {});
}

// A year of days: the charts draw bars and lines without a mark per day.
Report YearReport()
{
    std::vector<RankCheck> checks;
    for (int day = 0; day < 365; ++day) {
        // Every 50th day (0, 50, …, 350) is NotFound; the page cycles through 1–10 and the
        // position through 1–40.
        checks.push_back(ReportCheck("paipai", "年", DaysAfter(kFirstDay, day), 12,
            day % 50 == 0 ? RankOutcome::NotFound : RankOutcome::Found, 1 + day % 10,
            1 + day % 40));
    }
    ReportRequest request;
    request.period = ReportPeriod(kFirstDay, 365);
    return ComputeReport(request, checks, {}, {});
}

struct PageCase
{
    std::string name;
    std::function<Report()> report;
};

class ReportPage : public ::testing::TestWithParam<PageCase>
{ };

TEST_P(ReportPage, WellFormedAndNothingRunsOrLoads)
{
    const std::string html = ReportHtml(GetParam().report());
    EXPECT_EQ(CheckedPage(html), "");
    // None of these may appear anywhere in the page, since each would mean some hostile input was
    // written out unescaped.
    for (const char *never : {"<script", "<img", "<svg onload", "\" onmouseover=\""})
        EXPECT_EQ(html.find(never), std::string::npos) << never;
}

INSTANTIATE_TEST_SUITE_P(Pages, ReportPage,
    ::testing::Values(PageCase {"hostile_texts", HostileReport},
        PageCase {"empty_history", EmptyReport}, PageCase {"a_year_of_days", YearReport}),
    [](const auto &info) { return info.param.name; });

TEST(ReportPage, OnlyWebAddressesBecomeLinks)
{
    const std::string html = ReportHtml(HostileReport());
    // The upper-case HTTPS address must stay a link with & and < > escaped, and the address
    // holding quotes must stay a link with them written as &quot;. The address with a leading
    // blank and the data: address must never become an href value.
    EXPECT_NE(
        html.find("href=\"HTTPS://127.0.0.1:9/item?id=1&amp;x=&lt;b&gt;\""), std::string::npos);
    EXPECT_NE(html.find("href=\"http://127.0.0.1:9/a&quot;onclick=&quot;x\""), std::string::npos);
    EXPECT_EQ(html.find("href=\" http"), std::string::npos);
    EXPECT_EQ(html.find("href=\"data:"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

struct EscapeCase
{
    std::string name;
    std::string text;
    std::string escaped;
};

class Escaping : public ::testing::TestWithParam<EscapeCase>
{ };

TEST_P(Escaping, TextIsSafeInsideElementsAndQuotedAttributes)
{
    EXPECT_EQ(HtmlEscaped(GetParam().text), GetParam().escaped);
}

// Each invalid byte becomes one U+FFFD (EF BF BD), so the two leftover bytes of a cut three-byte
// character give two. Each control character, including DEL and the two-byte C1 character, becomes
// one space.
INSTANTIATE_TEST_SUITE_P(Texts, Escaping,
    ::testing::Values(
        EscapeCase {"markup", "<a href='x'>\"&", "&lt;a href=&#39;x&#39;&gt;&quot;&amp;"},
        EscapeCase {"chinese_kept", "连衣裙 夏季", "连衣裙 夏季"},
        EscapeCase {"bytes_that_are_not_utf8", "a\xff\xc3(b", "a\xEF\xBF\xBD\xEF\xBF\xBD(b"},
        EscapeCase {"overlong_slash", "\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        EscapeCase {"control_characters", "a\x01\x7f\xc2\x85z", "a   z"},
        EscapeCase {"cut_at_the_end", "好\xe5\xa5", "好\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace tallyra

#pragma once

#include "report/report_data.h"

#include <optional>
#include <string>
#include <string_view>

namespace tallyra {

// The report as one HTML page in Chinese: styles and charts inline, no script, nothing
// loaded from anywhere; the only addresses are the item and shop links (http and https).
std::string ReportHtml(const Report &report);
// A few lines for mail programs that show no HTML.
std::string ReportPlainText(const Report &report);
// "排名报告 淘宝 2026-03-02 至 2026-03-08": the page's title and the mail's subject.
std::string ReportTitle(const Report &report);

// Text from outside (keywords, addresses, names) made safe for HTML text and quoted
// attributes; bytes that are not UTF-8 and control characters are replaced.
std::string HtmlEscaped(std::string_view text);
// The address as a link target when it is an http or https address; nothing otherwise.
std::optional<std::string> WebLink(std::string_view address);

} // namespace tallyra

/*
 * Turns ranking alerts into four forms: a text section for people, a JSON array, a member added to
 * a results JSON object, and one desktop notification. The text section and the notification use
 * AlertLine in the locale's language. The JSON form keeps kind names and rank texts as given.
 * NotifyAlerts writes a notification failure to err, giving reasons with a known English prefix in
 * Chinese when the locale asks for it.
 */
#include "cli/output/alert_output.h"

#include "cli/cli_locale.h"
#include "cli/output/cli_output.h"
#include "notify/desktop_notification.h"
#include "store/text_formats.h"

namespace tallyra::cli {

std::string FormatAlertSection(const std::vector<Alert> &alerts)
{
    // No alerts gives an empty string, so callers can always append the result.
    if (alerts.empty())
        return {};
    // With 3 alerts the title is "\nAlerts (3):", and the blank line sets it apart from the
    // results above.
    std::string out = "\n" + Said("Alerts", "提醒") + " (" + std::to_string(alerts.size()) + "):\n";
    for (const Alert &alert : alerts)
        out += alert.id + "  " + OneLine(AlertLine(alert, ChineseLocale())) + "  "
            + OneLine(alert.address) + "\n";
    return out;
}

std::string FormatAlertsJson(const std::vector<Alert> &alerts)
{
    std::string out = "[";
    for (size_t i = 0; i < alerts.size(); ++i) {
        const Alert &a = alerts[i];
        // Each object begins on its own line: two alerts give "[\n{...},\n{...}]", and no alerts
        // give "[]".
        out += i == 0 ? "\n{" : ",\n{";
        out += "\"id\":" + JsonString(a.id) + ",\"kind\":" + JsonString(AlertKindName(a.kind))
            + ",\"keyword\":" + JsonString(a.keyword) + ",\"address\":" + JsonString(a.address)
            + ",\"previousRank\":" + JsonString(a.previous) + ",\"rank\":" + JsonString(a.now);
        // Only a Fell alert carries a place count, and only an Overtaken alert names a rival.
        if (a.kind == Alert::Kind::Fell)
            out += ",\"places\":" + std::to_string(a.places);
        if (a.kind == Alert::Kind::Overtaken)
            out += ",\"rival\":" + JsonString(a.rival);
        out += "}";
    }
    return out + "]";
}

std::string WithAlerts(std::string jsonObject, const std::vector<Alert> &alerts)
{
    // The search starts from the end, so erasing at the last brace also drops the "\n" after it. A
    // string with no brace comes back unchanged, without the alerts.
    const size_t end = jsonObject.rfind('}');
    if (end == std::string::npos)
        return jsonObject;
    jsonObject.erase(end);
    return jsonObject + ",\"alerts\":" + FormatAlertsJson(alerts) + "}\n";
}

void NotifyAlerts(const std::vector<Alert> &alerts, std::ostream &err)
{
    if (alerts.empty())
        return;
    const bool chinese = ChineseLocale();
    DesktopNotification notification {AlertsTitle(alerts.size(), chinese), {}};
    for (const Alert &alert : alerts)
        notification.body += (notification.body.empty() ? "" : "\n") + AlertLine(alert, chinese);
    const std::string why = SendDesktopNotification(notification);
    if (why.empty())
        return;
    // A reason that starts with a known English prefix gets the Chinese prefix and keeps the rest.
    // For example, "session bus: X" becomes "会话总线：X".
    static constexpr std::pair<std::string_view, std::string_view> kChinese[] = {
        {kNoSessionBus, "没有会话总线"},
        {kNoNotificationService, "会话总线上没有通知服务"},
        {kNoAnswerInTime, "没有及时应答"},
        {"session bus: ", "会话总线："},
    };
    std::string said = why;
    for (const auto &[english, chinese] : kChinese) {
        if (ChineseLocale() && why.starts_with(english))
            said = std::string(chinese) + why.substr(english.size());
    }
    err << "tallyra-cli: " << Say("desktop notification skipped: ", "桌面通知未发送：") << said
        << "\n";
}

} // namespace tallyra::cli

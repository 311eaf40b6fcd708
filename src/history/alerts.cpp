/*
 * Compares a row's or shop's current check with its previous one and builds the alerts the
 * differences call for. It also renders alerts as lines and notification titles, and turns them
 * into and out of the records the alert log stores. RankAlert and LinkAlerts decide whether
 * anything changed, while OvertakenAlert only fills in an alert the caller has already decided on.
 * The name from AlertKindName is what LoggedAlertOf stores and what AlertOf matches back, so those
 * strings must not change once alerts have been logged.
 */
#include "history/alerts.h"

#include "links/friend_links.h"
#include "text/gbk.h"

#include <map>

namespace tallyra {

const char *AlertKindName(Alert::Kind kind)
{
    switch (kind) {
    case Alert::Kind::Fell:
        return "fell";
    case Alert::Kind::OutOfPages:
        return "out of pages";
    case Alert::Kind::LinkLost:
        return "link lost";
    case Alert::Kind::Delisted:
        return "delisted";
    case Alert::Kind::Overtaken:
        return "overtaken";
    }
    // Reached only for a value outside the enumerators; such a kind reads as a fall.
    return "fell";
}

std::int64_t OverallPlace(const RankCheck &check)
{
    if (check.outcome != RankOutcome::Found || check.page < 1 || check.position < 1)
        return 0;
    // ResultsPerPage knows only Taobao's page size and returns 0 for every other marketplace, so
    // those fall back to kAssumedResultsPerPage.
    const int known = ResultsPerPage(check.market);
    const int perPage = known > 0 ? known : kAssumedResultsPerPage;
    // The page is widened before the arithmetic so that a huge stored page cannot overflow int.
    // Page 3, position 7 at 40 per page gives 2 * 40 + 7 = 87.
    return (std::int64_t {check.page} - 1) * perPage + check.position;
}

std::optional<Alert> RankAlert(const RankCheck &previous, const RankCheck &current, int dropPlaces)
{
    Alert alert;
    alert.keyword = current.keyword;
    alert.address = current.itemAddress;
    alert.previous = previous.rankText;
    alert.now = current.rankText;
    // A delisting is checked before the previous place is looked at, so it alerts even when the
    // previous check found nothing. Two delisted checks in a row raise only the first alert.
    if (current.outcome == RankOutcome::Delisted) {
        if (previous.outcome == RankOutcome::Delisted)
            return std::nullopt;
        alert.kind = Alert::Kind::Delisted;
        return alert;
    }
    const std::int64_t before = OverallPlace(previous);
    // With no place before there is nothing to fall from, and a current check that is no result
    // says nothing either way.
    if (before == 0 || !TraitsOf(current.outcome).result)
        return std::nullopt;
    // A result that is not a place: the item is on none of the pages searched.
    if (current.outcome != RankOutcome::Found) {
        alert.kind = Alert::Kind::OutOfPages;
        return alert;
    }
    const std::int64_t now = OverallPlace(current);
    // At 40 per page, page 2 position 5 is 45 and page 3 position 10 is 90. With dropPlaces 40,
    // the drop of 45 raises Fell with places 45; with dropPlaces 50 it raises none. A rise gives a
    // negative difference and never alerts.
    if (now == 0 || dropPlaces <= 0 || now - before < dropPlaces)
        return std::nullopt;
    alert.kind = Alert::Kind::Fell;
    alert.places = now - before;
    return alert;
}

Alert OvertakenAlert(const RankCheck &previous, const RankCheck &current, const Rival &rival)
{
    Alert alert;
    alert.kind = Alert::Kind::Overtaken;
    alert.keyword = current.keyword;
    alert.address = current.itemAddress;
    alert.previous = previous.rankText;
    alert.now = current.rankText;
    alert.rival = rival.address;
    return alert;
}

std::vector<Alert> LinkAlerts(const LinkCheck &previous, const LinkCheck &current)
{
    // The marks are GBK constants; they are converted here so they compare with the UTF-8 marks
    // held in the checks.
    const std::string linksBack = GbkToUtf8(kLinkedBack);
    std::map<std::string, std::string> marks;
    for (const LinkedShop &shop : previous.linked)
        marks.emplace(shop.address, shop.mark);
    std::vector<Alert> alerts;
    for (size_t i = 0; i < current.linked.size(); ++i) {
        const LinkedShop &shop = current.linked[i];
        const auto it = marks.find(shop.address);
        const bool lost = shop.mark == GbkToUtf8(kNotLinkedBack)
            || shop.mark == GbkToUtf8(kLinkedPageUnreachable);
        // Only a shop that was in the previous check and marked there as linking back can alert;
        // shops new to the current check never do.
        if (it == marks.end() || it->second != linksBack || !lost)
            continue;
        Alert alert;
        alert.kind = Alert::Kind::LinkLost;
        // The index in current.linked, not in the previous check.
        alert.id = std::to_string(i);
        alert.keyword = shop.name;
        alert.address = shop.address;
        alert.previous = it->second;
        alert.now = shop.mark;
        alerts.push_back(std::move(alert));
    }
    return alerts;
}

std::string AlertLine(const Alert &alert, bool chinese)
{
    // Link alerts carry the shop's name in keyword, so the address is used only when that name is
    // empty.
    const std::string &what = alert.keyword.empty() ? alert.address : alert.keyword;
    std::string line = what + ": " + alert.previous + " -> " + alert.now;
    switch (alert.kind) {
    case Alert::Kind::Fell:
        return line
            + (chinese ? "（下降" + std::to_string(alert.places) + "名）"
                       : " (fell " + std::to_string(alert.places) + " places)");
    case Alert::Kind::OutOfPages:
        return line + (chinese ? "（掉出搜索页）" : " (out of the searched pages)");
    case Alert::Kind::LinkLost:
        return line + (chinese ? "（不再链接本店）" : " (no longer links back)");
    case Alert::Kind::Delisted:
        return line + (chinese ? "（已下架）" : " (delisted)");
    case Alert::Kind::Overtaken:
        return line
            + (chinese ? "（竞品 " + alert.rival + " 超过了你）"
                       : " (rival " + alert.rival + " passed it)");
    }
    // Reached only for a kind outside the enumerators: the bare change, with no suffix.
    return line;
}

LoggedAlert LoggedAlertOf(const Alert &alert, std::int64_t raisedMs, const std::string &frontEnd,
    const std::string &market, const std::string &shopAddress)
{
    // Rank alerts carry the marketplace and an empty shop address, and link alerts the reverse.
    // The id is 0 because AddAlerts does not bind it and the table assigns it.
    const bool link = alert.kind == Alert::Kind::LinkLost;
    return {0, raisedMs, frontEnd, AlertKindName(alert.kind), link ? std::string() : market,
        link ? shopAddress : std::string(), alert.keyword, alert.address, alert.previous, alert.now,
        alert.places, alert.rival};
}

Alert AlertOf(const LoggedAlert &logged)
{
    // A logged kind that matches no name leaves the default Fell. The log's id, time and front end
    // are not carried back.
    Alert alert;
    for (Alert::Kind kind : {Alert::Kind::Fell, Alert::Kind::OutOfPages, Alert::Kind::LinkLost,
             Alert::Kind::Delisted, Alert::Kind::Overtaken}) {
        if (logged.kind == AlertKindName(kind))
            alert.kind = kind;
    }
    alert.keyword = logged.subject;
    alert.address = logged.address;
    alert.previous = logged.previous;
    alert.now = logged.now;
    alert.places = logged.places;
    alert.rival = logged.rival;
    return alert;
}

std::string AlertsTitle(size_t count, bool chinese)
{
    // Only the English title changes with the count: "1 alert", "2 alerts".
    return chinese ? "Tallyra：" + std::to_string(count) + " 条提醒"
                   : "Tallyra: " + std::to_string(count) + (count == 1 ? " alert" : " alerts");
}

} // namespace tallyra

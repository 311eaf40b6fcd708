#pragma once

#include "history/history_db.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyra {

// A check that asks for the shop owner's attention, against the previous recorded check of
// the same row or shop. Texts are UTF-8.
struct Alert
{
    enum class Kind {
        Fell, // the item fell by at least the places asked for
        OutOfPages, // found before, not in the searched pages now
        LinkLost, // a linked shop linked back before and does not now, or cannot be read
        Delisted, // the item's own page says it is gone, and did not at the previous check
        Overtaken, // a rival followed on the row was below its item before and is above now
    };
    Kind kind = Kind::Fell;
    std::string id; // the row's id in its list, or the link's number; set by the front end
    std::string keyword; // rank: the row's keyword; link: the linked shop's name
    std::string address; // rank: the item address; link: the linked shop's address
    std::string previous; // the rank text or mark at the previous check
    std::string now; // the rank text or mark now
    std::int64_t places = 0; // Fell: how many places
    std::string rival; // Overtaken: the rival's address
};

// "fell", "out of pages", "link lost", "delisted": the JSON form of the kind.
// "fell", "out of pages", "link lost", "overtaken": the JSON form of the kind.
const char *AlertKindName(Alert::Kind kind);

// The results per page an overall place is counted with where the marketplace's own is not
// known (Paipai): the Taobao page size.
inline constexpr int kAssumedResultsPerPage = 40;

// The place of a found check counted from the first result: (page - 1) * results per page
// + position; 0 when not found. Counted wide: a damaged file may hold any page.
std::int64_t OverallPlace(const RankCheck &check);

// The alert a row's check raises against its previous check (one an alert may compare
// with): found before and not now, or (dropPlaces > 0) found at least dropPlaces places
// further down; delisted now and not before. Any other check that is no result
// (RankOutcomeTraits::result) raises none.
std::optional<Alert> RankAlert(const RankCheck &previous, const RankCheck &current, int dropPlaces);

// The alert of a rival that overtook the row's item between the two checks.
Alert OvertakenAlert(const RankCheck &previous, const RankCheck &current, const Rival &rival);

// A linked shop marked √ in the previous check of the shop and × or 无法访问 now, in the
// order of the current check; linked shops are matched by address.
std::vector<Alert> LinkAlerts(const LinkCheck &previous, const LinkCheck &current);

// One line for people: "连衣裙: 1页第3个 -> 2页第5个 (fell 42 places)", a linked shop by its
// name (its address when it has none); Chinese or English.
std::string AlertLine(const Alert &alert, bool chinese);

// The alert as the alert log keeps it: raised now by that front end, of a marketplace's row
// (rank alerts) or of a shop's links (link alerts).
LoggedAlert LoggedAlertOf(const Alert &alert, std::int64_t raisedMs, const std::string &frontEnd,
    const std::string &market, const std::string &shopAddress);
// And back, for AlertLine.
Alert AlertOf(const LoggedAlert &logged);

// The title of a desktop notification carrying `count` alerts.
std::string AlertsTitle(size_t count, bool chinese);

} // namespace tallyra

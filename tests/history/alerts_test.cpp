/*
 * Tests RankAlert, which compares an earlier and a current rank check against a drop threshold and
 * may give a Fell, OutOfPages or Delisted alert. It also tests LinkAlerts, which compares two link
 * checks shop by shop. Check() builds rank checks with a fixed market, keyword and item address
 * and a rankText of "page/position", so an alert's previous and now texts can be matched to the
 * checks.
 */
#include "history/alerts.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

// Page and position default to 0, giving rankText "0/0" for outcomes that have no place.
RankCheck Check(RankOutcome outcome, int page = 0, int position = 0)
{
    RankCheck c;
    c.market = "taobao";
    c.keyword = "kw";
    c.itemAddress = "http://i/1";
    c.outcome = outcome;
    c.page = page;
    c.position = position;
    c.rankText = std::to_string(page) + "/" + std::to_string(position);
    return c;
}

// drop is the threshold given to RankAlert, an empty kind means no alert is expected, and places
// is the expected count of places lost.
struct RankCase
{
    const char *name;
    RankCheck previous;
    RankCheck current;
    int drop;
    std::optional<Alert::Kind> kind;
    int places;
};

class RankAlertCase : public ::testing::TestWithParam<RankCase>
{ };

// Only a check that stands somewhere against one that stood somewhere says the row fell.
TEST_P(RankAlertCase, DecidesFromTheTwoChecks)
{
    const RankCase &c = GetParam();
    const std::optional<Alert> alert = RankAlert(c.previous, c.current, c.drop);
    ASSERT_EQ(alert.has_value(), c.kind.has_value());
    if (!alert)
        return;
    EXPECT_EQ(alert->kind, *c.kind);
    // Places count across pages of forty: 1/40 is place 40 and 3/1 is place 81, so the fall is 41.
    EXPECT_EQ(alert->places, c.places);
    EXPECT_EQ(alert->previous, c.previous.rankText);
    EXPECT_EQ(alert->now, c.current.rankText);
}

// A fall equal to the threshold alerts (1/1 to 1/6 with 5). A threshold of 0 turns off Fell but
// not OutOfPages. Failed, ItemCodeNotTaken, Unrecognised and Blocked now never alert, and neither
// does NotFound or ItemCodeNotTaken before. Delisted now alerts even with threshold -1 or after
// NotFound, but not when the row was already Delisted.
INSTANTIATE_TEST_SUITE_P(Alerts, RankAlertCase,
    ::testing::Values(RankCase {"exactly_n", Check(RankOutcome::Found, 1, 1),
                          Check(RankOutcome::Found, 1, 6), 5, Alert::Kind::Fell, 5},
        RankCase {"pages_of_forty", Check(RankOutcome::Found, 1, 40),
            Check(RankOutcome::Found, 3, 1), 41, Alert::Kind::Fell, 41},
        RankCase {"out_of_pages_without_threshold", Check(RankOutcome::Found, 1, 1),
            Check(RankOutcome::NotFound), 0, Alert::Kind::OutOfPages, 0},
        RankCase {"fall_without_threshold", Check(RankOutcome::Found, 1, 1),
            Check(RankOutcome::Found, 9, 1), 0, std::nullopt, 0},
        RankCase {"failed_now", Check(RankOutcome::Found, 1, 1), Check(RankOutcome::Failed), 1,
            std::nullopt, 0},
        RankCase {"code_not_taken_now", Check(RankOutcome::Found, 1, 1),
            Check(RankOutcome::ItemCodeNotTaken), 1, std::nullopt, 0},
        RankCase {"not_found_before", Check(RankOutcome::NotFound), Check(RankOutcome::NotFound), 1,
            std::nullopt, 0},
        RankCase {"code_not_taken_before", Check(RankOutcome::ItemCodeNotTaken),
            Check(RankOutcome::NotFound), 1, std::nullopt, 0},
        RankCase {"unrecognised_now", Check(RankOutcome::Found, 1, 1),
            Check(RankOutcome::Unrecognised), 1, std::nullopt, 0},
        RankCase {"blocked_now", Check(RankOutcome::Found, 1, 1), Check(RankOutcome::Blocked), 1,
            std::nullopt, 0},
        RankCase {"delisted_now", Check(RankOutcome::Found, 1, 1), Check(RankOutcome::Delisted), -1,
            Alert::Kind::Delisted, 0},
        RankCase {"delisted_after_not_found", Check(RankOutcome::NotFound),
            Check(RankOutcome::Delisted), 0, Alert::Kind::Delisted, 0},
        RankCase {"still_delisted", Check(RankOutcome::Delisted), Check(RankOutcome::Delisted), 1,
            std::nullopt, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Matched by address: a shop new in the block, or one that never linked back, is no alert;
// an unreadable page that linked back before is one.
TEST(LinkAlerts, OnlyShopsThatLinkedBackBefore)
{
    LinkCheck before;
    // Each entry is address, name and status; "√" means the shop links back, "×" means it does
    // not.
    before.linked = {{"http://a", "a", "√"}, {"http://b", "b", "×"}, {"http://c", "c", "√"},
        {"http://d", "d", "√"}};
    LinkCheck now;
    now.linked = {{"http://new", "new", "×"}, {"http://d", "d", "√"}, {"http://c", "c", "无法访问"},
        {"http://b", "b", "×"}, {"http://a", "a", "×"}};

    // Before, a, c and d linked back. Now a has lost it, c cannot be read, d still links, b never
    // did and new was not there. Only c and a alert, in the order of the current check.
    const std::vector<Alert> alerts = LinkAlerts(before, now);

    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].address, "http://c");
    EXPECT_EQ(alerts[0].id, "2");
    // The alert's now field carries the current status text as is.
    EXPECT_EQ(alerts[0].now, "无法访问");
    EXPECT_EQ(alerts[1].address, "http://a");
    // a lost its link back, so its kind is LinkLost.
    EXPECT_EQ(alerts[1].kind, Alert::Kind::LinkLost);
}

} // namespace
} // namespace tallyra

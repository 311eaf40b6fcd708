#pragma once

#include "history/alerts.h"

#include <ostream>
#include <string>
#include <vector>

namespace tallyra::cli {

// The alerts' own section for people, after the results: a title line, then one line per
// alert, "id  keyword: previous -> now (why)  address". Empty without alerts.
std::string FormatAlertSection(const std::vector<Alert> &alerts);

// [{"id":..,"kind":..,"keyword":..,"address":..,"previousRank":..,"rank":..,"places":..}]
std::string FormatAlertsJson(const std::vector<Alert> &alerts);

// A JSON object, as the results formats end it ("}\n"), with the alerts as its last member.
std::string WithAlerts(std::string jsonObject, const std::vector<Alert> &alerts);

// The alerts as one desktop notification; nothing without alerts. A notification that
// cannot be shown costs one line on `err`, never the command.
void NotifyAlerts(const std::vector<Alert> &alerts, std::ostream &err);

} // namespace tallyra::cli

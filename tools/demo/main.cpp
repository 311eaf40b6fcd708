// tallyra-demo-history: the watch-list rows, the simulator's placements and the past weeks of
// history of the demo folder that scripts/demo makes. Works in the current directory.

#include "demo_history.h"
#include "history/history_db.h"
#include "text/time_text.h"

#include <iostream>
#include <string>

namespace {

using namespace tallyra;
using namespace tallyra::demo;

// Prints the usage text to the given stream and hands back the status, so callers can return it
// directly: 0 on stdout for help, 2 on stderr for a wrong call.
int Usage(std::ostream &out, int status)
{
    out << "usage: tallyra-demo-history rows ORIGIN     the rows for the watch lists, one a line:\n"
           "                                           market<TAB>keyword<TAB>item address\n"
           "       tallyra-demo-history shops ORIGIN    the shops whose friend links it checks\n"
           "       tallyra-demo-history sim-flags       tallyra-marketsim's flags that place\n"
           "                                           today's items, one word a line\n"
           "       tallyra-demo-history write ORIGIN    the past days of the lists' rows and the\n"
           "                                           shops into 排名历史.db, where missing\n"
           "ORIGIN is the simulator's, http://127.0.0.1:PORT; texts are UTF-8.\n";
    return status;
}

// Reports the failure on stderr after the program's name and gives exit status 1.
int Failed(const std::string &why)
{
    std::cerr << "tallyra-demo-history: " << why << "\n";
    return 1;
}

} // namespace

// Picks the command from argv[1]; sim-flags must come alone, the other commands need exactly one
// ORIGIN, and anything else prints usage with status 2.
int main(int argc, char **argv)
{
    // With no arguments the command is empty and falls through to usage.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h")
        return Usage(std::cout, 0);
    if (command == "sim-flags" && argc == 2) {
        // The day comes from the history file of the current directory, so the flags place items
        // as on the day that folder has reached.
        const Expected<int> day = DayOf(HistoryFilePath(), NowMs());
        if (!day)
            return Failed(day.Why());
        for (const std::string &word : SimulatorFlags(*day))
            std::cout << word << "\n";
        return 0;
    }
    if (argc != 3)
        return Usage(std::cerr, 2);
    const std::string origin = argv[2];
    if (command == "rows") {
        for (const DemoRow &row : DemoRows())
            std::cout << row.market << '\t' << row.keyword << '\t' << ItemAddressOf(row, origin)
                      << "\n";
        return 0;
    }
    if (command == "shops") {
        for (const DemoShop &shop : DemoShops())
            std::cout << ShopAddressOf(shop, origin) << "\n";
        return 0;
    }
    if (command == "write") {
        // Rows and shops already checked on a day are left alone, so running write again reports
        // zero added.
        const Expected<Written> written = WritePastDays(HistoryFilePath(), origin, NowMs());
        if (!written)
            return Failed(written.Why());
        std::cout << "history: " << written->rankChecks << " ranking checks and "
                  << written->linkChecks << " friend-link checks of the past " << kPastDays
                  << " days added\n";
        return 0;
    }
    return Usage(std::cerr, 2);
}

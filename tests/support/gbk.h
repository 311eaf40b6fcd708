#pragma once

#include "store/watch_list_file.h"
#include "text/gbk.h"

#include <string>
#include <vector>

namespace tallyra::test {

// The GBK bytes of a UTF-8 literal, so that tests can be written in readable Chinese;
// characters GBK lacks become "?". The simulator uses it too.
inline std::string Gbk(const std::string &utf8)
{
    return Utf8ToGbk(utf8);
}

// A watch list's file bytes for rows given in UTF-8, stored in GBK as the window stores them.
inline Bytes GbkListBytes(const std::vector<std::vector<std::string>> &rows)
{
    std::vector<WatchRow> gbk;
    for (const auto &row : rows) {
        WatchRow cells;
        for (const std::string &cell : row)
            cells.push_back(Gbk(cell));
        gbk.push_back(cells);
    }
    return FormatWatchList(gbk);
}

} // namespace tallyra::test

#pragma once

// A history file that a benchmark program writes once, day by day as the checks would come
// in, and removes when the program ends.

#include "history/history_db.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tallyra::bench {

class HistoryFile
{
public:
    // `check(row, day)`: one row's check on one day.
    template <typename CheckOf>
    HistoryFile(const char *name, int days, int rows, CheckOf check)
        : m_path((std::filesystem::temp_directory_path() / name).string())
    {
        Remove();
        auto db = HistoryDb::Open(m_path);
        for (int day = 0; day < days && db; ++day) {
            std::vector<RankCheck> checks;
            checks.reserve(static_cast<size_t>(rows));
            for (int row = 0; row < rows; ++row)
                checks.push_back(check(row, day));
            if (!(*db)->AddRankChecks(checks))
                break;
        }
    }
    ~HistoryFile() { Remove(); }
    HistoryFile(const HistoryFile &) = delete;
    HistoryFile &operator=(const HistoryFile &) = delete;

    const std::string &Path() const { return m_path; }

private:
    void Remove() const
    {
        for (const char *suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(m_path + suffix);
    }

    std::string m_path;
};

} // namespace tallyra::bench

#pragma once

#include <ostream>
#include <string>

namespace tallyra::cli {

// The rows and the pages of the current row, drawn on one line of a terminal. When
// disabled it draws nothing and only passes messages through.
class ProgressBar
{
public:
    ProgressBar(std::ostream &out, bool enabled)
        : m_out(out)
        , m_enabled(enabled)
    { }

    void SetRows(int done, int total);
    void SetPages(int done, int total);
    // A line of its own, above the bar.
    void Message(const std::string &line);
    // Removes the bar from the terminal.
    void Clear();

private:
    void Draw();

    std::ostream &m_out;
    const bool m_enabled;
    bool m_shown = false;
    int m_rowsDone = 0;
    int m_rows = 0;
    int m_pagesDone = 0;
    int m_pages = 0;
};

} // namespace tallyra::cli

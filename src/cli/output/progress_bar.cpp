/*
 * Keeps one self-redrawing status line on the stream. SetRows and SetPages store counts and
 * redraw, Message prints a line above the bar and then redraws it, and Clear erases it. m_shown
 * records whether the bar sits on the current line, so the line is erased only when something is
 * there.
 */
#include "cli/output/progress_bar.h"

#include "cli/cli_locale.h"

#include <algorithm>

namespace tallyra::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr const char *kClearLine = "\r\x1b[K";

} // namespace

void ProgressBar::SetRows(int done, int total)
{
    // A row done: the next one starts with none of its pages.
    if (done != m_rowsDone)
        m_pagesDone = 0;
    m_rowsDone = done;
    m_rows = total;
    Draw();
}

void ProgressBar::SetPages(int done, int total)
{
    m_pagesDone = done;
    m_pages = total;
    Draw();
}

void ProgressBar::Message(const std::string &line)
{
    if (m_shown)
        m_out << kClearLine;
    m_out << line << "\n";
    // This stays false when Draw returns early, so a later Clear will not erase the message just
    // printed.
    m_shown = false;
    Draw();
}

void ProgressBar::Clear()
{
    if (m_shown)
        m_out << kClearLine << std::flush;
    m_shown = false;
}

void ProgressBar::Draw()
{
    if (!m_enabled || m_rows <= 0)
        return;
    // The row in work counts by the share of its pages done.
    double share = m_rowsDone;
    if (m_rowsDone < m_rows && m_pages > 0)
        share += static_cast<double>(std::clamp(m_pagesDone, 0, m_pages)) / m_pages;
    // Example: 4 rows with 1 done and 5 of 10 pages gives a share of 1.5, and 1.5 / 4 × 30 =
    // 11.25, so 11 '#' and 19 '-'. The label reads row 2/4, page 5/10, with the row number capped
    // at the total once all rows are done.
    const int filled = std::clamp(static_cast<int>(share / m_rows * kBarWidth), 0, kBarWidth);
    m_out << kClearLine << "[" << std::string(static_cast<size_t>(filled), '#')
          << std::string(static_cast<size_t>(kBarWidth - filled), '-') << "] " << Say("row ", "行 ")
          << std::min(m_rowsDone + 1, m_rows) << "/" << m_rows << Say(", page ", "，页 ")
          << m_pagesDone << "/" << m_pages << std::flush;
    m_shown = true;
}

} // namespace tallyra::cli

/*
 * Lists every exit status with the label the help shows and its meaning in both languages, and
 * turns a status number into its meaning for a log.
 */
#include "cli/exit_status.h"

#include <algorithm>
#include <iterator>

namespace tallyra::cli {

namespace {

constexpr ExitStatus kStatuses[] = {
    {kExitOk, "0", {"done", "完成"}},
    {kExitFailed, "1", {"failed", "失败"}},
    {kExitUsage, "2", {"usage error", "用法错误"}},
    {kExitUnchecked, "3", {"partly done", "部分完成"}},
    {kExitBusy, "4", {"list busy", "列表正忙"}},
    {kExitAlerts, "5", {"alerts", "有提醒"}},
    {kExitSignalled, "130, 143", {"interrupted", "被中断"}},
};

} // namespace

std::span<const ExitStatus> ExitStatuses()
{
    return kStatuses;
}

std::string ExitStatusMeaning(int status)
{
    // Above 128 the excess is the signal's number: 143 gives "ended by signal 15".
    if (status > kExitSignalled)
        return Said("ended by signal ", "被信号结束 ") + std::to_string(status - kExitSignalled);
    const auto *known = std::ranges::find(kStatuses, status, &ExitStatus::status);
    // Exactly 128 stands only for the signal row of the table, so it and any number not listed
    // read as "could not run".
    if (known == std::end(kStatuses) || status == kExitSignalled)
        return Said("could not run", "无法运行");
    return known->meaning.Said();
}

} // namespace tallyra::cli

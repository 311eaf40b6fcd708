#pragma once

#include "ranking/ranking_run.h"
#include "web/text.h"

#include <string>

// The ranking texts as GBK bytes (the source files are UTF-8).
namespace tallyra {

// 计算中...
inline constexpr const char *kSearchingText = "\xBC\xC6\xCB\xE3\xD6\xD0...";
// 检测失败
inline constexpr const char *kCheckFailedText = "\xBC\xEC\xB2\xE2\xCA\xA7\xB0\xDC";
// 提取宝贝特征码失败, shown with the title 信息： and no icon
inline constexpr const char *kTargetFailureText
    = "\xCC\xE1\xC8\xA1\xB1\xA6\xB1\xB4\xCC\xD8\xD5\xF7\xC2\xEB\xCA\xA7\xB0\xDC";
inline constexpr const char *kTargetFailureTitle = "\xD0\xC5\xCF\xA2\xA3\xBA";
// 请先添加一条要检测的数据, shown with the title 提示
inline constexpr const char *kEmptyListText = "\xC7\xEB\xCF\xC8\xCC\xED\xBC\xD3\xD2\xBB\xCC\xF5"
                                              "\xD2\xAA\xBC\xEC\xB2\xE2\xB5\xC4\xCA\xFD\xBE\xDD";
inline constexpr const char *kEmptyListTitle = "\xCC\xE1\xCA\xBE";

// "3页第12个": page 3, twelfth result.
inline Text RankText(int page, int position)
{
    return std::to_string(page) + "\xD2\xB3\xB5\xDA" + std::to_string(position) + "\xB8\xF6";
}

// The page count as a row's result quotes it: the text exactly as the user left it, or the
// cap when it asks for more pages than a row searches.
inline Text SearchedPageCountText(const Text &pageCountText)
{
    return ParsePageCount(pageCountText) > kMostPagesPerRow ? std::to_string(kMostPagesPerRow)
                                                            : pageCountText;
}

// "不在10页内".
inline Text NotFoundText(const Text &pageCountText)
{
    return "\xB2\xBB\xD4\xDA" + SearchedPageCountText(pageCountText) + "\xD2\xB3\xC4\xDA";
}

// The history as a row's search starts: every result moves one place on, the oldest
// drops out, and the rank shows kSearchingText until the row ends.
inline RankHistory ShiftedRankHistory(const RankHistory &h)
{
    return {kSearchingText, h.rank, h.lastRank};
}

} // namespace tallyra

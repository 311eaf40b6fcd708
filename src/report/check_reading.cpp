#include "report/check_reading.h"

namespace tallyra {

CheckReading ReadCheck(const RankCheck &check)
{
    switch (check.outcome) {
    case RankOutcome::Found:
        return {true, true, {}};
    case RankOutcome::NotFound:
        return {true, false, {}};
    case RankOutcome::Failed:
        return {false, false, "检测失败"};
    case RankOutcome::ItemCodeNotTaken:
        return {false, false, "未取得宝贝特征码"};
    }
    return {false, false, RankOutcomeName(check.outcome)};
}

} // namespace tallyra

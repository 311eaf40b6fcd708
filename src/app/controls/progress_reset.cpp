/*
 * One shared lambda empties both progress bars, and it is connected to the user actions of the tab
 * control, the three address and keyword edits and the page-count combo. Each connection uses the
 * window as its context, so it ends with the window. The lambda checks RankingRunning when a
 * signal fires, not when it is connected, so a running ranking keeps its bars.
 */
#include "app/controls/progress_reset.h"

#include "app/controls/control_table.h"
#include "app/ranking/window_ranking.h"
#include "app/shell/main_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>

namespace tallyra {

void EmptyProgressOnUserAction(MainWindow &window)
{
    const auto empty = [&window] {
        if (window.RankingRunning())
            return;
        // Both bars are emptied by giving both values as zero. A bar missing from the window is
        // skipped.
        for (const char *name : {kPageProgressBar, kRowProgressBar}) {
            if (auto *bar = window.Control<QProgressBar>(name))
                ShowProgress(bar, 0, 0);
        }
    };
    if (auto *tabs = window.Control<QTabWidget>(kMainTabs))
        QObject::connect(tabs, &QTabWidget::currentChanged, &window, empty);
    for (const char *name : {kKeywordEdit, kItemAddressEdit, kShopAddressEdit}) {
        if (auto *edit = window.Control<QLineEdit>(name))
            QObject::connect(edit, &QLineEdit::textEdited, &window, empty);
    }
    if (auto *pages = window.Control<QComboBox>(kPageCountBox)) {
        // lineEdit() is null for a combo that is not editable. In that case only a choice from its
        // list empties the bars.
        if (QLineEdit *edit = pages->lineEdit())
            QObject::connect(edit, &QLineEdit::textEdited, &window, empty);
        QObject::connect(pages, &QComboBox::activated, &window, empty);
    }
}

} // namespace tallyra

/*
 * Installs Qt's own base translations, keeping the user's Chinese variant where the locale is
 * Chinese and otherwise using simplified Chinese for China.
 */
#include "app/shell/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tallyra {

bool LoadQtTranslations(const QLocale &userLocale)
{
    const QLocale chinese = userLocale.language() == QLocale::Chinese
        ? userLocale
        : QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    // Owned by the application, for as long as it runs.
    auto *translator = new QTranslator(QCoreApplication::instance());
    // Looks for files such as qtbase_zh_CN.qm in Qt's translations directory; when none loads, the
    // unused translator is deleted and false returned.
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace tallyra

#pragma once

#include <QLocale>

namespace tallyra {

// Qt's own texts (the file dialog's "Look in", "Cancel", ...) in the window's language, Chinese:
// the user's own Chinese where the locale is one, else simplified Chinese. Uses the
// translations Qt's installation ships (Debian: qt6-translations-l10n); without them Qt's
// texts stay English. Whether they were loaded.
bool LoadQtTranslations(const QLocale &userLocale = QLocale::system());

} // namespace tallyra

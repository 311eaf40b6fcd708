#pragma once

#include "history/history_db.h"

#include <QByteArray>
#include <QDialog>

class QWebEngineProfile;
class QWebEngineView;

namespace tallyra {

// The scheme the kept pages are served under; registered before the web engine starts
// (RegisterKeptPageScheme, called by PrepareWebEngine).
inline constexpr char kKeptPageScheme[] = "tallyra-kept";
void RegisterKeptPageScheme();

// What the view is given for a kept page: the GBK body as UTF-8 behind a byte-order mark
// (which wins over any charset the page names), a Content-Security-Policy that allows
// nothing but inline style, a style that marks the links naming `itemCode` (its letters
// and digits only; a number only as a whole parameter value), and the page's <link> elements made
// inert, since a preconnect or DNS prefetch is no request the view could refuse.
QByteArray KeptPageHtml(const Bytes &body, const std::string &itemCode);

// A kept result page, offline: a profile of its own that keeps nothing on disk, scripts
// off, every request but the page's own refused, and no navigation away from it. The page
// cannot call out or act.
class KeptPageDialog : public QDialog
{
    Q_OBJECT

public:
    KeptPageDialog(const RankCheck &check, StoredPage page, QWidget *parent = nullptr);
    ~KeptPageDialog() override;

    QWebEngineView *View() const { return m_view; }

private:
    QWebEngineProfile *m_profile = nullptr;
    QWebEngineView *m_view = nullptr;
};

// Opens the kept page of a check in its own dialog, shown; or says in a message box why it
// cannot. Nothing when the check has none.
QWidget *OpenKeptPage(const RankCheck &check, const std::string &historyPath, QWidget *parent);

} // namespace tallyra

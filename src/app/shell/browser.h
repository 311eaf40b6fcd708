#pragma once

#include "text/text.h"

#include <QUrl>
#include <QWidget>

class QWebEngineView;

namespace tallyra {

// The embedded browser of the window: setting its address loads the page.
// Without an engine (tests) it only keeps the address and paints nothing. The engine's view
// is made once the browser view has first been painted, i.e. shown: each one costs a
// renderer process and tens of megabytes, which a page on a tab nobody opens should not.
class BrowserView : public QWidget
{
    Q_OBJECT

public:
    BrowserView(bool withEngine, QWidget *parent);

    void SetAddress(const QUrl &address);
    QUrl Address() const { return m_address; }
    QWebEngineView *EngineView() const { return m_engine; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void MakeEngine();

    bool m_withEngine;
    bool m_engineDue = false;
    QWebEngineView *m_engine = nullptr;
    QUrl m_address;
};

// An address as the configuration gives it: with a scheme it is used as it stands; a name
// without one is a page shipped with the program, looked up beside the executable and then
// in the source tree. GBK bytes outside ASCII are percent-encoded unchanged.
QUrl PageAddress(const Text &address);

// Opens the address in the platform's web browser. False when it cannot be opened; the
// user is not told.
bool OpenInBrowser(const Text &address);

} // namespace tallyra

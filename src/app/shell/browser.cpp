#include "app/shell/browser.h"

#include "store/files.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineView>

#include <iostream>

namespace tallyra {

namespace {

bool HasScheme(const Text &address)
{
    const size_t colon = address.find(':');
    // One letter before the colon is a drive, not a scheme.
    if (colon == Text::npos || colon < 2)
        return false;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(address[0]))
        return false;
    for (size_t i = 1; i < colon; ++i) {
        const char c = address[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

QByteArray PercentEncodeHighBytes(const Text &address)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(static_cast<qsizetype>(address.size()));
    for (const char c : address) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || b <= 0x20 || b == 0x7F) {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0xF]);
        } else {
            out.append(c);
        }
    }
    return out;
}

bool IsBelow(const QString &path, const QString &dir)
{
    return !dir.isEmpty() && (path == dir || path.startsWith(dir + QLatin1Char('/')));
}

// The places a page shipped with the program may be: beside the program in a build tree, in
// the data directory of an installed program, and, for programs of the build tree only (the
// tests), in the source tree. An installed program never reads the tree it was built from.
QStringList ShippedPageDirs()
{
    const QDir program(QCoreApplication::applicationDirPath());
    QStringList dirs {program.path(),
        QDir::cleanPath(program.filePath(QString::fromUtf8(TALLYRA_INSTALLED_DATA_DIR)))};
    const QString buildTree = QFileInfo(QString::fromUtf8(TALLYRA_BUILD_TREE)).canonicalFilePath();
    if (IsBelow(QFileInfo(program.path()).canonicalFilePath(), buildTree))
        dirs << QDir::cleanPath(QString::fromUtf8(TALLYRA_SOURCE_RESOURCES));
    return dirs;
}

QString ShippedPagePath(const QString &name)
{
    const QStringList dirs = ShippedPageDirs();
    for (const QString &dir : dirs) {
        const QString path = QDir(dir).filePath(name);
        if (QFileInfo::exists(path))
            return QDir::cleanPath(path);
    }
    // A missing page is a fault of the installation; the view shows the engine's error page.
    std::cerr << "tallyra: " << name.toStdString() << " is missing; looked in "
              << dirs.join(QStringLiteral(", ")).toStdString() << "\n";
    return QDir(dirs.front()).filePath(name);
}

} // namespace

BrowserView::BrowserView(bool withEngine, QWidget *parent)
    : QWidget(parent)
    , m_withEngine(withEngine)
{ }

void BrowserView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Starting the engine blocks for most of a second; after the first paint the window is
    // there meanwhile and only the page comes later.
    if (m_withEngine && !m_engine && !m_engineDue) {
        m_engineDue = true;
        QTimer::singleShot(0, this, [this] { MakeEngine(); });
    }
}

void BrowserView::MakeEngine()
{
    m_engine = new QWebEngineView(this);
    m_engine->setGeometry(rect());
    if (!m_address.isEmpty())
        m_engine->setUrl(m_address);
    m_engine->show();
}

void BrowserView::SetAddress(const QUrl &address)
{
    m_address = address;
    if (m_engine)
        m_engine->setUrl(address);
}

void BrowserView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_engine)
        m_engine->setGeometry(rect());
}

QUrl PageAddress(const Text &address)
{
    if (address.empty())
        return {};
    if (HasScheme(address))
        return QUrl::fromEncoded(PercentEncodeHighBytes(address), QUrl::TolerantMode);
    const std::string native = NativePath(address);
    const QString name
        = QFile::decodeName(QByteArray(native.data(), static_cast<qsizetype>(native.size())));
    if (QDir::isAbsolutePath(name))
        return QUrl::fromLocalFile(name);
    return QUrl::fromLocalFile(ShippedPagePath(name));
}

bool OpenInBrowser(const Text &address)
{
    const QUrl url = PageAddress(address);
    if (!url.isValid() || url.isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace tallyra

#include "app/history/kept_page_view.h"

#include "app/shell/messages.h"
#include "text/gbk.h"

#include <QBuffer>
#include <QDateTime>
#include <QLabel>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cctype>

namespace tallyra {

namespace {

QUrl PageUrl()
{
    return QUrl(QString::fromLatin1(kKeptPageScheme) + QStringLiteral(":page"));
}

// Lets the page itself through and nothing else, whatever asks: an image, a style sheet, a
// frame, a font, a form, a ping.
// (The page's policy refuses them first; this holds should a request get past it.)
class RefuseAllButThePage : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.requestUrl() != PageUrl())
            info.block(true);
    }
};

class KeptPageHandler : public QWebEngineUrlSchemeHandler
{
public:
    KeptPageHandler(QByteArray html, QObject *parent)
        : QWebEngineUrlSchemeHandler(parent)
        , m_html(std::move(html))
    { }
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        if (job->requestUrl() != PageUrl()) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(m_html);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html"), buffer);
    }

private:
    const QByteArray m_html;
};

// Stays on the page: a link, a form, a refresh or a frame never takes the view elsewhere.
class OfflinePage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        return isMainFrame && url == PageUrl();
    }
    // The policy's refusals of what the page names are expected, not the program's news.
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override
    { }
};

QString KindText(PageKind kind)
{
    switch (kind) {
    case PageKind::Results:
        return QString::fromUtf8("结果页");
    case PageKind::NoResults:
        return QString::fromUtf8("无结果的页");
    case PageKind::PastTheEnd:
        return QString::fromUtf8("最后一页之后");
    case PageKind::Unrecognised:
        return QString::fromUtf8("无法识别的页面");
    case PageKind::Blocked:
        return QString::fromUtf8("访问受限的页面");
    case PageKind::Failed:
        break;
    }
    return QString::fromUtf8("未读到的页面");
}

// "<link" and "</link" as a tag name of another element, which the engine does not act on.
std::string WithInertLinks(const std::string &html)
{
    std::string out;
    out.reserve(html.size());
    size_t i = 0;
    while (i < html.size()) {
        const size_t lt = html.find('<', i);
        if (lt == std::string::npos)
            break;
        out.append(html, i, lt + 1 - i);
        i = lt + 1;
        const size_t name = i < html.size() && html[i] == '/' ? i + 1 : i;
        if (html.size() - name >= 4 && EqualsIgnoringAsciiCase(html.substr(name, 4), "link")
            && (name + 4 == html.size()
                || !std::isalnum(static_cast<unsigned char>(html[name + 4])))) {
            out.append(html, i, name - i);
            out += "tallyra-inert-link";
            i = name + 4;
        }
    }
    out.append(html, i);
    return out;
}

} // namespace

void RegisterKeptPageScheme()
{
    if (QWebEngineUrlScheme::schemeByName(kKeptPageScheme).name() == kKeptPageScheme)
        return;
    // No access to anything else: the page's origin is opaque.
    QWebEngineUrlScheme scheme(kKeptPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QByteArray KeptPageHtml(const Bytes &body, const std::string &itemCode)
{
    std::string code;
    for (const char c : itemCode) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            code += c;
    }
    // Before the page's own markup, so that the parser puts both into its head.
    std::string html = "\xEF\xBB\xBF<meta http-equiv=\"Content-Security-Policy\" "
                       "content=\"default-src 'none'; style-src 'unsafe-inline'; "
                       "img-src data:; form-action 'none'; base-uri 'none'\">";
    if (!code.empty()) {
        // A number is a whole parameter value, so that id 777 does not mark id 17770.
        const bool number = code.find_first_not_of("0123456789") == std::string::npos;
        const std::string selector = number
            ? "a[href$=\"=" + code + "\"],a[href*=\"=" + code + "&\"],a[href*=\"=" + code + "#\"]"
            : "a[href*=\"" + code + "\" i]";
        html += "<style>" + selector
            + "{outline:3px solid #d00000;outline-offset:2px;background:#ffe600;}</style>";
    }
    html += WithInertLinks(GbkToUtf8(body));
    return QByteArray::fromStdString(html);
}

KeptPageDialog::KeptPageDialog(const RankCheck &check, StoredPage page, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("结果页 - ") + QString::fromStdString(check.keyword));
    resize(1000, 760);

    // Off the record: no cookies, cache or storage on disk, shared with no other view.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setUrlRequestInterceptor(new RefuseAllButThePage(m_profile));
    m_profile->installUrlSchemeHandler(
        kKeptPageScheme, new KeptPageHandler(KeptPageHtml(page.body, check.itemCode), m_profile));
    QWebEngineSettings *settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);

    m_view = new QWebEngineView;
    m_view->setPage(new OfflinePage(m_profile, m_view));
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setUrl(PageUrl());

    auto *about = new QLabel(QString::fromUtf8("第%1页，%2，读于 %3\n")
                                 .arg(page.page)
                                 .arg(KindText(page.kind))
                                 .arg(QDateTime::fromMSecsSinceEpoch(check.startedMs)
                                          .toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        + QString::fromStdString(page.address)
        + QString::fromUtf8(
            "\n离线显示：不运行脚本，不加载图片、样式和链接；本宝贝的链接用黄底红框标出。"));
    about->setTextInteractionFlags(Qt::TextSelectableByMouse);
    about->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(about);
    layout->addWidget(m_view, 1);
}

KeptPageDialog::~KeptPageDialog()
{
    // The page before its profile, or the engine keeps the profile alive past its owner.
    delete m_view;
    m_view = nullptr;
}

QWidget *OpenKeptPage(const RankCheck &check, const std::string &historyPath, QWidget *parent)
{
    if (!check.pageKept)
        return nullptr;
    Result read;
    std::optional<StoredPage> page;
    if (Expected<std::unique_ptr<HistoryDb>> db = HistoryDb::Open(historyPath, 200)) {
        if (Expected<std::optional<StoredPage>> kept = (*db)->KeptPageOf(check.id))
            page = std::move(*kept);
        else
            read = kept.Status();
    } else {
        read = db.Status();
    }
    if (!read || !page) {
        ShowMessage(Message {QString::fromUtf8("提示"),
            QString::fromUtf8("读不出这次检测的结果页：\n")
                + QString::fromStdString(read ? std::string("已被删除") : read.Why()),
            true});
        return nullptr;
    }
    auto *dialog = new KeptPageDialog(check, std::move(*page), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

} // namespace tallyra

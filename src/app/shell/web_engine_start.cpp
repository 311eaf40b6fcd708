#include "app/shell/web_engine_start.h"

#include "app/history/kept_page_view.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QString>

#include <utility>

namespace tallyra {

namespace {

constexpr char kGlIntegration[] = "QT_XCB_GL_INTEGRATION";
constexpr char kEngineFlags[] = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr char kNoUnsandboxedZygote[] = "--no-unsandboxed-zygote";

bool g_setGlIntegration = false;
QtMessageHandler g_nextHandler = nullptr;

// With no GL the platform and the engine each say so once at start; both are expected.
void DropNoGlNotices(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QString expected[] = {
        QStringLiteral("QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor "
                       "EGL are enabled"),
        QStringLiteral("No suitable graphics backend found"),
    };
    const QString text = message.trimmed();
    for (const QString &notice : expected) {
        if (text == notice)
            return;
    }
    if (g_nextHandler)
        g_nextHandler(type, context, message);
    else
        qt_message_output(type, context, message);
}

} // namespace

void PrepareWebEngine(bool useGraphicsCard)
{
    // The browser views need shared GL contexts, set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Schemes are known to the engine only when registered before it starts.
    RegisterKeptPageScheme();
    // The engine reads its flags when the first view is made, so they stay in the
    // environment; to a web-engine program started from the window they change nothing.
    QByteArray flags = qgetenv(kEngineFlags).trimmed();
    if (!flags.split(' ').contains(kNoUnsandboxedZygote)) {
        flags += flags.isEmpty() ? kNoUnsandboxedZygote : QByteArray(" ") + kNoUnsandboxedZygote;
        qputenv(kEngineFlags, flags);
    }
    if (useGraphicsCard || !qEnvironmentVariableIsEmpty(kGlIntegration)
        || !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")
        || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return;
    // Without a GL integration the engine's shared context is never made and Chromium
    // draws without the GPU; the views' scene graph then draws in software too.
    qputenv(kGlIntegration, "none");
    g_setGlIntegration = true;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    g_nextHandler = qInstallMessageHandler(DropNoGlNotices);
}

void FinishWebEnginePreparation()
{
    // The platform read the variable while the application was made.
    if (std::exchange(g_setGlIntegration, false))
        qunsetenv(kGlIntegration);
}

} // namespace tallyra

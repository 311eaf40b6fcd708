#include "app/app_icon.h"
#include "app/shell.h"
#include "config/config.h"
#include "web/fetch_page.h"

#include <QApplication>

#include <iostream>

int main(int argc, char *argv[])
{
    // The browser views need shared GL contexts, set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(tallyra::AppIcon());
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(tallyra::kDesktopId));

    const tallyra::Config config = tallyra::LoadConfig(tallyra::ConfigFilePath(), std::cerr);
    tallyra::FetchGlobalInit();

    tallyra::Shell shell(config);
    shell.Window().show();
    const int status = app.exec();
    shell.ShutDown();
    return status;
}

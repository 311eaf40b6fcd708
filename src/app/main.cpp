/*
 * Starts the program: loads the configuration, reporting its problems on standard error, readies
 * the web engine, builds the Qt application with its icon and translations, then shows the shell's
 * window until the event loop ends.
 */
#include "app/shell/app_icon.h"
#include "app/shell/qt_translations.h"
#include "app/shell/shell.h"
#include "app/shell/web_engine_start.h"
#include "config/config.h"
#include "net/fetch_page.h"

#include <QApplication>

#include <iostream>

int main(int argc, char *argv[])
{
    const tallyra::Config config = tallyra::LoadConfig(tallyra::ConfigFilePath(), std::cerr);
    // Runs before QApplication exists; its finishing step runs right after.
    tallyra::PrepareWebEngine(config.webViewGpu);
    QApplication app(argc, argv);
    tallyra::FinishWebEnginePreparation();
    QApplication::setWindowIcon(tallyra::AppIcon());
    tallyra::LoadQtTranslations();
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(tallyra::kDesktopId));

    tallyra::FetchGlobalInit();

    tallyra::Shell shell(config);
    shell.Window().show();
    const int status = app.exec();
    shell.ShutDown();
    return status;
}

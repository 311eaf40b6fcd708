// tallyra-render-icons OUTPUT_DIR NAME SIDE...
// Writes OUTPUT_DIR/SIDExSIDE/apps/NAME.png for every SIDE, the layout of an icon theme, from
// the drawing the window uses, so the installed icon is the one the window shows.

#include "app/shell/app_icon.h"

#include <QDir>
#include <QString>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::cerr << "usage: tallyra-render-icons OUTPUT_DIR NAME SIDE...\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int side = std::atoi(argv[i]);
        if (side < 1 || side > 4096) {
            std::cerr << "tallyra-render-icons: bad side " << argv[i] << "\n";
            return 2;
        }
        const QString dir = QStringLiteral("%1x%1/apps").arg(side);
        const QString path = out.filePath(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!out.mkpath(dir) || !tallyra::DrawAppIcon(side).save(path, "PNG")) {
            std::cerr << "tallyra-render-icons: cannot write " << path.toStdString() << "\n";
            return 1;
        }
    }
    return 0;
}

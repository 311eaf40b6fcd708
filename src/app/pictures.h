#pragma once

#include "app/control_table.h"

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace tallyra {

// The program's icon and the previews of the two online-status button styles, drawn here
// so that the program ships no image files.
QIcon AppIcon();
QPixmap DrawPicture(Picture picture, QSize size);

} // namespace tallyra

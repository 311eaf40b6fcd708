#pragma once

#include "app/controls/control_table.h"

#include <QPixmap>
#include <QSize>

namespace tallyra {

// The previews of the two online-status button styles, drawn here so that the program ships
// no image files.
QPixmap DrawPicture(Picture picture, QSize size);

} // namespace tallyra

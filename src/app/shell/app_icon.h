#pragma once

#include <QIcon>
#include <QImage>

namespace tallyra {

// The name the desktop entry, the metadata and the icon theme know the program by.
inline constexpr const char *kDesktopId = "example.tallyra.Tallyra";

// The program's icon, drawn here so that the window needs no image files; the installed
// icon theme files are rendered from the same drawing when the program is built.
QImage DrawAppIcon(int side);
QIcon AppIcon();

} // namespace tallyra

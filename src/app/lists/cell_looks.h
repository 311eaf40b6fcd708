#pragma once

#include "text/text.h"

#include <QColor>

namespace tallyra {

// Colours that make a list readable at a glance. An invalid colour leaves the view's own.
inline const QColor kGoodColour(0, 128, 0);
inline const QColor kBadColour(200, 0, 0);
inline const QColor kMutedColour(140, 140, 140);

// Picks the text colour of a cell from its text; one per column at most.
using CellColourRule = QColor (*)(const Text &text);

// "√" green, "×" red, "无法访问" grey; anything else as the view draws it.
QColor FriendLinkStateColour(const Text &state);

} // namespace tallyra

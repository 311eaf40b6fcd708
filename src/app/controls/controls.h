#pragma once

#include "app/controls/control_table.h"
#include "text/text.h"

#include <optional>

class QWidget;

namespace tallyra {

// Marks a widget as a control of the window's table, with its kind and definition order.
void MarkControl(QWidget *control, ControlKind kind, int definitionOrder);
std::optional<ControlKind> KindOf(const QWidget *control);
int DefinitionOrder(const QWidget *control);

// The control's name as defined in the window, as GBK text.
Text ControlName(const QWidget *control);

// The text of an edit box (multi-line ones with CR LF line ends), the edit field of a
// combo box, or the caption of a button or label.
Text ControlText(const QWidget *control);
void SetControlText(QWidget *control, const Text &text);

// Radio buttons and check boxes. Clearing the chosen radio button of a set leaves the set
// with none chosen.
bool IsSelected(const QWidget *control);
void SetSelected(QWidget *control, bool selected);

} // namespace tallyra

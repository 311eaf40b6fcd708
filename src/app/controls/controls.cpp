/*
 * Each widget carries its table kind and definition order as dynamic Qt properties. MarkControl
 * sets them, and KindOf and DefinitionOrder read them back. Text crosses here between the
 * program's GBK Text and Qt's QString. ControlText picks its getter from the widget's Qt class,
 * trying line edit, plain text edit, combo box, button and label in turn, and SetControlText
 * follows the same order. Multi-line texts gain CR LF on the way out and lose it on the way in, so
 * a read followed by a write keeps the line ends. Widgets of any other class read as empty text
 * and ignore writes.
 */
#include "app/controls/controls.h"

#include "app/shell/gbk_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVariant>

namespace tallyra {

namespace {

// The property names are private to this file, so only MarkControl can give a widget a kind and an
// order.
constexpr char kKindProperty[] = "tallyraControlKind";
constexpr char kOrderProperty[] = "tallyraDefinitionOrder";

// Puts a CR before each LF, so "a\nb" (3 bytes) becomes "a\r\nb" (4 bytes). Scanning bytes works
// on GBK because its trail bytes are never 0x0A.
Text WindowsLineEnds(Text text)
{
    Text out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Only CR LF pairs become LF; a lone CR stays in the text.
QString PlainLineEnds(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

} // namespace

void MarkControl(QWidget *control, ControlKind kind, int definitionOrder)
{
    control->setProperty(kKindProperty, static_cast<int>(kind));
    control->setProperty(kOrderProperty, definitionOrder);
}

std::optional<ControlKind> KindOf(const QWidget *control)
{
    const QVariant kind = control->property(kKindProperty);
    // A widget that MarkControl never touched has no such property, so it reports no kind and
    // callers can tell it is outside the table.
    if (!kind.isValid())
        return std::nullopt;
    return static_cast<ControlKind>(kind.toInt());
}

int DefinitionOrder(const QWidget *control)
{
    // An unmarked widget gives 0, because an invalid QVariant converts to 0.
    return control->property(kOrderProperty).toInt();
}

Text ControlName(const QWidget *control)
{
    return ToGbk(control->objectName());
}

Text ControlText(const QWidget *control)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(control))
        return ToGbk(edit->text());
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(control))
        return WindowsLineEnds(ToGbk(edit->toPlainText()));
    if (const auto *combo = qobject_cast<const QComboBox *>(control))
        return ToGbk(combo->currentText());
    if (const auto *button = qobject_cast<const QAbstractButton *>(control))
        return ToGbk(button->text());
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return ToGbk(label->text());
    return {};
}

void SetControlText(QWidget *control, const Text &text)
{
    const QString value = FromGbk(text);
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        edit->setText(value);
        edit->setCursorPosition(0); // show the start of a long text, as an edit box does
    } else if (auto *edit = qobject_cast<QPlainTextEdit *>(control))
        edit->setPlainText(PlainLineEnds(value));
    else if (auto *combo = qobject_cast<QComboBox *>(control))
        combo->setEditText(value);
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setText(value);
    else if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(value);
}

bool IsSelected(const QWidget *control)
{
    const auto *button = qobject_cast<const QAbstractButton *>(control);
    // Any widget that is not a button counts as not selected, and SetSelected leaves it untouched.
    return button && button->isChecked();
}

void SetSelected(QWidget *control, bool selected)
{
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (button)
        button->setChecked(selected);
}

} // namespace tallyra

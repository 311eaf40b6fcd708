/*
 * Controls are given rectangles relative to the whole tab control, tab row included. Each page
 * child keeps that rectangle in a dynamic property, and its real geometry is the rectangle moved
 * back by the page origin that the style reports. For example, a rectangle at (10, 40) with the
 * page origin at (2, 24) sits at (8, 16) on its page. Resizing, showing, a style change or a font
 * change can move the page area, so each of them places every kept child again. PlaceOnPage needs
 * the page to exist already, because it parents the control to widget(page).
 */
#include "app/controls/tab_control.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QVariant>

namespace tallyra {

namespace {

constexpr char kPlaceProperty[] = "tallyraPlaceOnTabControl";

} // namespace

TabControl::TabControl(QWidget *parent)
    : QTabWidget(parent)
{ }

void TabControl::PlaceOnPage(QWidget *control, int page, const QRect &rect)
{
    control->setParent(widget(page));
    // The rectangle as the table gives it is kept, so later moves can start from it again rather
    // than from an already shifted geometry.
    control->setProperty(kPlaceProperty, rect);
    control->setGeometry(rect.translated(-PageOrigin()));
}

QPoint TabControl::PageOrigin() const
{
    // The same rectangle QTabWidget gives its page stack.
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).topLeft();
}

void TabControl::resizeEvent(QResizeEvent *event)
{
    // The base class lays out the tab bar and page stack first, so PageOrigin reads the new area.
    QTabWidget::resizeEvent(event);
    PlaceChildren();
}

void TabControl::showEvent(QShowEvent *event)
{
    QTabWidget::showEvent(event);
    PlaceChildren();
}

void TabControl::changeEvent(QEvent *event)
{
    QTabWidget::changeEvent(event);
    // A style or font change can change the height of the tab row, which moves the page origin.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        PlaceChildren();
}

void TabControl::PlaceChildren()
{
    const QPoint origin = PageOrigin();
    for (int page = 0; page < count(); ++page) {
        for (QObject *child : widget(page)->children()) {
            auto *control = qobject_cast<QWidget *>(child);
            if (!control)
                continue;
            const QVariant place = control->property(kPlaceProperty);
            // Only children placed through PlaceOnPage carry the property; any other child of a
            // page keeps its own geometry.
            if (place.isValid())
                control->setGeometry(place.toRect().translated(-origin));
        }
    }
}

} // namespace tallyra

#pragma once

#include <QTabWidget>

namespace tallyra {

// A tab control whose page children are placed relative to the tab control itself, the tab
// row included, as the window's table gives them. Each child's place is kept and the child
// is moved into the page by the offset of the page area, whenever that offset can change.
class TabControl : public QTabWidget
{
    Q_OBJECT

public:
    explicit TabControl(QWidget *parent);

    // Adds a control to page `page` at `rect` relative to this tab control.
    void PlaceOnPage(QWidget *control, int page, const QRect &rect);

    // Where the pages' area starts, relative to this tab control.
    QPoint PageOrigin() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void PlaceChildren();
};

} // namespace tallyra

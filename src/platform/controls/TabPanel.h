#pragma once

#include "platform/controls/Controls.h"

#include <QTabBar>
#include <QWidget>
#include <functional>
#include <vector>

// A tab panel: a row of tabs centred on the top edge of a framed box, and one
// page per tab. A page covers the whole panel (under the tabs) and shows only
// while its tab is selected, so the controls built on a page come and go with
// it. Pages are transparent: the frame shows through around their controls,
// and a press on a page's empty part goes on to the window.
namespace Controls {

class TabPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TabPanel(QWidget *parent = nullptr);

    void setPages(const QStringList &titles);
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    // The page's container; nullptr for a page the panel does not have.
    QWidget *page(int index) const;
    int currentPage() const { return m_tabs->currentIndex(); }
    void setCurrentPage(int index) { m_tabs->setCurrentIndex(index); }
    // The page `step` pages on (negative: back), round the ends.
    void stepPage(int step);
    QTabBar *tabBar() const { return m_tabs; }
    // True while the focused tabs take a key that chooses a page (the arrow
    // keys), so that onChange can leave the focus on them for the next one.
    bool choosingOnTabs() const;

    // Runs whenever another page is selected.
    std::function<void()> onChange;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeTabs();
    // Shows the selected page; and hides the others when `hideOthers`.
    void showCurrentPage(bool hideOthers);
    QTabBar *m_tabs;
    std::vector<QWidget *> m_pages;
};

// Builds `table` inside `container` (a page, or any control of the window),
// the geometry in the table being in `window` coordinates as everywhere in
// the kit. Creation order is stacking order within the container.
ControlSet buildInside(QWidget *window, QWidget *container, std::span<const ControlDef> table);

// The kit's maker for Kind::TabPanel: one page per line of the text.
QWidget *createTabPanel(QWidget *window, const ControlDef &def);

} // namespace Controls

#include "platform/controls/TabPanel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyleOptionTabWidgetFrame>

namespace Controls {

namespace {

// The tabs, which know while they are handling a key of their own.
class Tabs : public QTabBar
{
public:
    using QTabBar::QTabBar;
    bool keying = false;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        keying = true;
        QTabBar::keyPressEvent(event);
        keying = false;
    }
};

} // namespace

TabPanel::TabPanel(QWidget *parent) : QWidget(parent), m_tabs(new Tabs(this))
{
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    // The tabs are a Tab stop whose arrow keys choose the page; Ctrl+Tab and
    // Ctrl+Shift+Tab go to the next and the previous page from anywhere in
    // the window.
    m_tabs->setFocusPolicy(Qt::TabFocus);
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    auto *previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this);
    connect(next, &QShortcut::activated, this, [this] { stepPage(1); });
    connect(previous, &QShortcut::activated, this, [this] { stepPage(-1); });
    // The chosen page shows, and onChange may give it the focus, before the
    // page left is hidden: a page hidden with the focus in it would pass the
    // focus down the window's Tab chain first, and a reader would start to
    // say a control the user never went to.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int) {
        showCurrentPage(false);
        if (onChange)
            onChange();
        showCurrentPage(true);
    });
}

void TabPanel::setPages(const QStringList &titles)
{
    const QSignalBlocker blocker(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    for (QWidget *p : m_pages)
        delete p;
    m_pages.clear();
    for (const QString &title : titles) {
        m_tabs->addTab(title);
        auto *p = new QWidget(this);
        p->setObjectName(objectName() + QStringLiteral(".page.") + title);
        p->setAccessibleName(title);
        p->setGeometry(rect());
        m_pages.push_back(p);
    }
    m_tabs->setCurrentIndex(titles.isEmpty() ? -1 : 0);
    placeTabs();
    showCurrentPage(true);
}

bool TabPanel::choosingOnTabs() const { return static_cast<const Tabs *>(m_tabs)->keying; }

void TabPanel::stepPage(int step)
{
    const int count = pageCount();
    if (count > 0 && isEnabled())
        setCurrentPage((currentPage() + step + count) % count);
}

QWidget *TabPanel::page(int index) const
{
    if (index < 0 || index >= pageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

void TabPanel::showCurrentPage(bool hideOthers)
{
    const int current = m_tabs->currentIndex();
    for (int i = 0; i < pageCount(); ++i)
        if (i == current || hideOthers)
            m_pages[static_cast<size_t>(i)]->setVisible(i == current);
}

void TabPanel::placeTabs()
{
    const QSize hint = m_tabs->sizeHint();
    m_tabs->setGeometry((width() - hint.width()) / 2, 0, hint.width(), hint.height());
    for (QWidget *p : m_pages)
        p->setGeometry(rect());
    m_tabs->raise(); // over the pages, which reach up behind it
}

void TabPanel::resizeEvent(QResizeEvent *) { placeTabs(); }

void TabPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        placeTabs(); // the tabs take the panel's font and change their size
}

void TabPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    const int top = m_tabs->height() / 2;
    frame.rect = QRect(0, top, width(), height() - top);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = m_tabs->size();
    frame.tabBarRect = m_tabs->geometry();
    frame.lineWidth = 1;
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &p, this);
}

ControlSet buildInside(QWidget *window, QWidget *container, std::span<const ControlDef> table)
{
    ControlSet set = build(container, table);
    const QPoint origin = container->mapTo(window, QPoint(0, 0));
    for (QWidget *w : set.inOrder())
        w->move(w->pos() - origin);
    return set;
}

QWidget *createTabPanel(QWidget *window, const ControlDef &def)
{
    auto *w = new TabPanel(window);
    w->setObjectName(QString::fromUtf8(def.name));
    w->resize(def.geometry.size());
    const QString text = QString::fromUtf8(def.text);
    if (!text.isEmpty())
        w->setPages(text.split(QLatin1Char('\n')));
    return w;
}

} // namespace Controls

/*
 * Qt Test cases for the main window: its state after construction, its designed geometry and
 * stacking order, the colours of its pills and lights, where it opens and what it stores on
 * closing, the gate in front of a sort, its keys, discarding a waiting batch, a handler that
 * throws, and reading plist pairs by name. Each test builds a Shell, opens the window with
 * shell.start(), and reaches shared state through App::instance() (batch, settings, watch slots)
 * and MainWin's accessors. Position and settings files are written before shell.start(), because
 * opening reads them. Placement hooks are static, set through MainWin::setPlacement;
 * FramingWindowManager and the Restore guard put back a default Placement in their destructors so
 * no test leaks them into the next.
 */
#include "tst_mainwindow.h"

#include <QAccessible>

#include "ShellFixture.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/MainWin.h"
#include "autosort/NextSortTime.h"
#include "platform/PlistPairs.h"
#include "platform/FaultInjection.h"
#include "platform/Paths.h"
#include "app/App.h"
#include "controllers/BatchController.h"
#include "mainwindow/Menu.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <stdexcept>

namespace {

// The primary screen's whole geometry; every expected place in the position tests is computed from
// it, so they follow whatever screen the platform reports.
QSize screenSize() { return QGuiApplication::primaryScreen()->geometry().size(); }
// Expected client corner when no stored place is usable: 660 is taken off each screen dimension
// and the rest halved, with integer division dropping any odd pixel; a 1280 x 1000 screen gives
// (310, 170).
QPoint centred() { return {(screenSize().width() - 660) / 2, (screenSize().height() - 660) / 2}; }
// In place of a top: the window's bottom on the screen's bottom edge.
constexpr int kAtTheBottom = -99999;

// The window's client area moved so its corner is at `corner`, as the user
// drags it.
void moveClient(MainWin *w, QPoint corner) { w->setGeometry(QRect(corner, w->size())); }
// With no framing placement installed, the client corner is simply the top-left of the window's
// geometry, which the tests compare against stored and expected places.
QPoint clientCorner(MainWin *w) { return w->geometry().topLeft(); }

// A window manager that puts a frame with a title bar around the window:
// asked for a client corner, it places the client area there and the frame's
// corner above and left of it, which is what the window reads as its pos().
struct FramingWindowManager
{
    // Offset of the client area from the frame's corner, 3 pixels of border at the left and 24 of
    // title bar above; a request for (300, 200) leaves pos() at (297, 176).
    QPoint frame{3, 24};
    // Each client corner the window has asked for, in order; tests read last() to see what the
    // latest start requested.
    QList<QPoint> requests;
    // The hooks are installed on construction, so every window opened while this object lives is
    // framed.
    FramingWindowManager()
    {
        // Only the two corner hooks are set; the Placement's other members keep their defaults.
        MainWin::Placement p;
        p.moveClientCorner = [this](QWidget &w, QPoint corner) {
            // The request is recorded before the move, so a test can check it even if the window
            // lands elsewhere.
            requests << corner;
            // Moves the frame corner up and left of the asked-for client corner, as a manager that
            // adds decoration would.
            w.move(corner - frame);
        };
        // Adds the frame back to pos(), the inverse of the move, so the window reads back exactly
        // the corner it asked for and a stored place round-trips unchanged.
        p.clientCorner = [this](const QWidget &w) { return w.pos() + frame; };
        MainWin::setPlacement(p);
    }
    // Declared before the Shell in a test, this is destroyed after it, so the window is gone
    // before the default hooks return.
    ~FramingWindowManager() { MainWin::setPlacement({}); }
};

// Both values are written as strings, so rows can store text such as "100.5" or "-660" exactly;
// callers make the settings folder beforehand.
void writePosition(const QString &left, const QString &top)
{
    writePlist(Paths::windowPositionFile(), {{"WinPosLeft", left}, {"WinPosTop", top}});
}

// Fill of a setting pill that is on.
const QColor kSettingOn(131, 134, 117);
// Fill of a pill that is off; equal to slotStandingColor(Off).
const QColor kPillOff(205, 205, 180);
// Equal to slotStandingColor(DueFirst), the fill of a slot armed from the settings.
const QColor kSlotOn(153, 102, 51);
// Equal to slotStandingColor(DueLater); an unreadable settings file leaves slot 1's pill in this
// colour.
const QColor kSlotDesign(196, 161, 106);
// Pill label text; equal to phaseColor(false) and to the fill every light starts with.
const QColor kPillText(214, 219, 191);
// Light label text; equal to slotStandingColor(OnAgain).
const QColor kLightText(191, 191, 191);

// Lists a batch of `count` entries; unless `waiting`, it has been sorted.
void listBatchOf(int count, bool waiting)
{
    // The batch is shared through App::instance(), so what is listed here shows in the window's
    // file list model.
    BatchController &batch = App::instance()->batch();
    BatchEntries entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({QStringLiteral("/tmp/f%1").arg(i), QStringLiteral("f%1").arg(i)});
    batch.listBatch(entries, IntakeSource::Drop);
    if (!waiting)
        batch.takeRunEnd(RunSummary{batch.batchGeneration(), std::make_shared<UndoLog>(batch.batchGeneration())});
}

} // namespace

// Nothing is opened here, so the checks read the state right after construction.
void TstMainWindow::newWindowState()
{
    Shell shell;
    MainWin *w = MainWin::instance(); // built, not yet opened
    QCOMPARE(MainWin::instance(), w);
    App *app = App::instance();
    QVERIFY(app->batch().DateiListe().empty() && app->batch().UndoListe()->isEmpty());
    QVERIFY(!app->batch().statusUndo());
    QVERIFY(app->settings().current() == MainSettings{});
    QVERIFY(!app->watchSlots().nextSortTime(1) && !app->watchSlots().nextSortTime(2));
    QCOMPARE(app->rules().current()->size(), 0);
    // The start timer is already armed by construction, before any open; sortGate later restarts
    // it with no delay to take the timer route.
    QVERIFY(w->Timer1()->isActive() && w->Timer1()->isSingleShot());
    QCOMPARE(w->Timer1()->interval(), 1800);
    QVERIFY(!App::instance()->watchSlots().AS1Timer()->isActive() && !App::instance()->watchSlots().AS2Timer()->isActive());
    QCOMPARE(App::instance()->watchSlots().AS1Timer()->interval(), 1000);
}

// Compares the window against the design: title, fixed size with no maximize button, every
// control's place within content(), the file list's columns, and the columns surviving a model
// swap.
void TstMainWindow::layoutMatchesDesign()
{
    Shell shell;
    MainWin *w = shell.start();
    QCOMPARE(w->windowTitle(), QStringLiteral("Pelmoria"));
    // The content below the menu bar is the designed 800 x 350; the window
    // cannot be resized.
    QCOMPARE(w->content()->size(), QSize(800, 350));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);

    const struct
    {
        const char *name;
        QRect geometry;
    } designed[] = {
        {"FileListeBox", {12, 12, 776, 258}},  {"SortButton", {548, 313, 130, 20}},
        {"UndoButton", {706, 313, 80, 18}},    {"PrefButton", {123, 313, 130, 20}},
        {"BGAnzeige", {12, 275, 776, 20}},     {"txtRuleInfo", {26, 278, 230, 14}},
        {"BGaq", {724, 278, 62, 14}},          {"txtAQ", {729, 278, 52, 14}},
        {"BGaf", {580, 278, 78, 14}},          {"txtAF1", {585, 278, 68, 14}},
        {"BGAS2", {440, 278, 70, 14}},         {"txtAS2", {446, 278, 60, 14}},
        {"BGAS1", {369, 278, 70, 14}},         {"txtAS1", {375, 278, 60, 14}},
        {"BGNextSortTime", {266, 278, 102, 14}}, {"txtNextSortTime", {271, 278, 92, 14}},
        {"BGas", {659, 278, 64, 14}},          {"txtAS", {664, 278, 54, 14}},
        {"BGSubFolder", {511, 278, 68, 14}},   {"SubFolderFeld", {516, 278, 58, 14}},
        {"Rectangle1", {285, 301, 230, 43}},   {"JobMonitorFeld", {300, 320, 200, 20}},
        {"BGRead", {306, 305, 54, 12}},        {"ReadDisplay", {308, 305, 52, 12}},
        {"BGSort", {373, 305, 62, 12}},        {"SortDisplay", {375, 305, 60, 12}},
        {"BGWrite", {440, 305, 54, 12}},       {"WriteDisplay", {441, 305, 52, 12}},
        {"Canvas3", {285, 301, 231, 48}},      {"Canvas1", {12, 275, 781, 25}},
        {"Canvas2", {772, 13, 24, 16}},
    };
    // The loop below looks up only the listed names, so this count is what proves no control
    // exists beyond the table.
    QCOMPARE(w->controls().inOrder().size(), std::size(designed));
    for (const auto &d : designed) {
        QWidget *c = w->controls().widget(QString::fromUtf8(d.name));
        QVERIFY2(c, d.name);
        // Every control is a direct child of content(), so the designed rectangles are in content
        // coordinates.
        QCOMPARE(c->parentWidget(), w->content());
        // QVERIFY2 rather than QCOMPARE, so a mismatch names the control that moved.
        QVERIFY2(c->geometry() == d.geometry, d.name);
    }

    Controls::ListBox *list = w->FileListeBox();
    QCOMPARE(list->columnCount(), 3);
    // The first column's heading is a single space, not empty.
    QCOMPARE(list->listModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral(" "));
    QCOMPARE(list->listModel()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Source File"));
    QCOMPARE(list->listModel()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Target Folder"));
    QCOMPARE(list->columnWidth(0), 24);
    QCOMPARE(list->columnWidth(1), 376);
    QCOMPARE(list->columnWidth(2), 376);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The list shows the batch's rows.
    QCOMPARE(list->model(), static_cast<QAbstractItemModel *>(w->fileListModel()));
    // The tester watches the model for the rest of the test and fails it on any inconsistent
    // signal or index.
    QAbstractItemModelTester fileListChecked(w->fileListModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(list->model()->rowCount(), 0);
    // One row is listed so there is a real row whose height can be measured; it is cleared again
    // straight after.
    App::instance()->batch().listBatch({{"/x/a.txt", "a.txt", ItemKind::File}}, IntakeSource::Drop);
    QCOMPARE(list->visualRect(list->model()->index(0, 1)).height(), 20);
    App::instance()->batch().clearBatch();
    // With the batch cleared, this cell lies outside the list, and setCell throws
    // std::out_of_range rather than writing.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list->setCell(1, 2, "x"));

    // Another model shown in the list keeps the designed columns.
    QStandardItemModel other(0, 3);
    // The designed widths must survive a different model being shown.
    list->setSourceModel(&other);
    QCOMPARE(list->columnWidth(0), 24);
    QCOMPARE(list->columnWidth(2), 376);
}

void TstMainWindow::stackingAndStates()
{
    Shell shell;
    MainWin *w = shell.start();
    // Creation order is stacking order: the canvases lie above the pills and
    // the lights, each label above its pill.
    const QObjectList order = w->content()->children();
    // A later index in content()'s children means created later and drawn on top; the lambda
    // compares those indexes.
    auto above = [&](const char *upper, const char *lower) {
        return order.indexOf(w->controls().widget(upper)) > order.indexOf(w->controls().widget(lower));
    };
    QVERIFY(above("Canvas1", "txtAQ"));
    QVERIFY(above("Canvas3", "JobMonitorFeld"));
    QVERIFY(above("Canvas2", "FileListeBox"));
    QVERIFY(above("txtAS1", "BGAS1"));

    QVERIFY(!w->SortButton()->isEnabled());
    QVERIFY(!w->UndoButton()->isEnabled());
    QVERIFY(w->PrefButton()->isEnabled());
    for (auto *b : {w->SortButton(), w->UndoButton(), w->PrefButton()}) {
        QVERIFY(!b->autoDefault() && !b->isDefault()); // Return and Escape press no button
        QVERIFY(b->focusPolicy() & Qt::TabFocus);     // but Tab reaches each, and Space presses it
    }
    // Undo's font is a pixel smaller than Sort's.
    QCOMPARE(w->UndoButton()->font().pixelSize(), 11);
    QCOMPARE(w->SortButton()->font().pixelSize(), 12);
    // The next-sort pill and its text stay hidden while no slot is due.
    QVERIFY(!w->BGNextSortTime()->isVisible());
    QVERIFY(!w->txtNextSortTime()->isVisible());
    QCOMPARE(w->JobMonitorFeld()->text(), QStringLiteral("Drop items in this window."));
    // All three lights start in the idle fill, which equals kPillText.
    for (auto *light : {w->BGRead(), w->BGSort(), w->BGWrite()})
        QCOMPARE(light->fillColor(), QColor(214, 219, 191));
    QVERIFY(qAbs(w->windowOpacity() - 0.99) < 0.005); // kept in 8 bits
    // The window takes drops, the path IntakeSource::Drop stands for in the tests below.
    QVERIFY(w->acceptDrops());
}

// The pill and light labels are plain text in the designed colours, with no
// shadow (their text stays readable to assistive tools); the file
// list's scroll bar stays clear of the emblem in the heading's corner.
void TstMainWindow::pillsLightsAndScrollBar()
{
    // How a watch slot stands, and whether a phase goes on, in the window's colours.
    QCOMPARE(MainWin::slotStandingColor(SchedulerTick::SlotStanding::DueFirst), QColor(153, 102, 51));
    QCOMPARE(MainWin::slotStandingColor(SchedulerTick::SlotStanding::DueLater), QColor(196, 161, 106));
    QCOMPARE(MainWin::slotStandingColor(SchedulerTick::SlotStanding::Off), QColor(205, 205, 180));
    QCOMPARE(MainWin::slotStandingColor(SchedulerTick::SlotStanding::OnAgain), QColor(191, 191, 191));
    // The active phase colour is the only colour here that no named constant matches.
    QCOMPARE(MainWin::phaseColor(true), QColor(220, 80, 0));
    QCOMPARE(MainWin::phaseColor(false), QColor(214, 219, 191));

    Shell shell;
    MainWin *w = shell.start();
    // Each pill or light label paired with the colour its text must be drawn in.
    const QList<QPair<Controls::Label *, QColor>> labels = {
        {w->txtAQ(), kPillText},         {w->txtAF1(), kPillText}, {w->txtAS1(), kPillText},
        {w->txtAS2(), kPillText},        {w->txtAS(), kPillText},  {w->SubFolderFeld(), kPillText},
        {w->txtNextSortTime(), kPillText}, {w->ReadDisplay(), kLightText}, {w->SortDisplay(), kLightText},
        {w->WriteDisplay(), kLightText}};
    for (const auto &[label, colour] : labels) {
        // What an assistive tool reads as the label's value must be the very text shown.
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Value), label->text());
        // Drawn on blue: every pixel lies between the blue and the text
        // colour (antialiased edges); a shadow would be darker than both.
        const QColor blue(0, 0, 255);
        // A fresh image filled with blue, so any pixel that is not blue comes from the label.
        QImage drawn(label->size(), QImage::Format_RGB32);
        drawn.fill(blue);
        // DrawChildren without DrawWindowBackground, so the label's own background is not painted
        // and the blue stays wherever there is no text.
        label->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        // Two units of slack each side for rounding: for kPillText's blue channel, between 255 and
        // 191, values from 189 to 257 pass; for its red, between 0 and 214, from -2 to 216.
        auto between = [](int v, int a, int b) { return v >= qMin(a, b) - 2 && v <= qMax(a, b) + 2; };
        int textPixels = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                if (c == blue)
                    continue;
                ++textPixels;
                QVERIFY2(between(c.red(), blue.red(), colour.red()) && between(c.green(), blue.green(), colour.green())
                             && between(c.blue(), blue.blue(), colour.blue()),
                         qPrintable(label->objectName() + QStringLiteral(" has a pixel %1").arg(c.name())));
            }
        // Guards against a label that draws nothing, which would pass the colour check trivially.
        QVERIFY2(textPixels > 0, qPrintable(label->objectName()));
    }

    BatchEntries many;
    // 100 rows at 20 pixels each far exceed the 258-pixel list, so a vertical scroll bar must
    // appear.
    for (int i = 0; i < 100; ++i)
        many.push_back({QStringLiteral("/tmp/f%1").arg(i), QStringLiteral("f%1").arg(i)});
    App::instance()->batch().listBatch(many, IntakeSource::Drop);
    QScrollBar *bar = w->FileListeBox()->verticalScrollBar();
    // The bar's visibility settles only after layout runs in the event loop, hence QTRY.
    QTRY_VERIFY(bar->isVisible());
    // The bar is mapped into content coordinates, the same space as Canvas2's geometry.
    const QRect barRect(bar->mapTo(w->content(), QPoint(0, 0)), bar->size());
    QVERIFY2(!barRect.intersects(w->Canvas2()->geometry()),
             qPrintable(QStringLiteral("scroll bar at %1,%2 %3x%4").arg(barRect.x()).arg(barRect.y())
                            .arg(barRect.width()).arg(barRect.height())));
    // It runs beside the rows: from below the headings to the list's bottom.
    const QRect headings(w->FileListeBox()->header()->mapTo(w->content(), QPoint(0, 0)),
                         w->FileListeBox()->header()->size());
    // QRect::bottom() is top + height - 1, so bottom() + 1 is the first row of pixels under the
    // headings.
    QCOMPARE(barRect.top(), headings.bottom() + 1);
    // Up to 3 pixels short of the list's bottom are allowed for the list's frame.
    QVERIFY(barRect.bottom() >= w->FileListeBox()->geometry().bottom() - 3);
}

void TstMainWindow::openingPlacesWindow_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QPoint>("expected");

    // W and H place the rows at each edge's limit.
    const int W = screenSize().width(), H = screenSize().height();
    QTest::newRow("stored place") << "100" << "120" << QPoint(100, 120);
    // A place whose title bar can be reached is kept, but the window is
    // brought inside the screen: no part of it starts off the edges.
    QTest::newRow("left -580 brought in") << "-580" << "40" << QPoint(0, 40);
    QTest::newRow("left -581 centres") << "-581" << "40" << centred();
    // Pulled in so the 800-pixel-wide window ends at the right edge.
    QTest::newRow("left W-20 brought in") << QString::number(W - 20) << "40" << QPoint(W - 800, 40);
    QTest::newRow("left W-19 centres") << QString::number(W - 19) << "40" << centred();
    // The expected top depends on the window's height, known only after start, so the marker
    // stands in the row and is resolved in the test.
    QTest::newRow("top H-20 brought in") << "40" << QString::number(H - 20) << QPoint(40, kAtTheBottom);
    QTest::newRow("top H-19 centres") << "40" << QString::number(H - 19) << centred();
    // The title bar above the screen could not be reached: centred.
    QTest::newRow("negative top centres") << "40" << "-1" << centred();
    // A stored left of "100.5" opens at 100.
    QTest::newRow("half pixel") << "100.5" << "37" << QPoint(100, 37);
    // The title bar above a client area at the screen's top would be off it.
    QTest::newRow("top 0: room for the title bar") << "40" << "0" << QPoint(40, 30);
}

void TstMainWindow::openingPlacesWindow()
{
    QFETCH(QString, left);
    QFETCH(QString, top);
    QFETCH(QPoint, expected);
    Shell shell;
    // Makes the folder the position file is written into.
    QDir().mkpath(Paths::settingsFolder());
    writePosition(left, top);
    MainWin *w = shell.start();
    // Resolves the marker: the window's bottom on the screen's bottom edge, so y = H minus the
    // window's height.
    if (expected.y() == kAtTheBottom)
        expected.setY(screenSize().height() - w->height());
    // The offscreen test screen nudges windows that stand partly off it by
    // its two-pixel frame; that is no change of place.
    QVERIFY2((clientCorner(w) - expected).manhattanLength() <= 4,
             qPrintable(QStringLiteral("at %1,%2").arg(clientCorner(w).x()).arg(clientCorner(w).y())));
}

void TstMainWindow::smallScreensKeepTheWholeWindowReachable_data()
{
    QTest::addColumn<QRect>("available"); // the screen's free area, in the scale's pixels
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QPoint>("expected"); // the client corner
    QTest::addColumn<bool>("scrolls");

    // Scale 1.25 on 1366 x 768, 1.5 and 2.0 on 1280 x 800; a first start
    // (centred) and a stored place at the top.
    QTest::newRow("1.25, first start") << QRect(0, 0, 1092, 614) << "-660" << "-660" << QPoint(216, 30) << false;
    // The centred left would be (853 - 660) / 2 = 96, but 96 + 800 runs past 853, so the window is
    // pulled in to 853 - 800 = 53.
    QTest::newRow("1.5, first start") << QRect(0, 0, 853, 533) << "-660" << "-660" << QPoint(53, 30) << false;
    QTest::newRow("1.5, stored at the top") << QRect(0, 0, 853, 533) << "20" << "0" << QPoint(20, 30) << false;
    // The free area starts 24 pixels down, below a panel; a place stored at that edge is moved 30
    // further, to 54.
    QTest::newRow("1.5 under a panel, stored at its edge")
        << QRect(0, 24, 853, 509) << "20" << "24" << QPoint(20, 54) << false;
    // 640 pixels is narrower than the 800-pixel content, so the window is pinned at the left and
    // its content scrolls.
    QTest::newRow("2.0, first start") << QRect(0, 0, 640, 400) << "-660" << "-660" << QPoint(0, 30) << true;
    QTest::newRow("2.0, stored off to the right") << QRect(0, 0, 640, 400) << "600" << "100" << QPoint(0, 30) << true;
}

void TstMainWindow::smallScreensKeepTheWholeWindowReachable()
{
    QFETCH(QRect, available);
    QFETCH(QString, left);
    QFETCH(QString, top);
    QFETCH(QPoint, expected);
    QFETCH(bool, scrolls);
    MainWin::Placement p;
    // One screen whose whole area runs from the origin to the free area's bottom-right corner; for
    // (0, 24, 853, 509) that is (0, 0) to (852, 532), with the free area starting below it.
    p.screens = [available] { return std::vector<ScreenArea>{{QRect(QPoint(0, 0), available.bottomRight()), available}}; };
    MainWin::setPlacement(p);
    // Its destructor runs after the Shell's and also when a failed QVERIFY returns early, so the
    // injected screens never outlive this row.
    struct Restore
    {
        ~Restore() { MainWin::setPlacement({}); }
    } restore;
    Shell shell;
    QDir().mkpath(Paths::settingsFolder());
    writePosition(left, top);
    MainWin *w = shell.start();

    // The window and a title bar above it lie inside the free area (the
    // offscreen screen nudges a window by its two-pixel frame: no change).
    QVERIFY2((clientCorner(w) - expected).manhattanLength() <= 4,
             qPrintable(QStringLiteral("at %1,%2").arg(clientCorner(w).x()).arg(clientCorner(w).y())));
    // The client area plus a 30-pixel title bar above it; that whole rectangle must lie in the
    // free area.
    const QRect frame(expected - QPoint(0, 30), w->size() + QSize(0, 30));
    QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("%1 x %2").arg(w->width()).arg(w->height())));

    // Where it does not fit, its content scrolls below the menu bar, the
    // scroll area takes no Tab stop, and a control that takes the focus is
    // scrolled into view: Undo at the far right, Preferences at the left.
    auto *area = qobject_cast<QScrollArea *>(w->centralWidget());
    // Only a window that does not fit gets a QScrollArea as its central widget.
    QCOMPARE(area != nullptr, scrolls);
    QCOMPARE(w->content()->size(), QSize(800, 350));
    QVERIFY(w->menuBar()->isVisible());
    if (!scrolls)
        return;
    QCOMPARE(area->widget(), w->content());
    QCOMPARE(area->focusPolicy(), Qt::NoFocus);
    // Focus-driven scrolling is checked only once the window is active, so focus really moves to
    // the widgets below.
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto inView = [&](QWidget *c) {
        const QRect shown(c->mapTo(area->viewport(), QPoint(0, 0)), c->size());
        return area->viewport()->rect().contains(shown);
    };
    // At 640 pixels wide, Undo at the far right starts out of view.
    QVERIFY(!inView(w->UndoButton()));
    // Enabled first, because Qt gives no focus to a disabled widget.
    w->UndoButton()->setEnabled(true);
    w->UndoButton()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(inView(w->UndoButton()));
    // The list, wider than the view, shows where it begins; Tab goes on in
    // reading order from it to Preferences, not to the scroll area.
    w->FileListeBox()->setFocus(Qt::BacktabFocusReason);
    // Only the list's top-left corner must be in view, since the list is wider than the viewport.
    QTRY_VERIFY(area->viewport()->rect().contains(w->FileListeBox()->mapTo(area->viewport(), QPoint(0, 0))));
    QTest::keyClick(w->FileListeBox(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->PrefButton()));
    QTRY_VERIFY(inView(w->PrefButton()));
}

// A position file holding only WinPosLeft is treated as unusable: the window centres and both keys
// are written anew with the centred corner.
void TstMainWindow::shortPositionFileIsRewritten()
{
    Shell shell;
    QDir().mkpath(Paths::settingsFolder());
    writePlist(Paths::windowPositionFile(), {{"WinPosLeft", "100"}});
    MainWin *w = shell.start();
    // On a 1280-pixel-wide screen this gives (1280 - 660) / 2 = 310.
    const int left = (screenSize().width() - 660) / 2; // the screen's width is even here
    QCOMPARE(plistValue(Paths::windowPositionFile(), "WinPosLeft"), QString::number(left));
    QCOMPARE(plistValue(Paths::windowPositionFile(), "WinPosTop"), QStringLiteral("170"));
    QCOMPARE(clientCorner(w), QPoint(left, 170));
}

void TstMainWindow::openingAppliesFirstTwelveSettings()
{
    Shell shell;
    // An existing folder for slot 1, so that slot can be armed.
    const QString watched = shell.env.makeHomeFolder("Watched");
    // Pairs in another order, a key given twice, an unknown key, and a 21st
    // pair that is never read.
    const QList<QPair<QString, QString>> pairs = {
        {"AutoStartup", "True"},        {"AS2SubFolder_", "False"},  {"AS1SubFolder_", "True"},
        {"AS2Path_", "No source folder."}, {"AS1Path_", watched},   {"AS2MenuIDX_", "3"},
        {"AS1MenuIDX_", "5"},           {"AutoSort2Status_", "True"}, {"AutoSort1Status_", "True"},
        {"Bogus_", "True"},             {"AddFilesStatus_", "False"}, {"AutoQuitStatus_", "False"},
        {"SubFolderStatus_", "True"},   {"AddFilesStatus_", "True"},  {"zzzzzz13_", "False"},
        {"zzzzzz14_", "False"},         {"zzzzzz15_", "False"},       {"zzzzzz16_", "False"},
        {"zzzzzz17_", "False"},         {"zzzzzz18_", "False"},       {"AutoQuitStatus_", "True"},
        {"zzzzzz19_", "False"},
    };
    writePlist(Paths::mainSettingsFile(), pairs);
    // Taken before the open, to prove opening leaves the settings file untouched.
    const QByteArray before = TestEnv::readFile(Paths::mainSettingsFile());

    // The two clock readings bracket the open, so the due-time check holds however long opening
    // takes.
    const QDateTime opening = QDateTime::currentDateTime();
    MainWin *w = shell.start();
    const QDateTime opened = QDateTime::currentDateTime();

    QVERIFY(App::instance()->settings().current().SubFolderStatus);
    // AddFilesStatus appears first as "False" and later as "True"; the later one is kept.
    QVERIFY(App::instance()->settings().current().AddFilesStatus);   // the later value
    // Of the three AutoQuitStatus pairs, "True" comes only as the 21st pair, so the earlier
    // "False" stands.
    QVERIFY(!App::instance()->settings().current().AutoQuitStatus);  // the 21st pair is not read
    QVERIFY(App::instance()->settings().current().AutoStartupStatus);
    QCOMPARE(App::instance()->settings().current().AS1MenuIDX, 5);
    QCOMPARE(App::instance()->settings().current().AS2MenuIDX, 3);
    QCOMPARE(App::instance()->settings().current().AS1Path, watched);
    QCOMPARE(App::instance()->settings().current().AS2Path, QStringLiteral("No source folder."));
    QVERIFY(App::instance()->settings().current().AS1SubFolder);
    QVERIFY(!App::instance()->settings().current().AS2SubFolder);

    // Slot 1 watches an existing folder: armed, due 40 minutes after the open.
    QVERIFY(App::instance()->settings().current().AutoSort1Status);
    QVERIFY(App::instance()->watchSlots().nextSortTime(1));
    // The due time must fall between each clock reading shifted by 45 minutes.
    QVERIFY(*App::instance()->watchSlots().nextSortTime(1) >= opening.addSecs(45 * 60) && *App::instance()->watchSlots().nextSortTime(1) <= opened.addSecs(45 * 60));
    QVERIFY(App::instance()->watchSlots().AS1Timer()->isActive());
    // Slot 2 names no folder: off for this run, while the file keeps it on.
    QVERIFY(!App::instance()->settings().current().AutoSort2Status);
    QVERIFY(!App::instance()->watchSlots().nextSortTime(2));
    QVERIFY(!App::instance()->watchSlots().AS2Timer()->isActive());
    // Byte for byte the same, although slot 2 was switched off for this run.
    QCOMPARE(TestEnv::readFile(Paths::mainSettingsFile()), before);

    // The fills follow the settings just read: options on show kSettingOn, options off kPillOff,
    // an armed slot kSlotOn, a slot switched off kPillOff.
    QCOMPARE(w->BGSubFolder()->fillColor(), kSettingOn);
    QCOMPARE(w->BGaf()->fillColor(), kSettingOn);
    QCOMPARE(w->BGas()->fillColor(), kSettingOn);
    QCOMPARE(w->BGaq()->fillColor(), kPillOff);
    QCOMPARE(w->BGAS1()->fillColor(), kSlotOn);
    QCOMPARE(w->BGAS2()->fillColor(), kPillOff);
    QVERIFY(!w->BGNextSortTime()->isVisible());
}

void TstMainWindow::shortSettingsFileIsRewrittenAlone()
{
    Shell shell;
    QDir().mkpath(Paths::settingsFolder());
    writePosition("100", "120");
    // Read back later to prove the position file is not rewritten together with the settings.
    const QByteArray position = TestEnv::readFile(Paths::windowPositionFile());
    // 19 pairs (38 children), every option on.
    QList<QPair<QString, QString>> pairs = settingsPairs({{"SubFolderStatus_", "True"}, {"AutoQuitStatus_", "True"}});
    // Removing the last pair leaves the file one pair short.
    pairs.removeLast();
    writePlist(Paths::mainSettingsFile(), pairs);

    MainWin *w = shell.start();
    // Replaced by the default pairs as PlistTemplateWriter serializes them, so the two options set
    // on in the file are off after the open.
    QCOMPARE(TestEnv::readFile(Paths::mainSettingsFile()), PlistTemplateWriter::serialize(settingsPairs()));
    QCOMPARE(TestEnv::readFile(Paths::windowPositionFile()), position);
    QVERIFY(!App::instance()->settings().current().SubFolderStatus && !App::instance()->settings().current().AutoQuitStatus);
    QCOMPARE(App::instance()->settings().current().AS1Path, QStringLiteral("No source folder."));
    QCOMPARE(w->BGSubFolder()->fillColor(), kPillOff);
    // The position file is still read and used.
    QCOMPARE(clientCorner(w), QPoint(100, 120));
}

void TstMainWindow::unreadableSettingsStillOpen()
{
    Shell shell;
    QDir().mkpath(Paths::settingsFolder());
    writePosition("100", "120");
    // Text that is no property list at all.
    TestEnv::writeFile(Paths::mainSettingsFile(), "this is not a property list");
    MainWin *w = shell.start();
    QVERIFY(w->isVisible());
    QCOMPARE(clientCorner(w), QPoint(100, 120));
    // Every setting falls back to its default, as the comparison with MainSettings{} below
    // confirms.
    QVERIFY(!App::instance()->settings().current().SubFolderStatus && !App::instance()->settings().current().AutoSort1Status);
    QVERIFY(App::instance()->settings().current() == MainSettings{});
    // The pills keep their design colours; nothing is reported.
    QCOMPARE(w->BGaq()->fillColor(), kSettingOn);
    QCOMPARE(w->BGAS1()->fillColor(), kSlotDesign);
    QVERIFY(!App::instance()->watchSlots().AS1Timer()->isActive());
    // No message is shown for the unreadable file.
    QVERIFY(shell.messages.isEmpty());
    // Left as it was, whereas a short file is rewritten.
    QCOMPARE(TestEnv::readFile(Paths::mainSettingsFile()), QByteArray("this is not a property list"));
}

void TstMainWindow::closingStoresPositionForNextStart()
{
    Shell shell;
    MainWin *w = shell.start();
    moveClient(w, {200, 150});
    // Closing both starts the quit and stores the client corner.
    w->close();
    QVERIFY(App::instance()->quitting());
    QCOMPARE(plistValue(Paths::windowPositionFile(), "WinPosLeft"), QStringLiteral("200"));
    QCOMPARE(plistValue(Paths::windowPositionFile(), "WinPosTop"), QStringLiteral("150"));

    // The next start opens there.
    delete w;
    App::instance()->resetForNewRun();
    MainWin *next = shell.start();
    QCOMPARE(clientCorner(next), QPoint(200, 150));
}

// The stored place is the client area's corner, which the next start asks
// for again: under a frame the window does not creep at each start.
void TstMainWindow::positionRoundTripsUnderAFrame()
{
    // Created before the Shell, so it is still installed when the Shell's window is torn down.
    FramingWindowManager wm;
    Shell shell;
    QDir().mkpath(Paths::settingsFolder());
    writePosition("300", "200");
    // Three starts in a row, each asking for (300, 200), landing at pos() (297, 176) and storing
    // 300 and 200 again.
    for (int start = 0; start < 3; ++start) {
        MainWin *w = shell.start();
        QCOMPARE(wm.requests.last(), QPoint(300, 200));
        QCOMPARE(w->pos(), QPoint(300, 200) - wm.frame);
        w->close();
        QCOMPARE(plistValue(Paths::windowPositionFile(), "WinPosLeft"), QStringLiteral("300"));
        QCOMPARE(plistValue(Paths::windowPositionFile(), "WinPosTop"), QStringLiteral("200"));
        delete w;
        App::instance()->resetForNewRun();
    }
    // Dragged by its title bar to a new place, it opens there next time.
    MainWin *w = shell.start();
    // Moving the frame corner to (497, 376) puts the client corner at (500, 400).
    w->move(QPoint(500, 400) - wm.frame);
    w->close();
    delete w;
    App::instance()->resetForNewRun();
    // The returned window is not needed; only the corner it asks for is checked.
    shell.start();
    QCOMPARE(wm.requests.last(), QPoint(500, 400));
}

void TstMainWindow::failedPositionWriteStillQuits()
{
    Shell shell;
    MainWin *w = shell.start();
    moveClient(w, {200, 150});
    const QString position = Paths::windowPositionFile();
    // Only writes to the position file fail, and only while this scope lives.
    FaultInjection::Scope fail([&](FaultInjection::Op op, const QString &path) {
        return op == FaultInjection::Op::WriteFile && path == position;
    });
    // The close still starts the quit although storing the place fails.
    w->close();
    QVERIFY(App::instance()->quitting());
    // The file does not hold the dragged-to 200 but "-660", the value the rows use for a first
    // start.
    QCOMPARE(plistValue(position, "WinPosLeft"), QStringLiteral("-660"));
}

void TstMainWindow::quitMenuGoesThroughClose()
{
    Shell shell;
    MainWin *w = shell.start();
    int stops = 0;
    // Only stopForQuit is given, so only the stop for a quit is counted here.
    w->setRuns({.stopForQuit = [&] { ++stops; }});
    moveClient(w, {210, 160});
    // The quit menu item runs through the same close path as closing the window.
    Menu::instance()->item("FileQuit")->trigger();
    QVERIFY(!w->isVisible());
    QVERIFY(App::instance()->quitting());
    QCOMPARE(plistValue(Paths::windowPositionFile(), "WinPosLeft"), QStringLiteral("210"));
    QCOMPARE(stops, 1); // running work was stopped before the position was stored

    // A quit while one is under way adds nothing.
    moveClient(w, {10, 10});
    // A quit is already under way, so the close that follows must neither stop work again nor
    // store the new place.
    App::requestQuit();
    w->Event_Close();
    QCOMPARE(plistValue(Paths::windowPositionFile(), "WinPosLeft"), QStringLiteral("210"));
    QCOMPARE(stops, 1);
}

void TstMainWindow::sortGate_data()
{
    // count is how many entries are listed; sortEnabled is passed as listBatchOf's waiting
    // argument; starts is how many sorts must begin.
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("sortEnabled");
    QTest::addColumn<int>("starts");

    // An empty batch starts no sort, even with Sort enabled.
    QTest::newRow("click, empty batch") << "click" << 0 << true << 0;
    QTest::newRow("click, batch sorted") << "click" << 2 << false << 0;
    QTest::newRow("click") << "click" << 2 << true << 1;
    QTest::newRow("menu") << "menu" << 2 << true << 1;
    // The menu item is gated the same way as the button.
    QTest::newRow("menu, button disabled") << "menu" << 2 << false << 0;
    QTest::newRow("Ctrl+S") << "ctrl-s" << 2 << true << 1;
    QTest::newRow("Ctrl+Shift+S") << "ctrl-shift-s" << 2 << true << 1;
    QTest::newRow("Ctrl+S, button disabled") << "ctrl-s" << 2 << false << 0;
    QTest::newRow("start timer, items from the desktop") << "timer" << 2 << true << 1;
    // The start timer fires but starts nothing unless an item was opened from the desktop.
    QTest::newRow("start timer, nothing from the desktop") << "timer-none" << 2 << true << 0;
}

void TstMainWindow::sortGate()
{
    QFETCH(QString, route);
    QFETCH(int, count);
    QFETCH(bool, sortEnabled);
    QFETCH(int, starts);

    Shell shell;
    MainWin *w = shell.start();
    // Key clicks reach the window's shortcuts only once it is active.
    QVERIFY(QTest::qWaitForWindowActive(w));
    int sorts = 0;
    w->setRuns({.startSort = [&] { ++sorts; }});
    // A sortEnabled of false lists the batch as already sorted, which disables Sort.
    listBatchOf(count, sortEnabled);

    if (route == "click")
        QTest::mouseClick(w->SortButton(), Qt::LeftButton);
    else if (route == "menu")
        Menu::instance()->item("SortMenu")->trigger();
    else if (route == "ctrl-s")
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    else if (route == "ctrl-shift-s")
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    else {
        if (route == "timer")
            App::instance()->batch().countOpenedItems(1);
        // Restarted with no delay so it fires on the next event loop turn instead of after 1800
        // ms; as a single-shot timer it is inactive once it has fired, which QTRY waits for.
        w->Timer1()->start(0);
        QTRY_VERIFY(!w->Timer1()->isActive());
    }
    QCOMPARE(sorts, starts);
}

void TstMainWindow::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // Whether the key goes to the file list instead of the window.
    QTest::addColumn<bool>("inFileList");
    QTest::addColumn<bool>("stopRequested");

    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false << true;
    QTest::newRow(".") << int(Qt::Key_Period) << int(Qt::NoModifier) << false << true;
    QTest::newRow("Ctrl+.") << int(Qt::Key_Period) << int(Qt::ControlModifier) << false << true;
    QTest::newRow("Escape in the file list") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true << true;
    QTest::newRow(". in the file list") << int(Qt::Key_Period) << int(Qt::NoModifier) << true << true;
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false << false;
}

void TstMainWindow::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, inFileList);
    QFETCH(bool, stopRequested);

    Shell shell;
    MainWin *w = shell.start();
    int stops = 0;
    w->setRuns({.requestStop = [&] { ++stops; }});
    QWidget *target = w;
    // This tester watches the list's own row model, the one addRow and insertRow change, not
    // fileListModel().
    QAbstractItemModelTester ownRowsChecked(w->FileListeBox()->listModel(),
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
    if (inFileList) {
        // Add, insert at the front, remove the front: one a.txt row remains, and each change runs
        // under the tester before the key goes to the list.
        w->FileListeBox()->addRow({"", "a.txt", ""});
        w->FileListeBox()->insertRow(0, {"", "b.txt", ""});
        w->FileListeBox()->removeRow(0);
        target = w->FileListeBox();
    }
    // The data columns hold plain ints, cast back to Qt's key and modifier types.
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(stops, stopRequested ? 1 : 0); // once, also when the file list has the key first
    // None of these keys begins a quit.
    QVERIFY(!App::instance()->quitting());
}

void TstMainWindow::ctrlBackspaceDiscardsWaitingBatch_data()
{
    QTest::addColumn<bool>("addFiles");
    QTest::addColumn<bool>("prefEnabled");
    QTest::addColumn<bool>("sortEnabled");
    // Whether Ctrl+Backspace empties the batch; each row after the first switches off one
    // condition for it.
    QTest::addColumn<bool>("discards");
    QTest::newRow("a batch waits to be added to") << true << true << true << true;
    QTest::newRow("Add to Batch off") << false << true << true << false;
    QTest::newRow("a sort is running") << true << false << true << false;
    QTest::newRow("no batch waits") << true << true << false << false;
}

void TstMainWindow::ctrlBackspaceDiscardsWaitingBatch()
{
    QFETCH(bool, addFiles);
    QFETCH(bool, prefEnabled);
    QFETCH(bool, sortEnabled);
    QFETCH(bool, discards);

    Shell shell;
    MainWin *w = shell.start();
    // Turns Add to Batch on or off for this row.
    editSettings(App::instance()->settings(), [&](MainSettings &s) { s.AddFilesStatus = addFiles; });
    const QString folder = shell.env.makeHomeFolder(QStringLiteral("drop"));
    TestEnv::writeFile(folder + "a.txt", "a");
    TestEnv::writeFile(folder + "b.txt", "b");
    // The spy is made before the items are taken, so a finish signalled early is not missed.
    QSignalSpy taken(w, &MainWin::intakeFinished);
    App::instance()->batch().takeItems({folder + "a.txt", folder + "b.txt"}, IntakeSource::Drop);
    QVERIFY(taken.wait(5000));
    // An undo log for this batch with one not-placed entry; it must survive a discard, as the last
    // check shows.
    auto log = std::make_shared<UndoLog>(App::instance()->batch().batchGeneration());
    log->AddNotPlaced();
    App::instance()->batch().takeUndoLog(log);
    QCOMPARE(App::instance()->batch().anzahlDatei(), 2);
    if (!sortEnabled) // the batch has been sorted
        App::instance()->batch().takeRunEnd(RunSummary{App::instance()->batch().batchGeneration(), log});
    if (!prefEnabled) {
        // A sort goes on: it waits at the message that its first file is gone.
        QFile::remove(folder + "a.txt");
        QVERIFY(App::instance()->runs().startSort());
        QTRY_COMPARE(w->JobMonitorFeld()->text(), QStringLiteral("Sorting file 1 of 2"));
        QVERIFY(!w->PrefButton()->isEnabled());
    }
    // For the rows that must not discard, the status line must stay as it was.
    const QString statusBefore = w->JobMonitorFeld()->text();

    QTest::keyClick(w, Qt::Key_Backspace, Qt::ControlModifier);
    QCOMPARE(App::instance()->batch().DateiListe().empty(), discards);
    QCOMPARE(w->fileListModel()->rowCount(), discards ? 0 : 2);
    QCOMPARE(App::instance()->batch().anzahlDatei(), discards ? 0 : 2);
    QCOMPARE(w->SortButton()->isEnabled(), sortEnabled && !discards);
    // After a discard the status line reads the spaced-out ready text.
    QCOMPARE(w->JobMonitorFeld()->text(),
             discards ? QStringLiteral("R e a d y") : statusBefore);
    QCOMPARE(App::instance()->batch().UndoListe()->size(), 1); // the undo log stays
}

void TstMainWindow::failingHandlerLeavesProgramUsable()
{
    Shell shell;
    MainWin *w = shell.start();
    int sorts = 0;
    bool fail = true;
    // The first click's handler throws; the second one counts.
    w->setRuns({.startSort = [&] {
        if (fail)
            throw std::runtime_error("disk on fire");
        ++sorts;
    }});
    listBatchOf(1, true);
    QTest::mouseClick(w->SortButton(), Qt::LeftButton);
    // The exception is caught and reported as one message that carries its text.
    QCOMPARE(shell.messages.size(), 1);
    QVERIFY(shell.messages[0].contains("disk on fire"));
    fail = false;
    // A second click still starts a sort, so the failed handler left Sort usable.
    QTest::mouseClick(w->SortButton(), Qt::LeftButton);
    QCOMPARE(sorts, 1);
}

void TstMainWindow::readPairsByName_data()
{
    // dict is the inside of a dict element, limit is passed to readPairs, failure is the expected
    // PairReading::Failure as an int, and values are those read for A and B, in that order.
    QTest::addColumn<QString>("dict");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("values");

    using F = PairReading::Failure;
    QTest::newRow("in order") << "<key>A</key><string>1</string><key>B</key><string>2</string>" << 3
                              << int(F::None) << QStringList{"1", "2"};
    QTest::newRow("any order") << "<key>B</key><string>2</string><key>A</key><string>1</string>" << 3
                               << int(F::None) << QStringList{"1", "2"};
    QTest::newRow("later value wins")
        << "<key>A</key><string>1</string><key>A</key><string>9</string><key>B</key><string>2</string>" << 5
        << int(F::None) << QStringList{"9", "2"};
    QTest::newRow("beyond the limit never read")
        << "<key>A</key><string>1</string><key>B</key><string>2</string><key>A</key><string>9</string>" << 3
        << int(F::None) << QStringList{"1", "2"};
    // X and A have no value of their own; A reads as empty and B as "2", with no failure.
    QTest::newRow("unknown key passed over")
        << "<key>X</key><key>A</key><key>B</key><string>2</string>" << 3 << int(F::None) << QStringList{"", "2"};
    QTest::newRow("value without text") << "<key>A</key><string/><key>B</key><string>2</string>" << 3
                                        << int(F::None) << QStringList{"", "2"};
    // No B at all is OutOfRange; a B at the end without a value is MissingValue. Either way B
    // reads as empty.
    QTest::newRow("too short") << "<key>A</key><string>1</string>" << 3 << int(F::OutOfRange) << QStringList{"1", ""};
    QTest::newRow("known key without value") << "<key>A</key><string>1</string><key>B</key>" << 3
                                             << int(F::MissingValue) << QStringList{"1", ""};
}

void TstMainWindow::readPairsByName()
{
    QFETCH(QString, dict);
    QFETCH(int, limit);
    QFETCH(int, failure);
    QFETCH(QStringList, values);
    // The fragment is wrapped in a full plist with a root dict so PlistReader::parse accepts it.
    const auto parsed = PlistReader::parse(("<plist><dict>" + dict + "</dict></plist>").toUtf8());
    QVERIFY(parsed);
    const QString keys[] = {"A", "B"};
    // The keys are given in the order A, B, and the values come back in that order whatever order
    // the dict holds them in.
    const PairReading r = readPairs(*parsed, keys, limit);
    QCOMPARE(int(r.failure), failure);
    QCOMPARE(QStringList(r.values.begin(), r.values.end()), values);
}

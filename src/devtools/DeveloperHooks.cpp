#include "devtools/DeveloperHooks.h"

#include "mainwindow/FileListModel.h"
#include "mainwindow/MainWin.h"
#include "preferences/PrefWin.h"
#include "ruleeditor/AddWin.h"
#include "startup/AboutPelmoria.h"
#include "app/App.h"
#include "platform/controls/MessageWin.h"
#include "platform/controls/AskUser.h"
#include "platform/FaultInjection.h"
#include "controllers/RunController.h"
#include "mainwindow/DeleteMessageZeile.h"
#include "mainwindow/Menu.h"
#include "preferences/DeleteAllMessageWin.h"
#include "preferences/DeleteMessageWin.h"
#include "preferences/RuleOrderMessageWin.h"

#include <QTest>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <memory>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <memory>

namespace DeveloperHooks {

namespace {

QElapsedTimer &processClock()
{
    static QElapsedTimer t;
    return t;
}

// Signals once, right after the main window's content was first painted.
class FirstPaintWatcher : public QObject
{
public:
    FirstPaintWatcher(QWidget *watched, std::function<void()> done) : QObject(watched), m_done(std::move(done))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_done) {
            watched->removeEventFilter(this);
            auto done = std::move(m_done);
            m_done = nullptr;
            QTimer::singleShot(0, watched, done);
        }
        return false;
    }

private:
    std::function<void()> m_done;
};

// What the screen shows of the window; under a window system without one
// (offscreen) the window's own rendering.
QPixmap shot(QWidget *w)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb") && w->screen())
        return w->screen()->grabWindow(w->winId());
    return w->grab();
}

// The screen around the main window with its frame and every box over it;
// without a window system, the main window alone.
QPixmap shotWithBoxes(MainWin *main)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !main->screen())
        return main->grab();
    QRect area = main->frameGeometry();
    for (QMessageBox *box : Controls::openQuestions())
        area |= box->frameGeometry();
    area = area.adjusted(-8, -8, 8, 8);
    return main->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

// The whole screen the window is on, with the window's frame and title bar
// where the window manager put them; without a window system, the window alone.
QPixmap screenWith(QWidget *w)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !w->screen())
        return w->grab();
    return w->screen()->grabWindow(0);
}

void savePixmap(const QPixmap &picture, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    if (!picture.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
    std::fflush(stdout);
}

// Calls `then` once `ready` holds, looking every 50 ms.
void whenReady(QObject *owner, std::function<bool()> ready, std::function<void()> then)
{
    auto poll = new QTimer(owner);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, owner, [poll, ready = std::move(ready), then = std::move(then)] {
        if (!ready())
            return;
        poll->stop();
        poll->deleteLater();
        then();
    });
    poll->start();
}

// Drops a folder on the main window and calls `then` once its items are
// taken in.
void dropThen(MainWin *main, const QString &folder, std::function<void()> then)
{
    auto taken = std::make_shared<QMetaObject::Connection>();
    *taken = QObject::connect(main, &MainWin::intakeFinished, main, [taken, then = std::move(then)] {
        QObject::disconnect(*taken);
        then();
    });
    main->Event_DropObject({folder});
}

// A batch whose first file is already in its target folder, sorted, so that
// the run stops at its replace question; the window stays usable meanwhile.
void sortUntilTheQuestion(MainWin *main, const QString &folder)
{
    const QString home = QDir::homePath();
    const QString drop = QDir(home).filePath(QStringLiteral("Screenshot drop"));
    QDir().mkpath(drop);
    QDir().mkpath(QDir(home).filePath(QStringLiteral("Pictures")));
    // More rows than the list shows, so that its scroll bar is in the picture.
    QStringList names = {QStringLiteral("notes.txt"), QStringLiteral("song.mp3")};
    for (int i = 1; i <= 16; ++i)
        names << QStringLiteral("Holiday %1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    for (const QString &name : names) {
        QFile f(QDir(drop).filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write("new");
    }
    QFile old(QDir(home).filePath(QStringLiteral("Pictures/Holiday 01.jpg")));
    if (old.open(QIODevice::WriteOnly))
        old.write("old");
    old.close();

    dropThen(main, drop, [main, folder] {
        main->SortButton()->click();
        whenReady(
            main, [] { return !Controls::openQuestions().isEmpty(); },
            [main, folder] {
                // Let the box be mapped and painted first.
                QTimer::singleShot(600, main, [main, folder] {
                    savePixmap(shotWithBoxes(main), folder, QStringLiteral("mainwindow-question.png"));
                    App::requestQuit(); // answers the open question Cancel
                });
            });
    });
}

void save(QWidget *w, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    if (!shot(w).save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
    std::fflush(stdout);
}

// A photo deep in a shared folder, still open for writing here, sorted into
// Pictures as if that lay on another file system (the file layer's test
// seam): the file is kept, and its row names the long path before it says
// why. A second photo goes, onto a Pictures that refuses its dates as a drive
// mounted for every user may: its row says so. Writes mainwindow-kept.png,
// then calls `then`.
void sortAKeptFile(MainWin *main, const QString &folder, std::function<void()> then)
{
    const QDir home = QDir::home();
    const QString drop = home.filePath(QStringLiteral("Shared drive/Holiday photographs 2024 (originals)/Day 3 at the lake"));
    QDir().mkpath(drop);
    QDir().mkpath(home.filePath(QStringLiteral("Pictures")));
    auto writer = std::make_shared<QFile>(QDir(drop).filePath(QStringLiteral("IMG_20240815_143012.jpg")));
    if (writer->open(QIODevice::WriteOnly))
        writer->write("photo");
    QFile second(QDir(drop).filePath(QStringLiteral("IMG_20240815_143107.jpg")));
    if (second.open(QIODevice::WriteOnly))
        second.write("photo");
    second.close();
    const QString pictures = home.filePath(QStringLiteral("Pictures/"));
    FaultInjection::install([pictures](FaultInjection::Op op, const QString &path) {
        using FaultInjection::Op;
        return op == Op::CrossDevice || ((op == Op::MountOwner || op == Op::RefuseDates) && path.startsWith(pictures));
    });
    dropThen(main, drop, [main, folder, writer, then = std::move(then)] {
        main->SortButton()->click();
        whenReady(
            main,
            [main] {
                return !App::instance()->runs().busy() && !main->fileListModel()->targetText(0).isEmpty()
                    && !main->fileListModel()->targetText(1).isEmpty();
            },
            [main, folder, writer, then] {
                FaultInjection::install({});
                writer->close();
                // Let the row's outcome be painted first.
                QTimer::singleShot(400, main, [main, folder, then] {
                    save(main, folder, QStringLiteral("mainwindow-kept.png"));
                    then();
                });
            });
    });
}

// A listed rule that fills every part of the rule editor.
Rule editorSample(const QString &target, const QString &dateMode, const QString &condition)
{
    Rule r;
    r.XT = QStringLiteral("jpg");
    r.TargetPath = target;
    r.CopyStatus = true;
    r.KeyWordMain = QStringLiteral("Holiday");
    r.KeyWordA1 = QStringLiteral("2024");
    r.KeyWordA2 = QStringLiteral("Beach");
    r.KeyWordO1 = QStringLiteral("Summer");
    r.KeyWordO2 = QStringLiteral("Sea");
    r.AutoDateMenu = dateMode;
    r.CurrentDateMenu = QStringLiteral("1");
    r.CurrentDatePrefix = QStringLiteral("Photos ");
    r.CurrentDateSuffix = QStringLiteral(" (new)");
    r.AutoDateSortMenu = QStringLiteral("7");
    r.AutoDatePrefix = QStringLiteral("Shot_");
    r.AutoDateSuffix = QStringLiteral("_Folder");
    r.ConditionMenu = condition;
    r.DateC = QStringLiteral("10102020");
    r.DateCMenu = QStringLiteral("3");
    r.DateM = QStringLiteral("05062021");
    r.DateMMenu = QStringLiteral("4");
    r.DateCRange = QStringLiteral("0101202031122020");
    r.DateMRange = QStringLiteral("1503202230062023");
    return r;
}

void takeChangedEditorShots(QWidget *main, const QString &folder);

// The rule editor for a new rule, before and after a target folder and an
// extension are chosen, then for two listed rules.
void takeEditorShots(QWidget *main, const QString &folder)
{
    AddWin *editor = AddWin::openForNewRule(nullptr);
    QTimer::singleShot(400, main, [main, editor, folder] {
        save(editor, folder, QStringLiteral("editor-new.png"));
        // The folder chooser over the editor, then the editor with the
        // folder chosen there and an extension from the menu.
        editor->ButtChooseTargetFolder()->click();
        QTimer::singleShot(600, main, [main, editor, folder] {
            if (auto *chooser = editor->findChild<QFileDialog *>()) {
                save(chooser, folder, QStringLiteral("editor-choose-folder.png"));
                chooser->setDirectory(QDir::homePath() + QStringLiteral("/Pictures"));
                static_cast<QDialog *>(chooser)->accept();
            }
            editor->FileExtensionMenu()->setListIndex(editor->ExtensionArray.indexOf(QStringLiteral("jpg")));
            QTimer::singleShot(400, main, [main, editor, folder] {
                save(editor, folder, QStringLiteral("editor-new-chosen.png"));
                editor->ButtCancelNewRule()->click();
                takeChangedEditorShots(main, folder);
            });
        });
    });
}

// The rule editor for two listed rules that between them show every group:
// a missing target folder with the current-date subfolder and both single
// dates; an existing one with the file-date subfolder and a date range.
void takeChangedEditorShots(QWidget *main, const QString &folder)
{
    AddWin *change = AddWin::openForChange(nullptr, QStringLiteral("/nonexistent/00001-Rule1.plist"), true,
                                           editorSample(QStringLiteral("/nonexistent/Holiday Photos/"),
                                                        QStringLiteral("2"), QStringLiteral("4")));
    QTimer::singleShot(400, main, [main, change, folder] {
        save(change, folder, QStringLiteral("editor-change.png"));
        change->ButtCancelNewRule()->click();
        AddWin *range = AddWin::openForChange(nullptr, QStringLiteral("/nonexistent/00002-Rule2.plist"), true,
                                              editorSample(QDir::homePath() + QStringLiteral("/Pictures/"),
                                                           QStringLiteral("4"), QStringLiteral("7")));
        QTimer::singleShot(400, main, [range, folder] {
            save(range, folder, QStringLiteral("editor-change-range.png"));
            range->ButtCancelNewRule()->click();
            MainWin *main = MainWin::instance();
            sortAKeptFile(main, folder, [main, folder] { sortUntilTheQuestion(main, folder); });
        });
    });
}

// The preferences window's three pages, one after the other, then the rule editor.
void takePreferencesShots(QWidget *main, const QString &folder)
{
    PrefWin *prefs = PrefWin::showWindow(true);
    static const char *const names[] = {"prefs-rules.png", "prefs-options.png", "prefs-autosort.png"};
    auto shootPage = std::make_shared<std::function<void(int)>>();
    *shootPage = [main, prefs, folder, shootPage](int page) {
        prefs->TabMenu()->setCurrentPage(page);
        // On the Auto Sort page, try to switch on the slot whose folder has
        // gone: the box refuses and its title pill dims.
        if (page == PrefWin::kAutoSortPage)
            prefs->AutoSort2CB()->click();
        QTimer::singleShot(400, main, [main, prefs, folder, shootPage, page] {
            save(prefs, folder, QString::fromLatin1(names[page]));
            if (page < 2) {
                (*shootPage)(page + 1);
                return;
            }
            prefs->close();
            *shootPage = nullptr; // ends the cycle between the function and itself
            takeEditorShots(main, folder);
        });
    };
    (*shootPage)(0);
}

void takeScreenshots(const QString &folder)
{
    QDir().mkpath(folder);
    MainWin *main = MainWin::instance();
    // Let the window system map and paint each window before it is grabbed.
    QTimer::singleShot(400, main, [main, folder] {
        save(main, folder, QStringLiteral("mainwindow.png"));
        savePixmap(screenWith(main), folder, QStringLiteral("mainwindow-screen.png"));
        AboutPelmoria *about = AboutPelmoria::showWindow();
        QTimer::singleShot(400, main, [main, about, folder] {
            save(about, folder, QStringLiteral("about.png"));
            about->close();
            MessageWin *msg = MessageWin::instance();
            msg->txtMessage1()->setText(QStringLiteral("The log folder of Auto Sort 1 is missing."));
            msg->txtMessage2()->setText(QStringLiteral("It is created again with the next log."));
            msg->txtMessage3()->setText(QString());
            msg->showNotice();
            QTimer::singleShot(400, main, [main, msg, folder] {
                save(msg, folder, QStringLiteral("message.png"));
                msg->ButtOk()->click();
                takePreferencesShots(main, folder);
            });
        });
    });
}

// The "Info" window of a kind, when it is open.
QWidget *openInfoWindow(const QString &kind)
{
    QWidget *w = nullptr;
    if (kind == QLatin1String("rule-order"))
        w = RuleOrderMessageWin::existing();
    else if (kind == QLatin1String("delete-rule"))
        w = DeleteMessageWin::existing();
    else if (kind == QLatin1String("delete-all"))
        w = DeleteAllMessageWin::existing();
    else if (kind == QLatin1String("delete-rows"))
        w = DeleteMessageZeile::existing();
    else if (kind == QLatin1String("notice"))
        w = MessageWin::existing();
    return w && w->isVisible() ? w : nullptr;
}

// Opens the "Info" window of a kind the way a user does (a notice, which only
// a failure puts up, directly).
void askInfoWindow(MainWin *main, const QString &kind)
{
    if (kind == QLatin1String("delete-rows")) {
        // A dropped folder's files, one row selected, then Backspace.
        const QString drop = QDir(QDir::homePath()).filePath(QStringLiteral("Info drop"));
        QDir().mkpath(drop);
        QFile f(QDir(drop).filePath(QStringLiteral("notes.txt")));
        if (f.open(QIODevice::WriteOnly))
            f.write("notes");
        f.close();
        dropThen(main, drop, [main] {
            main->FileListeBox()->setFocus();
            main->FileListeBox()->setCurrentIndex(main->FileListeBox()->model()->index(0, 1));
            QTest::keyClick(main->FileListeBox(), Qt::Key_Backspace);
        });
        return;
    }
    if (kind == QLatin1String("notice")) {
        PrefWin::showMessage(QStringLiteral("The Rule could not be deleted."),
                             QStringLiteral("Its rule file is still there."), QString());
        return;
    }
    main->PrefButton()->click();
    PrefWin *prefs = PrefWin::existing();
    if (!prefs)
        return;
    if (kind == QLatin1String("rule-order")) {
        // A heading pressed puts the rules in a new order; Cancel asks
        // whether to keep it.
        QHeaderView *header = prefs->RuleList()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
        prefs->ButtCancelPreferences()->click();
    } else if (kind == QLatin1String("delete-rule")) {
        prefs->RuleList()->selectRow(0);
        prefs->ButtDelete()->click();
    } else if (kind == QLatin1String("delete-all")) {
        prefs->ButtDeleteAll()->click();
    }
}

} // namespace

void markProcessStart() { processClock().start(); }

void installScreenshots(App &app, const QString &folder)
{
    QObject::connect(&app, &App::opened, &app, [folder] { takeScreenshots(folder); });
}

void installStartupProbe(App &app)
{
    QObject::connect(&app, &App::opened, &app, [] {
        MainWin *main = MainWin::instance();
        new FirstPaintWatcher(main->content(), [] {
            std::printf("shown_epoch_ms=%lld in_process_ms=%lld\n",
                        static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                        static_cast<long long>(processClock().elapsed()));
            std::fflush(stdout);
            App::requestQuit();
        });
    });
}

void installInfoWindow(App &app, const QString &kind, const QString &road, int quitAfterMs)
{
    QObject::connect(&app, &App::opened, &app, [kind, road, quitAfterMs] {
        MainWin *main = MainWin::instance();
        // Let the window stand first, as a user's first click would.
        QTimer::singleShot(300, main, [main, kind, road, quitAfterMs] {
            askInfoWindow(main, kind);
            whenReady(
                main, [kind] { return openInfoWindow(kind) != nullptr; },
                [kind, road, quitAfterMs] {
                    std::printf("info-window-open\n");
                    std::fflush(stdout);
                    QTimer::singleShot(quitAfterMs, qApp, [kind, road] {
                        QWidget *info = openInfoWindow(kind);
                        if (road == QLatin1String("menu"))
                            Menu::instance()->item(QStringLiteral("FileQuit"))->trigger();
                        else if (road == QLatin1String("key") && info)
                            QTest::keyClick(info, Qt::Key_Q, Qt::ControlModifier);
                    });
                });
        });
    });
}

void installSlotsDueAtOnce(App &app)
{
    QObject::connect(&app, &App::opened, &app, [&app] { app.watchSlots().makeArmedSlotsDueNow(); });
}

} // namespace DeveloperHooks

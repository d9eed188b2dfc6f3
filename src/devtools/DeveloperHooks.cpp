#include "devtools/DeveloperHooks.h"

#include "mainwindow/MainWin.h"
#include "startup/AboutPelmoria.h"
#include "app/App.h"
#include "startup/MessageWin.h"
#include "platform/controls/AskUser.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <memory>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>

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

void savePixmap(const QPixmap &picture, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    if (!picture.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
    std::fflush(stdout);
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

    auto taken = std::make_shared<QMetaObject::Connection>();
    *taken = QObject::connect(main, &MainWin::intakeFinished, main, [main, folder, taken] {
        QObject::disconnect(*taken);
        main->SortButton()->click();
        auto poll = new QTimer(main);
        poll->setInterval(50);
        QObject::connect(poll, &QTimer::timeout, main, [main, folder, poll] {
            if (Controls::openQuestions().isEmpty())
                return;
            poll->stop();
            poll->deleteLater();
            // Let the box be mapped and painted first.
            QTimer::singleShot(600, main, [main, folder] {
                savePixmap(shotWithBoxes(main), folder, QStringLiteral("mainwindow-question.png"));
                App::requestQuit(); // answers the open question Cancel
            });
        });
        poll->start();
    });
    main->Event_DropObject({drop});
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

void takeScreenshots(const QString &folder)
{
    QDir().mkpath(folder);
    MainWin *main = MainWin::instance();
    // Let the window system map and paint each window before it is grabbed.
    QTimer::singleShot(400, main, [main, folder] {
        save(main, folder, QStringLiteral("mainwindow.png"));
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
                sortUntilTheQuestion(main, folder);
            });
        });
    });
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

} // namespace DeveloperHooks

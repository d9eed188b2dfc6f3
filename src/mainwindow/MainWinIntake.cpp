// The main window's batch intake and file list: drops and items opened with
// the program become the batch, the list shows it, and rows can be opened
// or removed.
#include "mainwindow/DeleteMessageZeile.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/MainWin.h"
#include "platform/Messages.h"
#include "platform/controls/DesktopServices.h"
#include "platform/controls/EventGuard.h"
#include "startup/App.h"
#include "startup/Menu.h"
#include "startup/Pictures.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QUrl>

namespace {

// The dropped files, from the bytes of the drop's URL list: QUrl's own
// decoding would turn a name that is no valid UTF-8 into another name.
DroppedItems localItems(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    return droppedItems(mime->data(QStringLiteral("text/uri-list")));
}

// Asks the list to paint its stripes in the empty area below the rows as well.
class StripedEmptyAreaStyle : public QProxyStyle
{
public:
    explicit StripedEmptyAreaStyle(QStyle *base) : QProxyStyle(base ? base->name() : QString()) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ItemView_PaintAlternatingRowColorsForEmptyArea)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

bool openThroughDesktop(const QString &path) { return DesktopServices::openUrl(QUrl::fromLocalFile(path)); }

QString parentFolder(const QString &path) { return QFileInfo(path).absolutePath(); }

} // namespace

void MainWin::setUpFileList()
{
    m_fileList = new FileListModel(this);
    m_fileList->setPictures(Pictures::IconDoc(), Pictures::IconFol(), Pictures::IconApp());
    Controls::ListBox *list = FileListeBox();
    list->setSourceModel(m_fileList);
    // Stripes run on below the last row too, so an empty list looks like a list.
    list->setAlternatingRowColors(true);
    QPalette stripes = list->palette();
    stripes.setColor(QPalette::Base, QColor(255, 255, 255));
    stripes.setColor(QPalette::AlternateBase, QColor(236, 243, 254));
    list->setPalette(stripes);
    auto *style = new StripedEmptyAreaStyle(list->style());
    style->setParent(list);
    list->setStyle(style);
    connect(list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
        EventGuard::run("FileListeBox_DoubleClick", [&] { FileListeBox_DoubleClick(index, modifiers); });
    });
    connect(list, &QAbstractItemView::pressed, this, [this](const QModelIndex &index) {
        const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
        EventGuard::run("FileListeBox_CellClick",
                        [&] { FileListeBox_CellClick(index.row(), index.column(), modifiers); });
    });
    list->installEventFilter(this);
}

// ---- intake -----------------------------------------------------------------

void MainWin::dragEnterEvent(QDragEnterEvent *event)
{
    if (!localItems(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWin::dropEvent(QDropEvent *event)
{
    const DroppedItems items = localItems(event->mimeData());
    if (items.isEmpty())
        return;
    event->acceptProposedAction();
    EventGuard::run("Event_DropObject", [&] { Event_DropObject(items.paths, items.unrepresentable); });
}

void MainWin::Event_DropObject(const QStringList &paths, int unrepresentable)
{
    BringAppToTheFront();
    takeItems(paths, IntakeSource::Drop, unrepresentable);
}

void MainWin::takeItems(const QStringList &paths, IntakeSource source, int unrepresentable)
{
    m_intakeQueue.push_back(IntakeRequest{paths, source, unrepresentable});
    if (!m_intakeBusy)
        startNextIntake();
}

void MainWin::startNextIntake()
{
    if (m_intakeQueue.empty())
        return;
    const IntakeRequest request = m_intakeQueue.front();
    m_intakeQueue.pop_front();
    m_intakeBusy = true;
    m_currentIntake = request;
    m_intakeGeneration = m_batchGeneration;

    const IntakeSettings settings{AddFilesStatus, SubFolderStatus, m_intakeCancel.get()};
    // The walk works on a copy: the batch may change while it runs.
    auto batch = std::make_shared<const BatchEntries>(DateiListe);
    IntakeState state;
    state.AnzahlDatei = App::instance()->AnzahlDatei;
    // A batch that a sort is working on is no longer waiting: new items
    // start a batch of their own.
    state.sortEnabled = SortButton()->isEnabled() && m_activeRun != ActiveRun::Sort;
    state.undoLogEmpty = UndoListe->isEmpty();

    if (settings.SubFolderStatus && request.paths.size() == 1) {
        const QFileInfo info(request.paths.front());
        if (info.isDir() && (request.source == IntakeSource::AppIcon || !isAppBundleName(info.fileName()))) {
            JobMonitorFeld()->setVisible(true);
            JobMonitorFeld()->setText(QStringLiteral(" Searching subfolders . . ."));
        }
    }

    QPointer<MainWin> self(this);
    QThread *thread = QThread::create([self, request, settings, state, batch, cancel = m_intakeCancel]() mutable {
        state.batch = batch.get();
        IntakeOutcome outcome;
        try {
            outcome = ::takeItems(request.paths, request.source, settings, state);
        } catch (...) {
            // Nothing is taken; the window goes on with the next intake.
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, outcome = std::move(outcome)] {
                if (self)
                    EventGuard::run("RefillFileList", [&] { self->applyIntake(outcome); });
            },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_intakeThread = thread;
    thread->start();
}

void MainWin::applyIntake(const IntakeOutcome &outcome)
{
    m_intakeBusy = false;
    m_intakeThread = nullptr;
    if (outcome.changed && !outcome.newBatch && m_intakeGeneration != m_batchGeneration) {
        // The batch it was to join changed meanwhile: take the items again.
        m_intakeQueue.push_front(m_currentIntake);
        startNextIntake();
        return;
    }
    if (outcome.changed) {
        App *app = App::instance();
        newBatchGeneration();
        if (outcome.newBatch)
            UndoListe = std::make_shared<UndoLog>(m_batchGeneration);
        DateiListe = outcome.batch;
        app->AnzahlDatei = static_cast<int>(DateiListe.size());
        m_fileList->setBatch(DateiListe, outcome.source);
        // The list shows its newest rows, as it always has after a drop.
        FileListeBox()->scrollToBottom();
        SortButton()->setEnabled(!DateiListe.empty());
        UndoButton()->setEnabled(false);
        StatusUndo = false;
        Menu::instance()->setAutoEnable(QStringLiteral("EditUndo"), false);
        Menu::instance()->refresh();
        if (!outcome.statusText.isEmpty()) {
            JobMonitorFeld()->setVisible(true);
            JobMonitorFeld()->setText(outcome.statusText);
        }
    }
    // Said once the batch is listed, and outside this handler, so the
    // message never holds up the next intake.
    if (const int left = m_currentIntake.unrepresentable + outcome.unrepresentable; left > 0)
        QTimer::singleShot(0, this, [left] { Messages::show(unrepresentableText(left)); });
    emit intakeFinished();
    if (m_intakeQueue.empty() && m_sortAfterIntake) {
        m_sortAfterIntake = false;
        SortButton()->push();
    }
    startNextIntake();
}

// ---- file list --------------------------------------------------------------

bool MainWin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FileListeBox() && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        EventGuard::run("FileListeBox_KeyUp", [&] { FileListeBox_KeyUp(key); });
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWin::FileListeBox_CellClick(int row, int column, Qt::KeyboardModifiers modifiers)
{
    if (!(modifiers & Qt::AltModifier) || row < 0 || row >= static_cast<int>(DateiListe.size()))
        return false;
    const bool logHoldsEntries = !UndoListe->isEmpty();
    QString folder;
    if (!logHoldsEntries || column == FileListModel::SourceColumn) {
        folder = parentFolder(DateiListe[size_t(row)].path);
    } else if (column == FileListModel::TargetColumn) {
        if (row >= UndoListe->size())
            folder = parentFolder(DateiListe[size_t(row)].path); // the run has not come to this row
        else if (UndoListe->at(row).placed)
            folder = UndoListe->at(row).Pfad;
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    if (!openThroughDesktop(folder))
        showMessageBox(QStringLiteral("Can't open folder '") + folder
                       + QStringLiteral(". 'As the AppleEvent sent to the Finder failed for some unknown reason.'"));
    return false;
}

void MainWin::FileListeBox_DoubleClick(const QModelIndex &index, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier)
        return;
    const int row = FileListeBox()->listIndex();
    if (row < 0 || row >= static_cast<int>(DateiListe.size()))
        return;
    const QString batchPath = DateiListe[size_t(row)].path;
    QString item;
    if (UndoListe->isEmpty() || index.column() == FileListModel::SourceColumn) {
        item = batchPath;
    } else if (index.column() == FileListModel::TargetColumn) {
        if (row >= UndoListe->size())
            item = batchPath;
        else if (UndoListe->at(row).placed)
            item = UndoListe->at(row).Pfad;
    }
    if (item.isEmpty())
        return;
    if (!openThroughDesktop(item))
        showMessageBox(QStringLiteral("Can't open file/folder '") + batchPath
                       + QStringLiteral("' as the AppleEvent sent to the Finder failed for some unknown reason'"));
}

void MainWin::FileListeBox_KeyUp(int key)
{
    if (key != Qt::Key_Backspace || !SortButton()->isEnabled() || m_fileList->rowCount() == 0
        || FileListeBox()->listIndex() < 0)
        return;
    // Rows cannot be taken out of a batch that a run is working on.
    if (runBusy() || m_intakeBusy)
        return;
    DeleteMessageZeile::instance()->show();
}

void MainWin::removeSelectedRows()
{
    if (runBusy() || m_intakeBusy)
        return;
    std::vector<int> rows;
    for (int r = m_fileList->rowCount() - 1; r >= 0; --r)
        if (FileListeBox()->isRowSelected(r))
            rows.push_back(r);
    ::removeRows(DateiListe, rows);
    m_fileList->removeRowsAt(rows);
    App *app = App::instance();
    app->AnzahlDatei = std::max(0, app->AnzahlDatei - static_cast<int>(rows.size()));
    JobMonitorFeld()->setText(removalCountText(app->AnzahlDatei));
    if (app->AnzahlDatei == 0)
        SortButton()->setEnabled(false);
}

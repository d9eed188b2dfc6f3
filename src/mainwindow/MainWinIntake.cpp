// The main window's batch intake and file list: drops and items opened with
// the program become the batch, the list shows it, and rows can be opened
// or removed.
#include "controllers/BatchController.h"
#include "mainwindow/DeleteMessageZeile.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/MainWin.h"
#include "platform/Messages.h"
#include "platform/controls/DesktopServices.h"
#include "platform/EventGuard.h"
#include "mainwindow/Menu.h"
#include "platform/controls/Pictures.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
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
    m_fileList = new FileListModel(m_batch, this);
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

    connect(&m_batch, &BatchController::searchingSubfolders, this, [this] {
        JobMonitorFeld()->setVisible(true);
        JobMonitorFeld()->setText(QStringLiteral(" Searching subfolders . . ."));
    });
    connect(&m_batch, &BatchController::batchReplaced, this, &MainWin::showBatch);
    connect(&m_batch, &BatchController::intakeFinished, this, &MainWin::intakeFinished);
    connect(&m_batch, &BatchController::sortRequested, this, &MainWin::pushSort);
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
    m_batch.takeItems(paths, IntakeSource::Drop, unrepresentable);
}

void MainWin::showBatch(const QString &statusText)
{
    // After an intake the list shows its newest rows: the ones just taken in.
    FileListeBox()->scrollToBottom();
    if (!statusText.isEmpty()) {
        JobMonitorFeld()->setVisible(true);
        JobMonitorFeld()->setText(statusText);
    }
}

// ---- file list --------------------------------------------------------------

bool MainWin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FileListeBox() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        const int key = keyEvent->key();
        if (event->type() == QEvent::KeyPress) {
            if (key == Qt::Key_Backspace && !keyEvent->isAutoRepeat())
                m_backspaceModifiers = keyEvent->modifiers();
        } else {
            const Qt::KeyboardModifiers modifiers =
                keyEvent->modifiers() | (key == Qt::Key_Backspace ? m_backspaceModifiers : Qt::NoModifier);
            if (key == Qt::Key_Backspace && !keyEvent->isAutoRepeat())
                m_backspaceModifiers = Qt::NoModifier;
            EventGuard::run("FileListeBox_KeyUp", [&] { FileListeBox_KeyUp(key, modifiers); });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWin::FileListeBox_CellClick(int row, int column, Qt::KeyboardModifiers modifiers)
{
    const UndoLog &UndoListe = *m_batch.UndoListe();
    if (!(modifiers & Qt::AltModifier) || row < 0 || row >= m_batch.rowCount())
        return false;
    const QString batchPath = m_batch.row(row).entry.path();
    const bool logHoldsEntries = !UndoListe.isEmpty();
    QString folder;
    if (!logHoldsEntries || column == FileListModel::SourceColumn) {
        folder = parentFolder(batchPath);
    } else if (column == FileListModel::TargetColumn) {
        if (row >= UndoListe.size())
            folder = parentFolder(batchPath); // the run has not come to this row
        else if (UndoListe.at(row).placed)
            folder = UndoListe.at(row).Pfad;
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    if (!openThroughDesktop(folder))
        showMessageBox(QStringLiteral("Can't open folder '") + folder
                           + QStringLiteral(". 'As the request sent to the file manager failed for some unknown reason.'"),
                       {});
    return false;
}

void MainWin::FileListeBox_DoubleClick(const QModelIndex &index, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier)
        return;
    const UndoLog &UndoListe = *m_batch.UndoListe();
    const int row = FileListeBox()->listIndex();
    if (row < 0 || row >= m_batch.rowCount())
        return;
    const QString batchPath = m_batch.row(row).entry.path();
    QString item;
    if (UndoListe.isEmpty() || index.column() == FileListModel::SourceColumn) {
        item = batchPath;
    } else if (index.column() == FileListModel::TargetColumn) {
        if (row >= UndoListe.size())
            item = batchPath;
        else if (UndoListe.at(row).placed)
            item = UndoListe.at(row).Pfad;
    }
    if (item.isEmpty())
        return;
    // The message names what was to be opened: the file, or the target
    // folder of a "Target Folder" cell.
    if (!openThroughDesktop(item))
        showMessageBox(QStringLiteral("Can't open file/folder '") + item
                           + QStringLiteral("' as the request sent to the file manager failed for some unknown reason'"),
                       {});
}

void MainWin::FileListeBox_KeyUp(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl+Backspace is the window's "clear the batch" (only with "Add to
    // Batch" on); with a modifier the key never asks to remove rows.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return;
    if (key != Qt::Key_Backspace || !m_batch.canSort() || m_batch.rowCount() == 0
        || FileListeBox()->listIndex() < 0)
        return;
    // Rows cannot be taken out of a batch that a run is working on.
    if (runBusy() || m_batch.intakeBusy())
        return;
    DeleteMessageZeile::instance()->show();
}

void MainWin::removeSelectedRows()
{
    if (runBusy() || m_batch.intakeBusy())
        return;
    std::vector<int> rows;
    for (int r = m_batch.rowCount() - 1; r >= 0; --r)
        if (FileListeBox()->isRowSelected(r))
            rows.push_back(r);
    // The question may have stood open while the batch was sorted: then
    // the owner keeps every row, and the status line stays as the run left it.
    if (!m_batch.removeRows(rows))
        return;
    JobMonitorFeld()->setText(removalCountText(m_batch.anzahlDatei()));
}

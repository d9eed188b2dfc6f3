#include "platform/controls/Choosers.h"

#include "platform/AreaFit.h"
#include "platform/controls/ScreenFit.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <algorithm>

namespace Choosers {

namespace {

Answerer &answerer()
{
    static Answerer a;
    return a;
}

// Closes the popups still open, the innermost first. Return in a chooser's
// completion list answers the chooser while the list is still open. An
// activation that reaches the toolkit while a popup is open is dropped, and
// the window system, which has given it, does not give it again: no window
// would be active, and keys would go nowhere until a click.
void closeOpenPopups()
{
    QWidget *last = nullptr;
    while (QWidget *popup = QApplication::activePopupWidget()) {
        if (popup == last)
            break; // it refused to close
        last = popup;
        popup->close();
    }
}

// The window that asked becomes the active window again, with the focus on
// the control that asked, once no popup of the chooser holds the keyboard.
void giveBack(QWidget *opener)
{
    QWidget *window = opener->window();
    if (!window->isVisible())
        return;
    closeOpenPopups();
    window->raise();
    window->activateWindow();
    if (opener != window && opener->isEnabled() && opener->isVisibleTo(window))
        opener->setFocus(Qt::OtherFocusReason);
}

// The chooser's natural size can be larger than the screen at a large
// display scale: it is made to fit the free area, room left for its title
// bar, and placed centred over the window that asked, inside that area.
void keepInsideScreen(QFileDialog *dialog, QWidget *opener)
{
    QScreen *screen = opener ? opener->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize title(0, Controls::kTitleAllowance);
    const QSize room = area.size() - title;
    const QSize wanted = dialog->sizeHint();
    const QSize size(std::min(wanted.width(), room.width()), std::min(wanted.height(), room.height()));
    dialog->setMinimumSize(dialog->minimumSizeHint().boundedTo(size));
    dialog->resize(size);
    const QRect over = opener ? opener->window()->geometry() : area;
    const QPoint centred(over.x() + (over.width() - size.width()) / 2,
                         over.y() + (over.height() - size.height()) / 2 - Controls::kTitleAllowance / 2);
    dialog->move(keepInside(QRect(centred, size + title), area));
}

// The toolkit's chooser answers the rows selected in its list, else the path
// typed. A typed path also selects, as it is typed, each folder it passes
// through, and under some window systems one stays selected: the folder shown
// first and the typed one second, so the toolkit's answer would be the folder
// shown. What the user named is the answer: the typed path when there is one
// (the toolkit then resolves it, and refuses one that names nothing), else
// the row selected in the list of the folder shown, else the folder shown.
class Chooser : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        // Only the toolkit's own dialog has these; a desktop's native
        // chooser answers what the user named already.
        auto *typed = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *list = findChild<QListView *>(QStringLiteral("listView"));
        QItemSelectionModel *rows = list ? list->selectionModel() : nullptr;
        if (typed && rows) {
            if (!typed->text().isEmpty()) {
                rows->clearSelection();
            } else {
                for (const QModelIndex &row : rows->selectedRows())
                    if (row.parent() != list->rootIndex())
                        rows->select(row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            }
        }
        QFileDialog::accept();
    }
};

void choose(QWidget *opener, Kind kind, Answer answer, const QString &current)
{
    // The answer reaches the caller only while its window still exists, as
    // with the dialog, which goes with its parent.
    QPointer<QWidget> alive(opener);
    const bool hadOpener = opener != nullptr;
    auto answered = [alive, hadOpener, answer](const QString &path) {
        if (hadOpener && !alive)
            return;
        if (alive)
            giveBack(alive);
        answer(path);
    };
    if (answerer()) {
        answerer()(kind, answered);
        return;
    }
    QWidget *parent = opener ? opener->window() : nullptr;
    auto *dialog = new Chooser(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setDirectory(startFolder(current));
    if (kind == Kind::Folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    keepInsideScreen(dialog, opener);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answered](int result) {
        const QStringList chosen = dialog->selectedFiles();
        answered(result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString());
    });
    dialog->open();
}

} // namespace

void setAnswerer(Answerer a) { answerer() = std::move(a); }

QString startFolder(const QString &current)
{
    if (!current.isEmpty() && QFileInfo(current).isAbsolute() && QFileInfo(current).isDir())
        return current;
    return QDir::homePath();
}

void chooseFolder(QWidget *opener, Answer answer, const QString &current)
{
    choose(opener, Kind::Folder, std::move(answer), current);
}

void chooseFile(QWidget *opener, Answer answer, const QString &current)
{
    choose(opener, Kind::File, std::move(answer), current);
}

} // namespace Choosers

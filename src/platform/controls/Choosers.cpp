#include "platform/controls/Choosers.h"

#include "platform/AreaFit.h"
#include "platform/controls/AskUser.h"
#include "platform/controls/ScreenFit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <algorithm>
#include <pwd.h>
#include <vector>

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

// The home folder of the user `name` (the current user's for an empty
// name); empty when there is no such user.
QString homeOf(const QString &name)
{
    if (name.isEmpty())
        return QDir::homePath();
    const QByteArray user = name.toLocal8Bit();
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(user.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QFile::decodeName(found->pw_dir);
}

// The path a name typed in a chooser stands for, as in a shell: a full path
// as it is, "~" and "~user" at the start for a home folder (unless the
// folder shown holds an item of that very name), "$NAME" for the path an
// environment variable holds when nothing else answers, and any other
// name inside the folder shown. No character of the name is special: a
// name may hold quotes, spaces or any letter.
QString typedPath(const QString &typed, const QString &shown)
{
    if (QDir::isAbsolutePath(typed))
        return QDir::cleanPath(typed);
    const QString inShown = QDir::cleanPath(shown + QLatin1Char('/') + typed);
    if (QFileInfo::exists(inShown))
        return inShown;
    if (typed.startsWith(QLatin1Char('~'))) {
        const qsizetype slash = typed.indexOf(QLatin1Char('/'));
        const QString home = homeOf(typed.mid(1, slash < 0 ? -1 : slash - 1));
        if (!home.isEmpty())
            return QDir::cleanPath(home + (slash < 0 ? QString() : typed.mid(slash)));
    }
    if (typed.size() > 1 && typed.startsWith(QLatin1Char('$')) && qEnvironmentVariableIsSet(qPrintable(typed.mid(1))))
        return QDir::cleanPath(qEnvironmentVariable(qPrintable(typed.mid(1))));
    return inShown;
}

// The toolkit's chooser answers the rows selected in its list, else what its
// name field holds read as a list of quoted names. Neither is always what the
// user named: a typed path selects, as it is typed, each folder it passes
// through, and one can stay selected beside the typed one; a row taken by a
// click or the arrow keys puts its name into the field, and the toolkit then
// reads that name as a list and selects every row a part of it between
// quotes names (beside "Say "hi" here" the row "hi", for the name `"` the
// folder shown), writing all their names back. The chooser answers the item
// the user named instead: the row the user last took in the folder shown
// (clicked, reached by the keys, or the one the keys are on when Return or a
// double-click answers), unless a name was typed since; else the row
// selected when the field holds nothing or that row's very name; else the
// path the field holds; else the folder shown. What names nothing of the kind
// asked for is refused with a message that says why, whether Return, the
// Choose button or a double-click asks.
class Chooser : public QFileDialog
{
public:
    explicit Chooser(QWidget *parent) : QFileDialog(parent) {}

    // Sets up the kind of item it answers; call once, before it is shown.
    void setKind(Kind kind)
    {
        m_kind = kind;
        if (kind == Kind::Folder) {
            setFileMode(QFileDialog::Directory);
            setOption(QFileDialog::ShowDirsOnly, true);
        } else {
            setFileMode(QFileDialog::ExistingFile);
        }
        // Only the toolkit's own dialog has these; a desktop's native
        // chooser answers what the user named already.
        m_field = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        m_list = findChild<QListView *>(QStringLiteral("listView"));
        auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        m_accept = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!m_field || !m_list || !m_list->selectionModel())
            return;
        QItemSelectionModel *rows = m_list->selectionModel();
        // A name typed (not one the toolkit writes) sets aside the row taken.
        connect(m_field, &QLineEdit::textEdited, this, [this] { m_typed = true; });
        // The list and the table of details share one selection; a click
        // on the row already current changes no current row.
        for (auto *view : findChildren<QAbstractItemView *>())
            if (view->selectionModel() == rows)
                connect(view, &QAbstractItemView::pressed, this, &Chooser::rowTaken);
        connect(rows, &QItemSelectionModel::currentChanged, this, &Chooser::rowTaken);
        // After the toolkit's own handlers of the same changes, which judge
        // the name by its quotes.
        connect(m_field, &QLineEdit::textChanged, this, &Chooser::updateAcceptButton);
        connect(rows, &QItemSelectionModel::selectionChanged, this, &Chooser::showTakenRow);
        connect(rows, &QItemSelectionModel::currentChanged, this, &Chooser::updateAcceptButton);
        updateAcceptButton();
    }

    // What the chooser answered; empty until it has.
    QString chosen() const { return m_chosen; }

    void accept() override
    {
        if (!m_field || !m_list || m_field->text() == QLatin1String("..")) {
            // A native chooser, or the toolkit's "..": up one folder.
            m_chosen = selectedFiles().value(0);
            QFileDialog::accept();
            return;
        }
        const QString path = named();
        if (path.isEmpty())
            return;
        const QFileInfo item(path);
        if (m_kind == Kind::File && item.isDir()) {
            // A folder named in a file chooser is opened, as a double-click
            // opens it.
            setDirectory(path);
            m_field->clear();
            return;
        }
        if (m_kind == Kind::Folder ? item.isDir() : item.exists()) {
            m_chosen = path;
            emit filesSelected(QStringList{path});
            emit fileSelected(path);
            QDialog::accept();
            return;
        }
        refuse(path, !item.exists() ? (m_kind == Kind::Folder ? QStringLiteral("Folder not found.")
                                                              : QStringLiteral("File not found."))
                                    : QStringLiteral("This is a file, not a folder."));
    }

private:
    // The selected row in the folder shown, if any.
    QModelIndex selectedRow() const
    {
        for (const QModelIndex &row : m_list->selectionModel()->selectedRows())
            if (row.parent() == m_list->rootIndex())
                return row;
        return {};
    }

    // The row the user took in the folder shown: the current row, when
    // nothing was typed since it became current and it is selected (a click
    // or the keys took it) or the keys are on it in the list (Return, or a
    // double-click, answers it). Invalid when there is none.
    QModelIndex takenRow() const
    {
        const QModelIndex row = m_list->selectionModel()->currentIndex();
        if (m_typed || !row.isValid() || row.parent() != m_list->rootIndex())
            return {};
        return m_list->selectionModel()->isSelected(row) || listHasKeys() ? row : QModelIndex();
    }

    // Whether the keyboard is in the list (or the table of details).
    bool listHasKeys() const
    {
        const auto *view = qobject_cast<QAbstractItemView *>(QApplication::focusWidget());
        return view && view->selectionModel() == m_list->selectionModel();
    }

    // The path of the item the user named; empty when nothing is named.
    QString named() const
    {
        if (const QModelIndex taken = takenRow(); taken.isValid())
            return taken.data(QFileSystemModel::FilePathRole).toString();
        const QString text = m_field->text();
        const QModelIndex row = selectedRow();
        if (row.isValid() && (text.isEmpty() || row.data(Qt::DisplayRole).toString() == text))
            return row.data(QFileSystemModel::FilePathRole).toString();
        if (!text.isEmpty())
            return typedPath(text, directory().absolutePath());
        return m_kind == Kind::Folder ? directory().absolutePath() : QString();
    }

    // A click on a row, or the keys moving to one: the row is taken, and a
    // name typed before it no longer counts.
    void rowTaken()
    {
        m_typed = false;
        showTakenRow();
    }

    // The list shows the row taken as the only one selected and the field
    // its very name, where the toolkit, reading that name as a list, has
    // selected other rows beside it and written all their names. Both are
    // set with the toolkit's handlers kept out, which would read the name
    // again; the list is repainted by hand.
    void showTakenRow()
    {
        const QModelIndex taken = takenRow();
        QItemSelectionModel *rows = m_list->selectionModel();
        if (taken.isValid() && rows->isSelected(taken) && !m_field->hasFocus()) {
            const QString name = taken.data(Qt::DisplayRole).toString();
            const bool strays = rows->selectedRows().size() != 1;
            if (strays) {
                const QSignalBlocker quiet(rows);
                rows->select(taken, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                for (auto *view : findChildren<QAbstractItemView *>())
                    if (view->selectionModel() == rows)
                        view->viewport()->update();
            }
            // A file chooser's field names no folder.
            const bool folderInFileChooser
                = m_kind == Kind::File && QFileInfo(taken.data(QFileSystemModel::FilePathRole).toString()).isDir();
            if ((strays || m_field->text() != name) && !folderInFileChooser) {
                const QSignalBlocker quiet(m_field);
                m_field->setText(name);
            }
        }
        updateAcceptButton();
    }

    // Choose (or Open) can be pressed whenever something is named: it then
    // answers, or says why it does not.
    void updateAcceptButton()
    {
        if (m_accept)
            m_accept->setEnabled(!named().isEmpty());
    }

    void refuse(const QString &path, const QString &why)
    {
        auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                    path + QLatin1Char('\n') + why + QStringLiteral("\nPlease check the name given."),
                                    QMessageBox::Ok, this);
        Controls::askUser(box, {});
    }

    Kind m_kind = Kind::Folder;
    bool m_typed = false; // a name was typed since a row was last taken
    QPointer<QLineEdit> m_field;
    QPointer<QListView> m_list;
    QPointer<QPushButton> m_accept;
    QString m_chosen;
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
    dialog->setKind(kind);
    keepInsideScreen(dialog, opener);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answered](int result) {
        answered(result == QDialog::Accepted ? dialog->chosen() : QString());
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

#include "platform/controls/Choosers.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace Choosers {

namespace {

Answerer &answerer()
{
    static Answerer a;
    return a;
}

void choose(QWidget *parent, Kind kind, Answer answer, const QString &current)
{
    if (answerer()) {
        // The answer reaches the caller only while its window still exists,
        // as with the dialog, which goes with its parent.
        QPointer<QWidget> alive(parent);
        const bool hadParent = parent != nullptr;
        answerer()(kind, [alive, hadParent, answer](const QString &path) {
            if (!hadParent || alive)
                answer(path);
        });
        return;
    }
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setDirectory(startFolder(current));
    if (kind == Kind::Folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList chosen = dialog->selectedFiles();
        answer(result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString());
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

void chooseFolder(QWidget *parent, Answer answer, const QString &current)
{
    choose(parent, Kind::Folder, std::move(answer), current);
}

void chooseFile(QWidget *parent, Answer answer, const QString &current)
{
    choose(parent, Kind::File, std::move(answer), current);
}

} // namespace Choosers

/*
 * Presents the batch controller's rows as a three-column table without copying them: every role is
 * read from the controller's row when a view asks. The constructor turns the controller's signals
 * into model notifications: a replaced batch becomes a model reset, a removal a row removal, and
 * changed outcomes refresh the target column over the given range.
 */
#include "mainwindow/FileListModel.h"

#include "controllers/BatchController.h"
#include "platform/controls/Widgets.h"

#include <QColor>
#include <algorithm>

FileListModel::FileListModel(const BatchController &batch, QObject *parent) : QAbstractTableModel(parent), m_batch(batch)
{
    // Each begin call needs its matching end call, so each rowsAboutToBeReplaced must be followed
    // by rowsReplaced, and likewise for removals.
    connect(&batch, &BatchController::rowsAboutToBeReplaced, this, [this] { beginResetModel(); });
    connect(&batch, &BatchController::rowsReplaced, this, [this] { endResetModel(); });
    // The range is inclusive: first 2 and last 4 removes three rows.
    connect(&batch, &BatchController::rowsAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); });
    connect(&batch, &BatchController::rowsRemoved, this, [this] { endRemoveRows(); });
    // Only the target column is refreshed, in the three roles that come from the outcome; the
    // picture and source columns come from the entry.
    connect(&batch, &BatchController::outcomesChanged, this, [this](int first, int last) {
        emit dataChanged(index(first, TargetColumn), index(last, TargetColumn),
                         {Qt::DisplayRole, Qt::ToolTipRole, Controls::kPathSpansRole});
    });
}

void FileListModel::setPictures(const QPixmap &doc, const QPixmap &folder, const QPixmap &app)
{
    m_doc = doc;
    m_folder = folder;
    m_app = app;
    // An empty list emits nothing, since rowCount() - 1 would then be row -1.
    if (rowCount() > 0)
        emit dataChanged(index(0, PictureColumn), index(rowCount() - 1, PictureColumn), {Qt::DecorationRole});
}

QString FileListModel::targetText(int row) const
{
    // Rows out of range, negative ones included, give an empty string without reaching the
    // controller.
    return row >= 0 && row < rowCount() ? m_batch.row(row).outcome.text : QString();
}

QString FileListModel::sourceName(int row) const
{
    return row >= 0 && row < rowCount() ? m_batch.row(row).entry.name : QString();
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_batch.rowCount();
}

int FileListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    // Indexes past the current row count give an empty variant instead of reading the controller.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const BatchRow &row = m_batch.row(index.row());
    // The picture shows the kind of item as it was listed: an application
    // dropped on the program's icon is opened as a folder.
    const auto picture = [&] { return rowIconFor(row.entry.kind, m_batch.listedFrom()); };
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == SourceColumn)
            return row.entry.name;
        if (index.column() == TargetColumn)
            return row.outcome.text;
        return {};
    case Qt::DecorationRole:
        if (index.column() != PictureColumn)
            return {};
        switch (picture()) {
        case RowIcon::IconFol: return m_folder;
        case RowIcon::IconApp: return m_app;
        case RowIcon::IconDoc: return m_doc;
        }
        // Reached only by a value outside the three RowIcon enumerators.
        return {};
    case Qt::AccessibleTextRole: {
        // The row's first cell, where a reader lands on the row, says which
        // item it is and, as its picture shows, what kind of item.
        if (index.column() != PictureColumn)
            return {};
        const auto kind = [&] {
            switch (picture()) {
            case RowIcon::IconFol: return QStringLiteral("Folder");
            case RowIcon::IconApp: return QStringLiteral("Application");
            case RowIcon::IconDoc: return QStringLiteral("Document");
            }
            return QString();
        };
        // An entry named Notes shown as a folder reads "Notes, Folder".
        return row.entry.name + QStringLiteral(", ") + kind();
    }
    case Qt::BackgroundRole:
        // Stripes: even rows white, odd rows a light blue.
        return index.row() % 2 == 0 ? QColor(255, 255, 255) : QColor(236, 243, 254);
    case Qt::TextAlignmentRole:
        return index.column() == PictureColumn ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        // An empty outcome text gives no tooltip rather than an empty one.
        return index.column() == TargetColumn && !row.outcome.text.isEmpty() ? QVariant(row.outcome.text) : QVariant();
    case Controls::kPathSpansRole:
        // An empty path list gives no value, so only target cells that name paths carry this role.
        return index.column() == TargetColumn && !row.outcome.paths.isEmpty()
            ? QVariant::fromValue(row.outcome.paths)
            : QVariant();
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case PictureColumn: return QStringLiteral(" ");
    case SourceColumn: return QStringLiteral("Source File");
    case TargetColumn: return QStringLiteral("Target Folder");
    default: return {};
    }
}

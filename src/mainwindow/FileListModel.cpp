#include "mainwindow/FileListModel.h"

#include <QColor>
#include <algorithm>

FileListModel::FileListModel(QObject *parent) : QAbstractTableModel(parent) {}

void FileListModel::setPictures(const QPixmap &doc, const QPixmap &folder, const QPixmap &app)
{
    m_doc = doc;
    m_folder = folder;
    m_app = app;
    if (!m_rows.empty())
        emit dataChanged(index(0, PictureColumn), index(rowCount() - 1, PictureColumn), {Qt::DecorationRole});
}

void FileListModel::setBatch(const BatchEntries &batch, IntakeSource source)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(batch.size());
    for (const BatchEntry &e : batch)
        m_rows.push_back(Row{e.name, rowIconFor(e.kind, source), QString()});
    endResetModel();
}

void FileListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void FileListModel::removeRowsAt(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
        if (*r < 0 || *r >= rowCount())
            continue;
        beginRemoveRows(QModelIndex(), *r, *r);
        m_rows.erase(m_rows.begin() + *r);
        endRemoveRows();
    }
}

void FileListModel::setTargetTexts(const std::vector<std::pair<int, QString>> &texts)
{
    int first = rowCount();
    int last = -1;
    for (const auto &[row, text] : texts) {
        if (row < 0 || row >= rowCount())
            continue;
        m_rows[row].target = text;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    if (last >= first)
        emit dataChanged(index(first, TargetColumn), index(last, TargetColumn), {Qt::DisplayRole});
}

QString FileListModel::targetText(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[row].target : QString();
}

QString FileListModel::sourceName(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[row].name : QString();
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == SourceColumn)
            return row.name;
        if (index.column() == TargetColumn)
            return row.target;
        return {};
    case Qt::DecorationRole:
        if (index.column() != PictureColumn)
            return {};
        switch (row.icon) {
        case RowIcon::IconFol: return m_folder;
        case RowIcon::IconApp: return m_app;
        case RowIcon::IconDoc: return m_doc;
        }
        return {};
    case Qt::AccessibleTextRole:
        // The row's picture tells what kind of item it is: a reader says so.
        if (index.column() != PictureColumn)
            return {};
        switch (row.icon) {
        case RowIcon::IconFol: return QStringLiteral("Folder");
        case RowIcon::IconApp: return QStringLiteral("Application");
        case RowIcon::IconDoc: return QStringLiteral("Document");
        }
        return {};
    case Qt::BackgroundRole:
        // Stripes: even rows white, odd rows a light blue.
        return index.row() % 2 == 0 ? QColor(255, 255, 255) : QColor(236, 243, 254);
    case Qt::TextAlignmentRole:
        return index.column() == PictureColumn ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        return index.column() == TargetColumn && !row.target.isEmpty() ? QVariant(row.target) : QVariant();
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

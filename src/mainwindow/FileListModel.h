#pragma once

#include <QAbstractTableModel>
#include <QPixmap>

class BatchController;

// The main window's file list as a view of the batch controller's rows: one
// per batch entry, in batch order. Column 0 the row picture, 1 "Source File",
// 2 "Target Folder" (what the last run made of the file, the paths its text
// names given as Controls::kPathSpansRole, so a long one is cut rather than
// the words that say why a file stayed). It keeps no rows of
// its own; it follows the controller's announcements, so a new batch is one
// model reset and a run's outcomes arrive as coalesced ranges.
class FileListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { PictureColumn = 0, SourceColumn = 1, TargetColumn = 2, ColumnCount = 3 };

    explicit FileListModel(const BatchController &batch, QObject *parent = nullptr);

    void setPictures(const QPixmap &doc, const QPixmap &folder, const QPixmap &app);

    QString targetText(int row) const;
    QString sourceName(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const BatchController &m_batch;
    QPixmap m_doc, m_folder, m_app;
};

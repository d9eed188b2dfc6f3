#pragma once

#include "intake/BatchIntake.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <vector>

// The rows of the main window's file list: one per batch entry, in batch
// order. Column 0 the row picture, 1 "Source File", 2 "Target Folder" (what
// the last run made of the file). Built for very large batches: filling it is
// one model reset, and a run's row texts arrive in coalesced ranges.
class FileListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { PictureColumn = 0, SourceColumn = 1, TargetColumn = 2, ColumnCount = 3 };

    explicit FileListModel(QObject *parent = nullptr);

    void setPictures(const QPixmap &doc, const QPixmap &folder, const QPixmap &app);

    // Replaces every row with the batch; the target texts start empty.
    void setBatch(const BatchEntries &batch, IntakeSource source);
    void clear();
    // Removes rows (any order); the remaining rows keep their order and texts.
    void removeRowsAt(std::vector<int> rows);

    // Sets the "Target Folder" texts of several rows with one change signal.
    void setTargetTexts(const std::vector<std::pair<int, QString>> &texts);
    QString targetText(int row) const;
    QString sourceName(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row
    {
        QString name;
        RowIcon icon = RowIcon::IconDoc;
        QString target;
    };
    std::vector<Row> m_rows;
    QPixmap m_doc, m_folder, m_app;
};

#include "mainwindow/FileListModel.h"

#include <QColor>
#include <QSignalSpy>
#include <QtTest>

class TestFileList : public QObject
{
    Q_OBJECT

private slots:
    void rowsShowTheBatch();
    void runTextsArriveInOneChange();
    void removingKeepsTheRestInOrder();
};

namespace {
BatchEntries batchOf(int n)
{
    BatchEntries batch;
    for (int i = 0; i < n; ++i)
        batch.push_back(BatchEntry{QStringLiteral("/d/f%1").arg(i), QStringLiteral("f%1").arg(i),
                                   i % 3 == 0 ? ItemKind::Folder : (i % 3 == 1 ? ItemKind::AppBundle : ItemKind::File)});
    return batch;
}
} // namespace

void TestFileList::rowsShowTheBatch()
{
    FileListModel model;
    QPixmap doc(16, 16), fol(16, 16), app(16, 16);
    doc.fill(Qt::white);
    fol.fill(Qt::blue);
    app.fill(Qt::red);
    model.setPictures(doc, fol, app);
    model.setBatch(batchOf(100000), IntakeSource::Drop);
    QCOMPARE(model.rowCount(), 100000);
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Source File"));
    QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Target Folder"));
    QCOMPARE(model.data(model.index(4, 1), Qt::DisplayRole).toString(), QStringLiteral("f4"));
    QCOMPARE(model.data(model.index(4, 2), Qt::DisplayRole).toString(), QString());
    // Stripes: every cell of a row in one colour, the first row white.
    for (int col = 0; col < 3; ++col) {
        QCOMPARE(model.data(model.index(0, col), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
        QCOMPARE(model.data(model.index(1, col), Qt::BackgroundRole).value<QColor>(), QColor(236, 243, 254));
        QCOMPARE(model.data(model.index(2, col), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    }
    auto pictureOf = [&](int row) { return model.data(model.index(row, 0), Qt::DecorationRole).value<QPixmap>(); };
    QCOMPARE(pictureOf(0).toImage(), fol.toImage());
    QCOMPARE(pictureOf(1).toImage(), app.toImage());
    QCOMPARE(pictureOf(2).toImage(), doc.toImage());
    // Opened with the program: bundles show as folders.
    model.setBatch(batchOf(3), IntakeSource::AppIcon);
    QCOMPARE(pictureOf(1).toImage(), fol.toImage());
}

void TestFileList::runTextsArriveInOneChange()
{
    FileListModel model;
    model.setBatch(batchOf(10), IntakeSource::Drop);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setTargetTexts({{2, QStringLiteral("/t/")}, {5, QStringLiteral("No Rule found for this file.")}, {99, "x"}});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 5);
    QCOMPARE(model.targetText(5), QStringLiteral("No Rule found for this file."));
    model.setTargetTexts({});
    QCOMPARE(changed.count(), 1);
}

void TestFileList::removingKeepsTheRestInOrder()
{
    FileListModel model;
    model.setBatch(batchOf(7), IntakeSource::Drop);
    model.setTargetTexts({{3, QStringLiteral("three")}});
    model.removeRowsAt({5, 0, 2});
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.sourceName(0), QStringLiteral("f1"));
    QCOMPARE(model.sourceName(1), QStringLiteral("f3"));
    QCOMPARE(model.targetText(1), QStringLiteral("three"));
    QCOMPARE(model.sourceName(3), QStringLiteral("f6"));
}

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"

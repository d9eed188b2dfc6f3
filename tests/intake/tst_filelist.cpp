/*
 * Checks that FileListModel shows what BatchController holds: the controller lists a batch, takes
 * run outcomes and removes rows, and the model, built on it, reports each change.
 * QAbstractItemModelTester verifies the model's consistency after every change. Each test builds a
 * fresh Listed, so nothing carries over between them.
 */
#include "controllers/BatchController.h"
#include "mainwindow/FileListModel.h"
#include "settings/SettingsFiles.h"

#include <QAbstractItemModelTester>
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
// Kinds cycle with i % 3: f0 Folder, f1 AppBundle, f2 File, f3 Folder again, so row 4 is a bundle.
BatchEntries batchOf(int n)
{
    BatchEntries batch;
    for (int i = 0; i < n; ++i)
        batch.push_back(BatchEntry{QStringLiteral("/d/f%1").arg(i), QStringLiteral("f%1").arg(i),
                                   i % 3 == 0 ? ItemKind::Folder : (i % 3 == 1 ? ItemKind::AppBundle : ItemKind::File)});
    return batch;
}
// The batch controller and its file list, checked by the model tester at
// every change.
struct Listed
{
    // Members are built in declaration order; the controller is made from the settings and the
    // model from the controller, so reordering these fields would hand one an object not yet
    // built.
    MainSettings settings;
    BatchController batch{settings};
    FileListModel model{batch};
    // Declared last, so the tester attaches to a finished model and watches every later change.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
};
} // namespace

void TestFileList::rowsShowTheBatch()
{
    Listed listed;
    FileListModel &model = listed.model;
    QPixmap doc(16, 16), fol(16, 16), app(16, 16);
    doc.fill(Qt::white);
    fol.fill(Qt::blue);
    app.fill(Qt::red);
    model.setPictures(doc, fol, app);
    listed.batch.listBatch(batchOf(100000), IntakeSource::Drop);
    QCOMPARE(model.rowCount(), 100000);
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Source File"));
    QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Target Folder"));
    QCOMPARE(model.data(model.index(4, 1), Qt::DisplayRole).toString(), QStringLiteral("f4"));
    // The target column stays empty until outcomes for the row arrive.
    QCOMPARE(model.data(model.index(4, 2), Qt::DisplayRole).toString(), QString());
    // Stripes: every cell of a row in one colour, the first row white.
    for (int col = 0; col < 3; ++col) {
        QCOMPARE(model.data(model.index(0, col), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
        QCOMPARE(model.data(model.index(1, col), Qt::BackgroundRole).value<QColor>(), QColor(236, 243, 254));
        QCOMPARE(model.data(model.index(2, col), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    }
    // Only column 0 carries the picture, chosen by the row's kind and the batch's source.
    auto pictureOf = [&](int row) { return model.data(model.index(row, 0), Qt::DecorationRole).value<QPixmap>(); };
    // Row 0 is f0, a Folder; row 1 is f1, a bundle; row 2 is f2, a plain file.
    QCOMPARE(pictureOf(0).toImage(), fol.toImage());
    QCOMPARE(pictureOf(1).toImage(), app.toImage());
    QCOMPARE(pictureOf(2).toImage(), doc.toImage());
    // Opened with the program: bundles show as folders.
    listed.batch.listBatch(batchOf(3), IntakeSource::AppIcon);
    QCOMPARE(pictureOf(1).toImage(), fol.toImage());
}

void TestFileList::runTextsArriveInOneChange()
{
    Listed listed;
    FileListModel &model = listed.model;
    listed.batch.listBatch(batchOf(10), IntakeSource::Drop);
    const quint64 generation = listed.batch.batchGeneration();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Row 99 lies beyond the ten listed rows; the single change still spans only rows 2 to 5.
    listed.batch.takeOutcomes(generation, {{2, {QStringLiteral("/t/"), {}}},
                                           {5, {QStringLiteral("No Rule found for this file."), {}}},
                                           {99, {"x", {}}}});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 5);
    QCOMPARE(model.targetText(5), QStringLiteral("No Rule found for this file."));
    // An empty set of outcomes sends no change at all.
    listed.batch.takeOutcomes(generation, {});
    QCOMPARE(changed.count(), 1);
    // Outcomes of a batch no longer listed change nothing.
    listed.batch.listBatch(batchOf(10), IntakeSource::Drop);
    // The generation was taken before relisting, so these outcomes belong to the old batch.
    listed.batch.takeOutcomes(generation, {{1, {QStringLiteral("stale"), {}}}});
    QCOMPARE(model.targetText(1), QString());
}

void TestFileList::removingKeepsTheRestInOrder()
{
    Listed listed;
    FileListModel &model = listed.model;
    listed.batch.listBatch(batchOf(7), IntakeSource::Drop);
    listed.batch.takeOutcomes(listed.batch.batchGeneration(), {{3, {QStringLiteral("three"), {}}}});
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // The duplicate 2 and the out-of-range 99 are dropped; rows 0, 1, 2 and 5 go, leaving f3, f4
    // and f6.
    listed.batch.removeRows({5, 0, 2, 1, 2, 99});
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(removed.count(), 2); // rows 0-2 in one go, then row 5
    QCOMPARE(model.sourceName(0), QStringLiteral("f3"));
    // The outcome given to row 3 moves with its row, now row 0.
    QCOMPARE(model.targetText(0), QStringLiteral("three"));
    QCOMPARE(model.sourceName(1), QStringLiteral("f4"));
    QCOMPARE(model.sourceName(2), QStringLiteral("f6"));
    QCOMPARE(listed.batch.anzahlDatei(), 3);
    QCOMPARE(listed.batch.row(1).entry.path(), QStringLiteral("/d/f4"));
    // Removing nothing leaves the three rows and keeps sorting possible.
    listed.batch.removeRows({});
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(listed.batch.canSort());
    listed.batch.removeRows({0, 1, 2});
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!listed.batch.canSort()); // nothing left to sort
    listed.batch.clearBatch();
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"

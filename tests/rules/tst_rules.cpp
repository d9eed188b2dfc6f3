#include <QtTest>
class Tst : public QObject { Q_OBJECT private slots: void stub() {} };
QTEST_GUILESS_MAIN(Tst)
#include "tst_rules.moc"

#include "platform/FileTypes.h"
#include "platform/Messages.h"
#include "rules/RuleTable.h"
#include "startup/StartupFiles.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>

int main(int argc, char *argv[])
{
    FileTypes::_Initialize();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmoria"));
    Messages::setPresenter([](const QString &text) { QMessageBox::information(nullptr, QString(), text); });

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pelmoria"));
    window.resize(800, 350);
    auto *ruleInfo = new QLabel(&window);
    window.statusBar()->addWidget(ruleInfo);

    RuleStore rules;
    QString error;
    if (StartupFiles::ensureSettingsFiles(&error)) {
        const RuleTableSnapshot table = rules.rebuild();
        ruleInfo->setText(ruleCountText(table->GetAnzahlAktiverRules(), table->size()));
    } else {
        Messages::show(error);
    }
    window.show();
    return app.exec();
}

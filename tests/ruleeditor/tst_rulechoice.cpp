#include "tst_rulechoice.h"

#include "AccessibleTree.h"
#include "RuleEditorFixture.h"
#include "TestEnv.h"
#include "platform/Clock.h"
#include "platform/controls/Choosers.h"
#include "ruleeditor/AddWin.h"

#include <QDir>
#include <QFileDialog>
#include <QtTest>

using namespace Controls;

namespace {

QDateTime testNow() { return QDateTime(QDate(2024, 3, 7), QTime(12, 30)); }

void closeEditor()
{
    if (AddWin *w = AddWin::existing())
        w->ButtCancelNewRule()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Answers every chooser with the next of `answers` ("" cancels) and counts
// what was asked.
struct ChooserScript
{
    QStringList answers;
    QList<Choosers::Kind> asked;
    ChooserScript()
    {
        Choosers::setAnswerer([this](Choosers::Kind kind, const Choosers::Answer &answer) {
            asked << kind;
            answer(answers.isEmpty() ? QString() : answers.takeFirst());
        });
    }
    ~ChooserScript() { Choosers::setAnswerer({}); }
};

bool bothEnabled(AddWin *w) { return w->ButtSaveTheRule()->isEnabled() && w->ButtChangeTheRule()->isEnabled(); }
bool bothDisabled(AddWin *w) { return !w->ButtSaveTheRule()->isEnabled() && !w->ButtChangeTheRule()->isEnabled(); }
bool shown(QWidget *w) { return w->isVisibleTo(w->window()); }
QColor pathColour(AddWin *w) { return w->PathField()->palette().color(QPalette::Active, QPalette::WindowText); }

} // namespace

void TestRuleChoice::init()
{
    m_env = std::make_unique<TestEnv>();
    m_clock = std::make_unique<Clock::Scope>(testNow);
    m_messages = std::make_unique<MessageLog>();
}

void TestRuleChoice::cleanup()
{
    closeEditor();
    Choosers::setAnswerer({});
    m_messages.reset();
    m_clock.reset();
    m_env.reset();
}

void TestRuleChoice::targetFolderGating_data()
{
    // How the folder comes, with or without an extension, the date-subfolder
    // mode, and whether the current-date preview is empty: the path shown,
    // its colour and both save buttons at the end.
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<int>("dateMode");
    QTest::addColumn<bool>("emptyPreview");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<bool>("enabled");
    for (const char *way : {"drop", "chooser"}) {
        const QString w = QString::fromLatin1(way);
        QTest::newRow(qPrintable(w + " no extension")) << w << QString() << 0 << false << false << false;
        QTest::newRow(qPrintable(w + " extension, no subfolder")) << w << "jpg" << 0 << true << true << true;
        QTest::newRow(qPrintable(w + " extension, created date")) << w << "jpg" << 4 << true << true << true;
        QTest::newRow(qPrintable(w + " extension, modified date")) << w << "jpg" << 5 << true << true << true;
        QTest::newRow(qPrintable(w + " current date, preview")) << w << "ANY" << 2 << false << true << true;
        // Enabled by the first step, disabled again by the item check.
        QTest::newRow(qPrintable(w + " current date, no preview")) << w << "ANY" << 2 << true << true << false;
    }
}

void TestRuleChoice::targetFolderGating()
{
    QFETCH(QString, way);
    QFETCH(QString, ext);
    QFETCH(int, dateMode);
    QFETCH(bool, emptyPreview);
    QFETCH(bool, grey);
    QFETCH(bool, enabled);
    const QString folder = m_env->makeHomeFolder(QStringLiteral("Target Folder"));
    ChooserScript chooser;
    chooser.answers << folder.chopped(1); // the chooser gives no end slash

    AddWin *w = AddWin::openForNewRule(nullptr);
    if (!ext.isEmpty())
        w->FileExtensionMenu()->setListIndex(w->ExtensionArray.indexOf(ext));
    w->AutoDateMenu()->setListIndex(dateMode);
    if (emptyPreview)
        w->txtCurrentDateFolderNameMonitor()->setText(QString());
    if (way == QLatin1String("drop"))
        QVERIFY(dropOnto(w->GroupBoxTargetFolder(), uriList({folder})));
    else
        w->ButtChooseTargetFolder()->click();

    QCOMPARE(w->PathField()->text(), folder); // stored with its end slash
    QCOMPARE(pathColour(w), grey ? QColor(63, 63, 63) : QColor(0, 0, 0));
    QVERIFY(!shown(w->PathInfoField()));
    QCOMPARE(w->ButtSaveTheRule()->isEnabled(), enabled);
    QCOMPARE(w->ButtChangeTheRule()->isEnabled(), enabled);
    QCOMPARE(chooser.asked.size(), way == QLatin1String("chooser") ? 1 : 0);
    QVERIFY(m_messages->shown.isEmpty());
}

void TestRuleChoice::targetFolderDropTakesOnlyTheFirstFolder()
{
    const QString a = m_env->makeHomeFolder(QStringLiteral("A"));
    const QString b = m_env->makeHomeFolder(QStringLiteral("B"));
    TestEnv::writeFile(m_env->home() + QStringLiteral("file.txt"), "x");
    AddWin *w = AddWin::openForNewRule(nullptr);
    w->FileExtensionMenu()->setListIndex(2);

    // A file first: nothing, even with folders behind it.
    QVERIFY(dropOnto(w->GroupBoxTargetFolder(), uriList({m_env->home() + "file.txt", a})));
    QCOMPARE(w->PathField()->text(), QString());
    QVERIFY(bothDisabled(w));
    // A folder first; dropped on the path inside the box, which passes it on.
    QVERIFY(dropOnto(w->PathField(), uriList({b, a, m_env->home() + "file.txt"})));
    QCOMPARE(w->PathField()->text(), b);
    QVERIFY(bothEnabled(w));
    // A first item that is gone, or that is no local file, takes nothing.
    QVERIFY(dropOnto(w->GroupBoxTargetFolder(), uriList({m_env->home() + "gone/", a})));
    QVERIFY(dropOnto(w->GroupBoxTargetFolder(), "https://example.org/folder/\r\n" + uriList({a})));
    QCOMPARE(w->PathField()->text(), b);
    // A first item whose name is no valid UTF-8 is not replaced by the next.
    QVERIFY(dropOnto(w->GroupBoxTargetFolder(), "file://" + QFile::encodeName(m_env->home()) + "bad\xff/\r\n"
                                                    + uriList({a})));
    QCOMPARE(w->PathField()->text(), b);
    QCOMPARE(m_messages->shown.size(), 1);
    QVERIFY(m_messages->shown.first().contains(QStringLiteral("cannot be represented")));
    // Only drags that carry items are offered.
    QMimeData text;
    text.setText(a);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->GroupBoxTargetFolder(), &enter);
    QVERIFY(!enter.isAccepted());
}

void TestRuleChoice::targetChooserCancelAndMissingFolder()
{
    // A listed rule whose folder is gone: notice shown, path red, "Save
    // changes" off.
    Rule rule;
    rule.XT = QStringLiteral("jpg");
    rule.TargetPath = m_env->home() + QStringLiteral("Gone/");
    rule.AutoDateMenu = QStringLiteral("0");
    ChooserScript chooser;
    AddWin *w = AddWin::openForChange(nullptr, m_env->config() + QStringLiteral("r.plist"), true, rule);
    QVERIFY(shown(w->PathInfoField()));
    QVERIFY(!w->ButtChangeTheRule()->isEnabled());

    // Cancelled: nothing taken, but the item check enables both, since path
    // and extension are filled; notice and red path stay.
    chooser.answers << QString();
    w->ButtChooseTargetFolder()->click();
    QCOMPARE(w->PathField()->text(), rule.TargetPath);
    QVERIFY(shown(w->PathInfoField()));
    QCOMPARE(pathColour(w), QColor(255, 0, 0));
    QVERIFY(bothEnabled(w));

    // A chosen path that names no folder (as a name the chooser could not
    // render faithfully would) takes nothing either.
    chooser.answers << m_env->home() + QStringLiteral("NoSuchFolder");
    w->ButtChooseTargetFolder()->click();
    QCOMPARE(w->PathField()->text(), rule.TargetPath);

    // A folder taken with an empty extension: notice gone, path still red.
    w->FileExtensionMenu()->setListIndex(0);
    const QString folder = m_env->makeHomeFolder(QStringLiteral("New"));
    chooser.answers << folder;
    w->ButtChooseTargetFolder()->click();
    QCOMPARE(w->PathField()->text(), folder);
    QVERIFY(!shown(w->PathInfoField()));
    QCOMPARE(pathColour(w), QColor(255, 0, 0));
    QVERIFY(bothDisabled(w));
    QCOMPARE(chooser.asked, QList<Choosers::Kind>(3, Choosers::Kind::Folder));

    // An answer that comes after the editor closed goes nowhere.
    Choosers::Answer late;
    Choosers::setAnswerer([&](Choosers::Kind, const Choosers::Answer &answer) { late = answer; });
    w->ButtChooseTargetFolder()->click();
    closeEditor();
    QVERIFY(late);
    late(folder);
    QVERIFY(!AddWin::existing());
}

void TestRuleChoice::extensionFromSample_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("ext");
    for (const char *way : {"chooser", "drop"}) {
        const QString w = QString::fromLatin1(way);
        QTest::newRow(qPrintable(w + " two dots, upper case")) << w << "Report.final.PDF" << 80 << "PDF";
        QTest::newRow(qPrintable(w + " listed")) << w << "photo.jpg" << 57 << "jpg";
        QTest::newRow(qPrintable(w + " other case")) << w << "photo.JPG" << 57 << "JPG";
        QTest::newRow(qPrintable(w + " not listed")) << w << "photo.webp" << 0 << "webp";
        QTest::newRow(qPrintable(w + " no extension")) << w << "README" << 0 << "";
        QTest::newRow(qPrintable(w + " ends with a dot")) << w << "draft." << 0 << "";
        QTest::newRow(qPrintable(w + " leading dot")) << w << ".profile" << 0 << "profile";
        QTest::newRow(qPrintable(w + " named like any")) << w << "notes.any" << 2 << "any";
        QTest::newRow(qPrintable(w + " non-ASCII")) << w << "Bild.Jpég" << 0 << "Jpég";
    }
}

void TestRuleChoice::extensionFromSample()
{
    QFETCH(QString, way);
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(QString, ext);
    const QString target = m_env->makeHomeFolder(QStringLiteral("Target"));
    const QString sample = m_env->makeHomeFolder(QStringLiteral("Samples")) + name;
    TestEnv::writeFile(sample, "sample");
    ChooserScript chooser;
    chooser.answers << target << sample;

    AddWin *w = AddWin::openForNewRule(nullptr);
    w->ButtChooseTargetFolder()->click();
    w->FileExtensionMenu()->setListIndex(113); // something else first
    if (way == QLatin1String("drop"))
        QVERIFY(dropOnto(w->GroupBoxEXT(), uriList({sample})));
    else
        w->ButtChooseSampleFile()->click();
    QCOMPARE(w->FileExtensionMenu()->listIndex(), row);
    QCOMPARE(w->ExtField()->text(), ext);
    QCOMPARE(w->ButtSaveTheRule()->isEnabled(), !ext.isEmpty());
    QCOMPARE(w->ButtChangeTheRule()->isEnabled(), !ext.isEmpty());
    if (way == QLatin1String("chooser"))
        QCOMPARE(chooser.asked, (QList<Choosers::Kind>{Choosers::Kind::Folder, Choosers::Kind::File}));
}

void TestRuleChoice::extensionDropAndCancel()
{
    const QString target = m_env->makeHomeFolder(QStringLiteral("Target"));
    const QString folder = m_env->makeHomeFolder(QStringLiteral("Some.Folder"));
    const QString file = m_env->home() + QStringLiteral("a.zip");
    TestEnv::writeFile(file, "z");
    ChooserScript chooser;
    chooser.answers << target;
    AddWin *w = AddWin::openForNewRule(nullptr);
    w->ButtChooseTargetFolder()->click();

    // A folder gives "ANY", whatever its name looks like; only the first item counts.
    QVERIFY(dropOnto(w->GroupBoxEXT(), uriList({folder, file})));
    QCOMPARE(w->ExtField()->text(), QStringLiteral("ANY"));
    QCOMPARE(w->FileExtensionMenu()->listIndex(), 2);
    QVERIFY(bothEnabled(w));
    QVERIFY(dropOnto(w->ExtField(), uriList({file, folder})));
    QCOMPARE(w->ExtField()->text(), QStringLiteral("zip"));
    QCOMPARE(w->FileExtensionMenu()->listIndex(), 125);
    // A drop without an item changes nothing.
    QVERIFY(dropOnto(w->GroupBoxEXT(), uriList({m_env->home() + "gone.txt"})));
    QCOMPARE(w->ExtField()->text(), QStringLiteral("zip"));

    // The folder goes away: the menu check turns both off, a cancelled
    // sample chooser turns them on again (it does not test the folder).
    QVERIFY(QDir(target).removeRecursively());
    w->FileExtensionMenu()->setListIndex(125);
    QVERIFY(bothDisabled(w));
    chooser.answers << QString();
    w->ButtChooseSampleFile()->click();
    QCOMPARE(w->ExtField()->text(), QStringLiteral("zip"));
    QCOMPARE(w->FileExtensionMenu()->listIndex(), 125);
    QVERIFY(bothEnabled(w));
    QVERIFY(m_messages->shown.isEmpty());
}

void TestRuleChoice::choosersDoNotHoldTheProgram()
{
    // Without a stand-in the real dialogs open, window-modal to the editor;
    // the button's handler returns at once and the answer comes later.
    const QString folder = m_env->makeHomeFolder(QStringLiteral("Chosen"));
    const QString sample = m_env->home() + QStringLiteral("Chosen/song.MP3");
    TestEnv::writeFile(sample, "x");
    AddWin *w = AddWin::openForNewRule(nullptr);
    auto dialogOf = [w] { return w->findChild<QFileDialog *>(); };

    w->ButtChooseTargetFolder()->click();
    QFileDialog *dialog = dialogOf();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
    QCOMPARE(w->PathField()->text(), QString());
    dialog->setDirectory(m_env->home());
    dialog->selectFile(QStringLiteral("Chosen"));
    static_cast<QDialog *>(dialog)->accept(); // as its Open button does
    QCOMPARE(w->PathField()->text(), folder);
    QTRY_VERIFY(!dialogOf()); // gone with its answer

    w->ButtChooseSampleFile()->click();
    dialog = dialogOf();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->reject(); // cancelled: nothing changes
    QCOMPARE(w->ExtField()->text(), QString());
    QTRY_VERIFY(!dialogOf());
    w->ButtChooseSampleFile()->click();
    dialog = dialogOf();
    dialog->setDirectory(folder);
    dialog->selectFile(QStringLiteral("song.MP3"));
    static_cast<QDialog *>(dialog)->accept(); // as its Open button does
    QCOMPARE(w->ExtField()->text(), QStringLiteral("MP3"));
    QCOMPARE(w->FileExtensionMenu()->selectedText(), QStringLiteral(".mp3"));
    QVERIFY(bothEnabled(w));

    // A dialog still open when the editor closes goes with it, unanswered.
    w->ButtChooseTargetFolder()->click();
    QPointer<QFileDialog> open(dialogOf());
    QVERIFY(open);
    closeEditor();
    QTRY_VERIFY(!open);
}

// The rule editor as a screen reader meets it: a dialog named by its title;
// the chosen target folder, the extension and the subfolder previews read
// under their captions with the values they show now, and heard when they
// change; the menus named by their labels with their choices as values.
void TestRuleChoice::aReaderHearsTheChosenValues()
{
    const QString folder = m_env->makeHomeFolder(QStringLiteral("Target Folder"));
    ChooserScript chooser;
    chooser.answers << folder.chopped(1);
    AccessibleTree::Listener listener;
    AddWin *w = AddWin::openForNewRule(nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->FileExtensionMenu()->setListIndex(w->ExtensionArray.indexOf(QStringLiteral("jpg")));
    w->ButtChooseTargetFolder()->click();
    w->AutoDateMenu()->setListIndex(1);
    w->FieldCurrentDatePrefix()->setText(QStringLiteral("Scans "));

    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(w);
    QCOMPARE(int(window->role()), int(QAccessible::Dialog));
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Add a new Rule"));
    QCOMPARE(AccessibleTree::problems(w), QStringList());

    const QList<QPair<Label *, QString>> values = {
        {w->PathField(), "Target folder"},
        {w->ExtField(), "File extension"},
        {w->txtCurrentDateFolderNameMonitor(), "Current-date subfolder name"},
    };
    for (const auto &[label, caption] : values) {
        QAccessibleInterface *a = AccessibleTree::find(w, label->objectName());
        QVERIFY2(a, qPrintable(label->objectName()));
        QVERIFY2(!label->text().isEmpty(), qPrintable(label->objectName()));
        QCOMPARE(a->text(QAccessible::Name), caption);
        QCOMPARE(a->text(QAccessible::Value), label->text());
        QCOMPARE(AccessibleTree::text(a), label->text());
        const QStringList heard = AccessibleTree::Listener::textsOf(label);
        QCOMPARE(heard.isEmpty() ? QString() : heard.last(), label->text()); // the last change heard is what shows
    }
    QCOMPARE(AccessibleTree::find(w, "PathField")->text(QAccessible::Value), folder);
    QAccessibleInterface *menu = AccessibleTree::find(w, "FileExtensionMenu");
    QCOMPARE(menu->text(QAccessible::Name), QStringLiteral("File extension menu"));
    QCOMPARE(menu->text(QAccessible::Value), w->FileExtensionMenu()->currentText());
    closeEditor();
}

/*
 * Checks the platform layer's file handling: the property-list writer and reader, drop acceptance
 * by file type, and the text spans that mark paths. Each test works in a fresh TestEnv home
 * folder, writing through PlistTemplateWriter and reading back through PlistReader or as raw
 * bytes. FaultInjection and TestEnv::inChild make a write fail part-way or run under another user.
 * The tests then compare bytes, modes, owners and whole folder trees to show that a refused or
 * failed write changes nothing. treeOf records a tree without following links, so link-following
 * writes can be checked item by item.
 */
#include "TestEnv.h"
#include "platform/FaultInjection.h"
#include "platform/FileTypes.h"
#include "platform/PropertyList.h"
#include "platform/TextSpans.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>
#include <QDir>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void writerProducesPlainPropertyList();
    void overwriteLeavesNothingOfOldFile();
    void failedWriteKeepsOldFile();
    void fullDiskKeepsOldFile();
    void laterWriteKeepsModeAndOwner_data();
    void laterWriteKeepsModeAndOwner();
    void unresolvedPathWritesNothing();
    void writeGoesWhereTheLinksLead_data();
    void writeGoesWhereTheLinksLead();
    void writerRefusesWhatXmlCannotCarry_data();
    void writerRefusesWhatXmlCannotCarry();
    void readerTakesOnlyRegularFiles();
    void readerRejectsBrokenText_data();
    void readerRejectsBrokenText();
    void readerDropsOnlyLayoutWhitespace();
    void readerSeesOddChildren();
    void makeReadableSets644();
    void fileTypesAcceptDrops();
    void spansMarkWholePathsOnly_data();
    void spansMarkWholePathsOnly();
};

void TestPlatform::valuesRoundTrip_data()
{
    // Each value is stored between two fixed pairs, so a value that broke the file's structure
    // would also lose the pair after it.
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString();
    QTest::newRow("markup") << QStringLiteral("a & b < c > d \"e\" 'f'");
    QTest::newRow("non-ascii") << QStringLiteral("Grüße – 日本語 – ✓");
    QTest::newRow("blanks at ends") << QStringLiteral("  padded value  ");
    QTest::newRow("whitespace only") << QStringLiteral("   ");
    QTest::newRow("tab and newline") << QStringLiteral("\t\n");
    QTest::newRow("carriage return") << QStringLiteral("a\r\nb\rc");
    // These values look like template markers and must come back as plain text, not be replaced.
    QTest::newRow("element placeholder") << QStringLiteral("PHstring");
    QTest::newRow("header placeholders") << QStringLiteral("PLACEHOLDER__DocType PLACEHOLDER__PListVersion");
    QTest::newRow("end placeholder") << QStringLiteral("x</PHstring>PLACEHOLDER__End_PList");
    // "]]>" may not appear unescaped in XML text, so it has to be escaped for the file to parse.
    QTest::newRow("cdata end") << QStringLiteral("]]>");
    QTest::newRow("path") << QStringLiteral("/home/u/My Files/a&b/");
}

void TestPlatform::valuesRoundTrip()
{
    QFETCH(QString, value);
    TestEnv env;
    const QString path = env.home() + QStringLiteral("v.plist");
    const PlistPairs pairs = {{QStringLiteral("before"), QStringLiteral("1")},
                              {QStringLiteral("value"), value},
                              {QStringLiteral("after"), QStringLiteral("2")}};
    QVERIFY(PlistTemplateWriter::write(path, pairs).ok());
    const auto dict = PlistReader::readFile(path);
    QVERIFY(dict);
    // Three pairs give six children, a key element and a string element for each.
    QCOMPARE(dict->count(), 6);
    // value_or with a marker tells a missing key apart from an empty value.
    QCOMPARE(dict->value(QStringLiteral("value")).value_or(QStringLiteral("<missing>")), value);
    // The pair after the value still reads back, so the value did not swallow it.
    QCOMPARE(dict->value(QStringLiteral("after")).value_or(QString()), QStringLiteral("2"));
}

void TestPlatform::writerProducesPlainPropertyList()
{
    // A value spelled "PHstring" must come out inside a string element, never as an element of
    // that name.
    const QByteArray text = PlistTemplateWriter::serialize({{QStringLiteral("k"), QStringLiteral("PHstring")},
                                                            {QStringLiteral("e"), QString()}});
    const QList<QByteArray> lines = text.split('\n');
    // The first three lines must be the XML declaration, the property-list doctype and the plist
    // root, each on its own line.
    QVERIFY(lines.at(0).startsWith("<?xml"));
    QCOMPARE(lines.at(1), QByteArray("<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    QCOMPARE(lines.at(2), QByteArray("<plist version=\"1.0\">"));
    QVERIFY(text.contains("<string>PHstring</string>"));
    QVERIFY(!text.contains("<PHstring"));
    QVERIFY(!text.contains("PLACEHOLDER__"));
    QVERIFY(text.trimmed().endsWith("</dict></plist>"));
    const auto dict = PlistReader::parse(text);
    QVERIFY(dict);
    // Children 0 and 1 are the key and string for "k", and 2 and 3 those for "e".
    QCOMPARE(dict->children.at(0).name, QStringLiteral("key"));
    QCOMPARE(dict->children.at(1).name, QStringLiteral("string"));
    QVERIFY(!dict->children.at(3).hasFirstChild); // an empty value is an empty string element
}

void TestPlatform::overwriteLeavesNothingOfOldFile()
{
    TestEnv env;
    const QString path = env.home() + QStringLiteral("o.plist");
    PlistPairs many;
    // Thirty pairs make the first file far longer than the second, so any tail of the old bytes
    // left behind would show.
    for (int i = 0; i < 30; ++i)
        many.append({QStringLiteral("key%1").arg(i), QStringLiteral("value %1").arg(i)});
    QVERIFY(PlistTemplateWriter::write(path, many).ok());
    QVERIFY(PlistTemplateWriter::write(path, {{QStringLiteral("only"), QStringLiteral("one")}}).ok());
    const auto dict = PlistReader::readFile(path);
    QVERIFY(dict);
    // Only the one pair's key and string remain.
    QCOMPARE(dict->count(), 2);
    // key29 sits near the end of the old file, where a write that did not truncate would leave it.
    QVERIFY(!TestEnv::readFile(path).contains("key29"));
}

void TestPlatform::failedWriteKeepsOldFile()
{
    TestEnv env;
    const QString path = env.home() + QStringLiteral("keep.plist");
    QVERIFY(PlistTemplateWriter::write(path, {{QStringLiteral("a"), QStringLiteral("old")}}).ok());
    const QByteArray before = TestEnv::readFile(path);
    {
        // Fails every WriteFile operation whatever the path; the block ends the Scope's lifetime
        // before the old file is compared and before the next write.
        FaultInjection::Scope fail([](FaultInjection::Op op, const QString &) {
            return op == FaultInjection::Op::WriteFile;
        });
        const WriteResult r = PlistTemplateWriter::write(path, {{QStringLiteral("a"), QStringLiteral("new")}});
        // The failure is reported as IoError, not as success or as another kind.
        QCOMPARE(r.kind, WriteResult::Kind::IoError);
    }
    QCOMPARE(TestEnv::readFile(path), before);
    // A folder that is not there cannot take the file either.
    const WriteResult r = PlistTemplateWriter::write(env.home() + QStringLiteral("missing/x.plist"), {});
    QCOMPARE(r.kind, WriteResult::Kind::IoError);
}

namespace {

// Keeps the permission, setuid, setgid and sticky bits (07777) and drops the file-type bits, so
// the result compares directly with a chmod mode.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Pairs whose file is about `bytes` long.
PlistPairs pairsOfSize(int bytes) { return {{QStringLiteral("a"), QString(bytes, QLatin1Char('x'))}}; }

} // namespace

// The system refuses the write part-way (a full disk, here a file-size
// limit): the old file is kept whole and the failure is reported, however
// the write was buffered.
void TestPlatform::fullDiskKeepsOldFile()
{
    TestEnv env;
    const QString folder = env.makeHomeFolder(QStringLiteral("f"));
    const QString path = folder + QStringLiteral("keep.plist");
    // The old file holds a value of 200 characters.
    QVERIFY(PlistTemplateWriter::write(path, pairsOfSize(200)).ok());
    const QByteArray before = TestEnv::readFile(path);
    // inChild runs the lambda and hands back its string: empty means the write failed as expected,
    // with a message; otherwise the text says what was reported instead.
    const QString complaint = TestEnv::inChild(
        [&] {
            // A value of 8000 characters, forty times the old one.
            const WriteResult r = PlistTemplateWriter::write(path, pairsOfSize(8000));
            return r.kind == WriteResult::Kind::IoError && !r.message.isEmpty()
                ? QString()
                : QStringLiteral("the write was reported as %1 (%2)").arg(int(r.kind)).arg(r.message);
        },
        {4096, false});
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    QCOMPARE(TestEnv::readFile(path), before);
    // No temporary file is left beside it.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("keep.plist")});
}

void TestPlatform::laterWriteKeepsModeAndOwner_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("foreignGroup"); // the file's group is one its owner is not in
    QTest::addColumn<bool>("written");
    // written is true exactly where the owner may write: 0444 and 0400 lack the 0200 bit, while
    // 0600 and 0640 have it.
    QTest::newRow("read-only") << 0444u << false << false;
    QTest::newRow("owner read-only") << 0400u << false << false;
    QTest::newRow("private") << 0600u << false << true;
    QTest::newRow("group may read") << 0640u << false << true;
    // Restored as root and handed back with a change of owner only: the
    // group cannot be given to the new file, which is no reason to refuse.
    QTest::newRow("private, foreign group") << 0600u << true << true;
    QTest::newRow("group may read, foreign group") << 0640u << true << true;
    QTest::newRow("read-only, foreign group") << 0444u << true << false;
}

// As a user who is not root: a file its owner made read-only is left as it
// is, and a written file keeps its mode.
void TestPlatform::laterWriteKeepsModeAndOwner()
{
    // Only root can hand files to nobody, so any other run skips.
    if (::geteuid() != 0)
        QSKIP("Handing the test's files to the user nobody needs root; this run is not root.");
    QFETCH(uint, mode);
    QFETCH(bool, foreignGroup);
    QFETCH(bool, written);
    TestEnv env;
    const QString path = env.makeHomeFolder(QStringLiteral("f")) + QStringLiteral("mine.plist");
    QVERIFY(PlistTemplateWriter::write(path, {{QStringLiteral("a"), QStringLiteral("old")}}).ok());
    const QByteArray before = TestEnv::readFile(path);
    env.handOverToNobody();
    if (foreignGroup)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), TestEnv::kNobody, 0), 0);
    // The mode is set after the owner and group change, so the file holds exactly the row's mode
    // when the write starts.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
    const QString complaint = TestEnv::inChild(
        [&] {
            const WriteResult r = PlistTemplateWriter::write(path, {{QStringLiteral("a"), QStringLiteral("new")}});
            return r.ok() == written ? QString() : QStringLiteral("the write gave %1: %2").arg(r.ok()).arg(r.message);
        },
        {-1, true});
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    // Whether the write went through or was refused, the mode is still the row's mode.
    QCOMPARE(modeOf(path), mode_t(mode));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // In every row the owner is still nobody.
    QCOMPARE(st.st_uid, uid_t(TestEnv::kNobody));
    if (written) {
        QVERIFY(TestEnv::readFile(path).contains("new"));
        // The group the owner could give it: the owner's own.
        QCOMPARE(st.st_gid, gid_t(TestEnv::kNobody));
    } else {
        QCOMPARE(TestEnv::readFile(path), before);
    }

    // Written by another user (root here), the file keeps its owner.
    if (::geteuid() == 0 && written) {
        QVERIFY(PlistTemplateWriter::write(path, {{QStringLiteral("a"), QStringLiteral("root's")}}).ok());
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(TestEnv::kNobody));
        // Besides the owner, the group stays nobody's and the mode stays the row's.
        QCOMPARE(st.st_gid, gid_t(TestEnv::kNobody));
        QCOMPARE(st.st_mode & 07777, mode_t(mode));
    }
}

namespace {

// Every item below `root`, without following links: a folder, a link with
// its text as written, or a file with its content.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> items;
    // Hidden and System bring in dot files and special entries too, so nothing in the tree escapes
    // the comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray name = QFile::encodeName(path);
        // lstat reports on a link itself, so a link is never followed into its target.
        struct stat st {};
        ::lstat(name.constData(), &st);
        if (S_ISLNK(st.st_mode)) {
            char text[PATH_MAX];
            // A failed readlink returns -1, and qMax turns that into an empty link text instead of
            // a negative length.
            const ssize_t n = ::readlink(name.constData(), text, sizeof text);
            // Keys are paths relative to root, so trees taken before and after a write compare
            // directly.
            items.insert(path.mid(root.size()), "link " + QByteArray(text, int(qMax<ssize_t>(n, 0))));
        } else {
            // A folder is recorded by its kind alone and any other item by its bytes.
            items.insert(path.mid(root.size()), S_ISDIR(st.st_mode) ? QByteArray("folder") : TestEnv::readFile(path));
        }
    }
    return items;
}

} // namespace

// A settings or rule file kept as a link is written beside the file the
// system resolves: each link stays a link, and nothing else is written, also
// not a file that lies where the link's text leads once ".." is cleaned
// away by its spelling.
void TestPlatform::writeGoesWhereTheLinksLead_data()
{
    QTest::addColumn<QStringList>("files");  // made first, each holding "old"
    QTest::addColumn<QStringList>("links");  // "path > text"; "@" in a text is the test's folder
    QTest::addColumn<QString>("written");    // the path given to the writer
    QTest::addColumn<QString>("lands");      // the file that gets the new text; empty: refused

    // The link's text is absolute; the write lands in real/s.plist and s.plist stays a link.
    QTest::newRow("absolute") << QStringList{"real/s.plist"} << QStringList{"s.plist > @real/s.plist"}
                              << "s.plist" << "real/s.plist";
    QTest::newRow("relative") << QStringList{"real/s.plist"} << QStringList{"cfg/s.plist > ../real/s.plist"}
                              << "cfg/s.plist" << "real/s.plist";
    // Links are followed one after another: a.plist to b.plist to real/s.plist.
    QTest::newRow("chain") << QStringList{"real/s.plist"}
                           << QStringList{"a.plist > b.plist", "b.plist > real/s.plist"} << "a.plist"
                           << "real/s.plist";
    // The relative text ../x.plist is read from the link's real folder store/deep/cfg, which gives
    // store/deep/x.plist, not root's x.plist.
    QTest::newRow("relative link in a linked folder")
        << QStringList{"store/deep/x.plist", "x.plist"}
        << QStringList{"store/deep/cfg/s.plist > ../x.plist", "cfg > store/deep/cfg"} << "cfg/s.plist"
        << "store/deep/x.plist";
    // cfg/.. is resolved on disk: cfg is store/deep/cfg, so its parent is store/deep and the
    // target is store/deep/x.plist; cleaning the text first would give root's x.plist, which must
    // keep "old".
    QTest::newRow("link through a linked folder and up")
        << QStringList{"store/deep/x.plist", "x.plist", "store/deep/cfg/keep"}
        << QStringList{"cfg > store/deep/cfg", "s.plist > cfg/../x.plist"} << "s.plist" << "store/deep/x.plist";
    // The same holds when the ".." is in the path handed to the writer rather than in a link's
    // text.
    QTest::newRow("path through a linked folder and up")
        << QStringList{"store/deep/x.plist", "x.plist", "store/deep/cfg/keep"}
        << QStringList{"cfg > store/deep/cfg"} << "cfg/../x.plist" << "store/deep/x.plist";
    QTest::newRow("plain file in a linked folder") << QStringList{"store/cfg/p.plist"}
                                                   << QStringList{"cfg > store/cfg"} << "cfg/p.plist"
                                                   << "store/cfg/p.plist";
    // The link's target does not exist yet, so the new file is created at the target, inside a
    // folder that exists.
    QTest::newRow("dangling") << QStringList{"real/other"} << QStringList{"d.plist > @real/new.plist"}
                              << "d.plist" << "real/new.plist";
    // n.plist leads to m.plist in the same real folder, whose ../fresh.plist resolves to
    // store/deep/fresh.plist, a new file; root's fresh.plist keeps "old".
    QTest::newRow("dangling chain in a linked folder")
        << QStringList{"store/deep/cfg/keep", "fresh.plist"}
        << QStringList{"cfg > store/deep/cfg", "store/deep/cfg/n.plist > m.plist",
                       "store/deep/cfg/m.plist > ../fresh.plist"}
        << "cfg/n.plist" << "store/deep/fresh.plist";
    // Refused cases: a target in a missing folder, a loop of links, and a link to a folder.
    QTest::newRow("dangling into a missing folder") << QStringList{} << QStringList{"m.plist > nowhere/x.plist"}
                                                    << "m.plist" << "";
    QTest::newRow("links in a loop") << QStringList{} << QStringList{"l1.plist > l2.plist", "l2.plist > l1.plist"}
                                     << "l1.plist" << "";
    QTest::newRow("link to a folder") << QStringList{"real/x"} << QStringList{"f.plist > real"} << "f.plist" << "";
}

void TestPlatform::writeGoesWhereTheLinksLead()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, links);
    QFETCH(QString, written);
    QFETCH(QString, lands);
    TestEnv env;
    const QString root = env.makeHomeFolder(QStringLiteral("t"));
    for (const QString &file : files)
        TestEnv::writeFile(root + file, "old");
    for (const QString &link : links) {
        const QStringList parts = link.split(QStringLiteral(" > "));
        const QString path = root + parts[0];
        // The link's own folder is made first, since symlink does not create folders.
        QDir().mkpath(QFileInfo(path).path());
        // "@" stands for the test folder, so an absolute link text still points inside it.
        const QByteArray text = QFile::encodeName(QString(parts[1]).replace(QLatin1Char('@'), root));
        QVERIFY2(::symlink(text.constData(), QFile::encodeName(path).constData()) == 0, qPrintable(link));
    }
    // Taken once every file and link exists, so any later difference comes from the write.
    const QMap<QString, QByteArray> before = treeOf(root);

    const PlistPairs pairs = {{QStringLiteral("a"), QStringLiteral("new")}};
    const WriteResult r = PlistTemplateWriter::write(root + written, pairs);

    QMap<QString, QByteArray> expected = before;
    if (lands.isEmpty()) {
        QCOMPARE(r.kind, WriteResult::Kind::IoError);
        QVERIFY(!r.message.isEmpty());
    } else {
        QVERIFY2(r.ok(), qPrintable(r.message));
        // On success the one expected change is the landing file, holding exactly the serialized
        // pairs.
        expected.insert(lands, PlistTemplateWriter::serialize(pairs));
    }
    // Nothing but the resolved file changed: every link has its text, no
    // other file was written, no temporary is left anywhere.
    QCOMPARE(treeOf(root), expected);
}

void TestPlatform::writerRefusesWhatXmlCannotCarry_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("carried");
    // U+0001, escape and NUL are control characters that XML 1.0 does not allow; tab, line feed
    // and carriage return are the ones it allows.
    QTest::newRow("control character") << QStringLiteral("a\x01" "b") << false;
    QTest::newRow("escape") << QStringLiteral("\x1b[0m") << false;
    QTest::newRow("NUL") << QString(QChar(0)) << false;
    QTest::newRow("U+FFFE") << QString(QChar(0xFFFE)) << false;
    QTest::newRow("U+FFFF") << QString(QChar(0xFFFF)) << false;
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << false;
    QTest::newRow("tab, line feed, carriage return") << QStringLiteral("a\tb\nc\rd") << true;
    // A character beyond U+FFFF is carried as a whole surrogate pair.
    QTest::newRow("beyond U+FFFF") << QString::fromUcs4(U"\U0001F600") << true;
    QTest::newRow("U+FFFD and DEL") << QStringLiteral("\uFFFD\x7f") << true;
}

void TestPlatform::writerRefusesWhatXmlCannotCarry()
{
    // A value XML cannot carry would leave a file that no longer parses:
    // it is refused, and the file keeps what it held.
    QFETCH(QString, value);
    QFETCH(bool, carried);
    TestEnv env;
    const QString path = env.home() + QStringLiteral("s.plist");
    QVERIFY(PlistTemplateWriter::write(path, {{QStringLiteral("k"), QStringLiteral("old")}}).ok());
    const QByteArray before = TestEnv::readFile(path);
    const WriteResult r = PlistTemplateWriter::write(path, {{QStringLiteral("k"), value}});
    // canCarry must agree with what write actually did.
    QCOMPARE(PlistTemplateWriter::canCarry(value), carried);
    if (carried) {
        QVERIFY(r.ok());
        // The value reads back unchanged, tab, line feed and carriage return included.
        QCOMPARE(PlistReader::readFile(path)->value(QStringLiteral("k")), std::optional<QString>(value));
    } else {
        QCOMPARE(r.kind, WriteResult::Kind::Uncarriable);
        QVERIFY(!r.message.isEmpty());
        QCOMPARE(TestEnv::readFile(path), before);
        // No temporary or other file is left in home.
        QCOMPARE(QDir(env.home()).entryList(QDir::Files | QDir::Hidden), QStringList({"s.plist"}));
        // A key is held to the same rule.
        QCOMPARE(PlistTemplateWriter::write(path, {{value, QStringLiteral("v")}}).kind,
                 WriteResult::Kind::Uncarriable);
    }
}

void TestPlatform::readerTakesOnlyRegularFiles()
{
    // Settings and rule files are read without blocking and only when they
    // are regular files on the open handle; links to them are followed.
    TestEnv env;
    const QString home = env.home();
    const QByteArray text = PlistTemplateWriter::serialize({{QStringLiteral("a"), QStringLiteral("b")}});
    TestEnv::writeFile(home + QStringLiteral("real.plist"), text);
    // A link to the regular file must read exactly like the file itself.
    QVERIFY(QFile::link(home + QStringLiteral("real.plist"), home + QStringLiteral("link.plist")));
    // A named pipe: opening it to read could wait for a writer, which the reader must not do.
    QCOMPARE(::mkfifo(QFile::encodeName(home + QStringLiteral("pipe.plist")).constData(), 0644), 0);
    // A link to /dev/zero, a device that never ends.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), home + QStringLiteral("zero.plist")));
    // A folder named like a settings file.
    QDir().mkdir(home + QStringLiteral("folder.plist"));
    {
        QFile big(home + QStringLiteral("big.plist"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte over the reader's kMaxFileBytes.
        QVERIFY(big.resize(PlistReader::kMaxFileBytes + 1)); // sparse: costs no disk space
    }
    QCOMPARE(PlistReader::readBytes(home + QStringLiteral("real.plist")), std::optional<QByteArray>(text));
    QCOMPARE(PlistReader::readBytes(home + QStringLiteral("link.plist")), std::optional<QByteArray>(text));
    QVERIFY(PlistReader::readFile(home + QStringLiteral("link.plist")));
    // Each of these fails through both readBytes and readFile, and reports Unreadable.
    for (const char *name : {"pipe.plist", "zero.plist", "folder.plist", "big.plist", "missing.plist"}) {
        // error starts as None, so the comparison shows that readFile set it.
        PlistReader::Error error = PlistReader::Error::None;
        QVERIFY2(!PlistReader::readBytes(home + QLatin1String(name)), name);
        QVERIFY2(!PlistReader::readFile(home + QLatin1String(name), &error), name);
        QCOMPARE(error, PlistReader::Error::Unreadable);
    }
}

void TestPlatform::unresolvedPathWritesNothing()
{
    // An empty path gives NotResolved, a kind kept apart from IoError.
    QCOMPARE(PlistTemplateWriter::write(QString(), {}).kind, WriteResult::Kind::NotResolved);
}

void TestPlatform::readerRejectsBrokenText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("error");
    const int notXml = int(PlistReader::Error::NotXml);
    QTest::newRow("empty") << QByteArray() << notXml;
    QTest::newRow("not xml") << QByteArray("just some words") << notXml;
    QTest::newRow("truncated") << QByteArray("<plist><dict><key>a</key><string>b</str") << notXml;
    // Two top-level elements are not one XML document.
    QTest::newRow("two roots") << QByteArray("<a><b/></a><c/>") << notXml;
    // Well-formed but with nothing under the root: NoDict, not NotXml.
    QTest::newRow("root without child") << QByteArray("<plist version=\"1.0\"></plist>")
                                        << int(PlistReader::Error::NoDict);
    // -1 marks the row that must parse.
    QTest::newRow("root with blanks only") << QByteArray("<plist>   \n  </plist>") << -1;
}

void TestPlatform::readerRejectsBrokenText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, error);
    PlistReader::Error e = PlistReader::Error::None;
    const auto dict = PlistReader::parse(text, &e);
    if (error < 0) {
        // Blanks alone are content of a leaf element, not a dict.
        QVERIFY(dict);
        QCOMPARE(dict->count(), 0);
        return;
    }
    QVERIFY(!dict);
    QCOMPARE(int(e), error);
}

void TestPlatform::readerDropsOnlyLayoutWhitespace()
{
    // Newlines and tabs between elements are layout and are dropped, but the two spaces inside the
    // string element are its value.
    const QByteArray text = "<plist>\n  <dict>\n\t<key>a</key>\n\t<string>  </string>\n"
                            "\t<key>b</key>   <string>x</string>\n</dict>\n</plist>";
    const auto dict = PlistReader::parse(text);
    QVERIFY(dict);
    // Four children: two keys and two strings; the blanks inside the b pair are dropped as well.
    QCOMPARE(dict->count(), 4);
    QCOMPARE(dict->value(QStringLiteral("a")).value_or(QStringLiteral("?")), QStringLiteral("  "));
    QCOMPARE(dict->value(QStringLiteral("b")).value_or(QStringLiteral("?")), QStringLiteral("x"));
}

void TestPlatform::readerSeesOddChildren()
{
    // Stray text between elements, nested elements and entities.
    const QByteArray text = "<p><d>stray<key>k</key><string><b/>x</string><key>e</key><true/>"
                            "<key>n</key><integer>5 &amp; 6</integer></d></p>";
    const auto dict = PlistReader::parse(text);
    QVERIFY(dict);
    // Seven children: the stray text, then three key and value pairs.
    QCOMPARE(dict->count(), 7);
    // Child 0 is the stray text, a non-element with no child of its own.
    QVERIFY(!dict->children.at(0).isElement);
    QVERIFY(!dict->children.at(0).hasFirstChild);
    QVERIFY(dict->children.at(2).hasFirstChild);
    // The string's first child is the empty element b, so it has a first child but no first-child
    // text.
    QCOMPARE(dict->children.at(2).firstChildText, QString()); // first child is an element
    QVERIFY(!dict->children.at(4).hasFirstChild);              // <true/>
    // The entity &amp; is decoded in the text.
    QCOMPARE(dict->children.at(6).firstChildText, QStringLiteral("5 & 6"));
}

void TestPlatform::makeReadableSets644()
{
    TestEnv env;
    const QString path = env.home() + QStringLiteral("p.plist");
    TestEnv::writeFile(path, "x");
    // The file starts at 0400, owner read only.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    QVERIFY(PlistTemplateWriter::makeReadable(path));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // makeReadable leaves exactly 0644, whatever the mode was before.
    QCOMPARE(st.st_mode & 07777, mode_t(0644));
}

void TestPlatform::fileTypesAcceptDrops()
{
    TestEnv env;
    // Called before the type fields are read below.
    FileTypes::_Initialize();
    QCOMPARE(FileTypes::pSpecialFolder.macType, QStringLiteral("fold"));
    QCOMPARE(FileTypes::pSpecialAny.name, QStringLiteral("special/any"));
    const QString folder = env.makeHomeFolder(QStringLiteral("Dropped"));
    const QString file = env.home() + QStringLiteral("file.txt");
    TestEnv::writeFile(file, "x");
    const QString link = env.home() + QStringLiteral("dangling");
    // A link whose target does not exist.
    QVERIFY(QFile::link(env.home() + QStringLiteral("nothing"), link));

    QVERIFY(FileTypes::accepts(QStringLiteral("fold"), folder));
    QVERIFY(!FileTypes::accepts(QStringLiteral("fold"), file));
    QVERIFY(FileTypes::accepts(QStringLiteral("special/any"), folder));
    QVERIFY(FileTypes::accepts(QStringLiteral("special/any"), file));
    // The dangling link is accepted as an item, while a path with nothing at it at all is not.
    QVERIFY(FileTypes::accepts(QStringLiteral("special/any"), link));
    QVERIFY(!FileTypes::accepts(QStringLiteral("special/any"), env.home() + QStringLiteral("none")));
    // text/plain does not accept the .txt file.
    QVERIFY(!FileTypes::accepts(QStringLiteral("text/plain"), file));
}

void TestPlatform::spansMarkWholePathsOnly_data()
{
    // `marked`: the parts of the text the spans cover.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("marked");
    // /h/Pictures/ must not match the start of /h/Pictures 2024, although a space follows the
    // shared part.
    QTest::newRow("a sibling's longer name")
        << "Not placed: /h/Pictures 2024/a.jpg was kept" << QStringList{"/h/Pictures/"} << QStringList();
    // Nor may /h/Pictures match inside /h/Pictures2.
    QTest::newRow("a sibling's name with letters after it")
        << "Not placed: /h/Pictures2/a.jpg was kept" << QStringList{"/h/Pictures"} << QStringList();
    // Once the longer path is named too, it alone is marked.
    QTest::newRow("the sibling too is named")
        << "Not placed: /h/Pictures 2024/a.jpg was kept" << QStringList{"/h/Pictures/", "/h/Pictures 2024/a.jpg"}
        << QStringList{"/h/Pictures 2024/a.jpg"};
    // The folder is marked twice: as the leading part of the item's path, and where it stands
    // alone before " is read-only".
    QTest::newRow("a folder and an item in it")
        << "Cannot remove /h/Pictures/a.jpg: /h/Pictures is read-only" << QStringList{"/h/Pictures/"}
        << QStringList{"/h/Pictures", "/h/Pictures"};
    // A closing parenthesis right after the path does not stop it from being whole.
    QTest::newRow("followed by a mark and the end")
        << "Pictures (placed, old item kept as /h/Pictures/a.jpg)" << QStringList{"/h/Pictures/a.jpg"}
        << QStringList{"/h/Pictures/a.jpg"};
    // Names with spaces are marked whole, and the folder inside the file's path is not marked as
    // well.
    QTest::newRow("a name with spaces, whole")
        << "Cannot copy /h/My Pictures/a b.jpg: it changed while it was being copied"
        << QStringList{"/h/My Pictures/a b.jpg", "/h/My Pictures/"} << QStringList{"/h/My Pictures/a b.jpg"};
    // A folder path given with a trailing slash matches its name at the very end of the text.
    QTest::newRow("at the very end") << "Cannot open the folder /h/Pictures" << QStringList{"/h/Pictures/"}
                                     << QStringList{"/h/Pictures"};
}

// A row's text marks the paths it names where they stand whole, never the
// start of a longer name that only begins like one of them.
void TestPlatform::spansMarkWholePathsOnly()
{
    QFETCH(QString, text);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, marked);
    QStringList found;
    // Each span is cut out of the text, so the comparison also checks the order the spans come in.
    for (const TextSpan &span : spansOf(text, paths))
        found << text.mid(span.start, span.length);
    QCOMPARE(found, marked);
}

// No GUI application object is needed here, so a core application is used.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"

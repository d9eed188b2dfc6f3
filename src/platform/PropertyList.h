#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <vector>

// Property-list files: every settings, window-position and rule file is a
// `plist` root holding one `dict` of alternating `key` and `string` elements,
// all values text.

using PlistPairs = QList<QPair<QString, QString>>;

// One child of the dict as the readers see it: an element (or a stray text
// node) and the value of its first child node.
struct PlistNode
{
    bool isElement = true;
    QString name;          // element name; empty for a text node
    bool hasFirstChild = false;
    QString firstChildText; // text of the first child node ("" when it is an element)
};

// The dict of a property list: the first child of the root element, whatever
// both are called. White space is dropped between elements only, so a value
// made of blanks reads back as itself.
struct PlistDict
{
    std::vector<PlistNode> children;

    int count() const { return static_cast<int>(children.size()); }
    // Value of the pair whose key element holds `key`, walking the children
    // in pairs as the settings readers do; nullopt when no pair has the key.
    // A value element without text reads as the empty text.
    std::optional<QString> value(const QString &key) const;
};

class PlistReader
{
public:
    enum class Error { None, NotXml, NoDict, Unreadable };

    // nullopt for text that is not well-formed XML (NotXml) or whose root
    // element has no child (NoDict).
    static std::optional<PlistDict> parse(const QByteArray &text, Error *error = nullptr);
    // nullopt also when the file does not exist or cannot be read (Unreadable).
    static std::optional<PlistDict> readFile(const QString &path, Error *error = nullptr);

    // The whole content of a settings or rule file, or nullopt when there is
    // none to read. The file is opened without blocking and must be a
    // regular file on the open handle (a link to one is followed): a named
    // pipe, a device or a folder under such a name is unreadable, and so is
    // a file larger than kMaxFileBytes.
    static std::optional<QByteArray> readBytes(const QString &path);
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
};

struct WriteResult
{
    // Uncarriable: a key or value holds a character that an XML file cannot
    // carry; nothing was written.
    enum class Kind { Ok, NotResolved, IoError, Uncarriable };
    Kind kind = Kind::Ok;
    QString message;

    bool ok() const { return kind == Kind::Ok; }
    static WriteResult success() { return {}; }
    static WriteResult fail(Kind k, QString msg) { return {k, std::move(msg)}; }
};

class PlistTemplateWriter
{
public:
    // The whole file text: XML declaration, DOCTYPE, <plist version="1.0">,
    // the dict and </plist>. Values are escaped, so any text, including
    // markup-looking text, reads back unchanged.
    static QByteArray serialize(const PlistPairs &pairs);

    // Writes the file whole through a temporary file and a rename, so a
    // failed write leaves the old file as it was. An empty path cannot be
    // resolved: nothing is written (NotResolved). A key or value that XML
    // cannot carry is refused (Uncarriable) before anything is written, so no
    // file is ever left that no longer parses.
    static WriteResult write(const QString &path, const PlistPairs &pairs);
    // The refusal `write` gives pairs that XML cannot carry (Uncarriable);
    // success when every key and value can be written.
    static WriteResult checkCarriable(const PlistPairs &pairs);

    // XML 1.0 carries tab, line feed, carriage return and every character
    // from U+0020 on except the surrogates, U+FFFE and U+FFFF. Text fields
    // whose text goes into these files filter with this.
    static bool isCarriable(char32_t c);
    // Every character of the text is carriable (no lone surrogate either).
    static bool canCarry(const QString &text);

    // Writes any bytes the same safe way (used for other small settings files).
    // Nothing is renamed into place unless every byte was written and synced
    // and the file on disk has the full size; an existing file keeps its
    // mode, and its owner and group where the system allows, and one its
    // owner cannot write is left as it is. A path that is a link is written
    // where the system resolves it (see resolveTarget): the links stay links.
    static WriteResult writeBytes(const QString &path, const QByteArray &bytes);

    // The file a write of `path` replaces or creates: a link is followed to
    // its end (relative links from the folder they lie in, also when that
    // text leads to nothing yet), and the folder of what it leads to is
    // resolved as realpath(3) does, keeping the last name. Nothing is ever
    // cleaned by its text: "link/.." is the folder above the link's target.
    // Fails when a folder on the way is missing, or the links go round.
    static WriteResult resolveTarget(const QString &path, QString *target);

    // A file written aside, waiting to be renamed over its target. While it
    // is held, its temporary is locked, so a start that clears the writer's
    // leftovers sees it is in use.
    class AsideFile
    {
    public:
        AsideFile() = default;
        ~AsideFile() { release(); }
        AsideFile(const AsideFile &) = delete;
        AsideFile &operator=(const AsideFile &) = delete;

        QString temp;   // the hidden temporary holding the bytes
        QString target; // the resolved file it is meant to become
        // Lets go of the lock; call it once the temporary is renamed or removed.
        void release();

    private:
        friend class PlistTemplateWriter;
        int m_lock = -1;
    };

    // The first half of a write: the bytes in a hidden temporary file beside
    // the file `path` resolves to, written, synced and checked, with the mode
    // (and where the system allows, the owner and group) of that file when
    // there is one. On success the caller renames `aside->temp` to
    // `aside->target`; on failure nothing is left.
    static WriteResult writeAside(const QString &path, const QByteArray &bytes, AsideFile *aside);

    // A write that was killed leaves its hidden temporary beside the file.
    // These remove such leftovers: beside the file a write of `path` goes
    // to, or, for a folder of files written under changing names (rules),
    // beside any file of `folder`. Only items with the writer's own name
    // pattern are taken, and only regular files of this user (or of the
    // owner of the file they were meant for) that no writer holds locked and
    // that have not been written to for a minute.
    static void removeLeftovers(const QString &path);
    static void removeLeftoversIn(const QString &folder);

    // Makes a file readable and writable by its owner and readable by all (0644).
    static bool makeReadable(const QString &path);
};

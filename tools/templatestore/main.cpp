// Writes the page templates into the template store: a SQLite file with the table
// temp (name, content, last_updated). Usage: tessera-templatestore STORE TEMPLATE_FOLDER
// Every "name.html" of the folder becomes a row; files whose name starts with "_" are parts that
// the pages include with {{> _part}} and are written into each page that uses them. The change
// stamp of a row is a digest of its content, so an unchanged page keeps its stamp.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sqlite3.h>

#include <cstdio>

namespace {

// Builds the store in a side file and puts it in place only when all pages have been read,
// expanded and inserted. For each page main() calls readText(), then expand() to fill in the
// parts, and writes the result through one prepared insert inside one transaction. The flag ok
// carries the first failure past the remaining steps, so a failure before the swap leaves the old
// store untouched.
bool readText(const QString &path, QString &out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    out = QString::fromUtf8(file.readAll());
    return true;
}

// Replaces the markers in text in place, expanding each part before it is inserted. On failure
// text may be half expanded and must not be used.
bool expand(const QDir &folder, QString &text, int depth)
{
    static const QRegularExpression include(QStringLiteral("\\{\\{>\\s*(_[A-Za-z0-9_]+)\\s*\\}\\}"));
    // Pages start at depth 0 and parts may nest to depth 8. The limit also ends a part that
    // includes itself.
    if (depth > 8) {
        std::fprintf(stderr, "parts nested too deeply\n");
        return false;
    }
    QRegularExpressionMatch match;
    // The search restarts at the beginning after each replacement. It ends because an inserted
    // part has no markers left.
    while ((match = include.match(text)).hasMatch()) {
        QString part;
        if (!readText(folder.filePath(match.captured(1) + QStringLiteral(".html")), part)) {
            std::fprintf(stderr, "missing part %s\n", qPrintable(match.captured(1)));
            return false;
        }
        if (!expand(folder, part, depth + 1))
            return false;
        // Drops the file's final line break, so a marker in the middle of a line does not split
        // that line.
        if (part.endsWith(QLatin1Char('\n')))
            part.chop(1);
        text.replace(match.capturedStart(), match.capturedLength(), part);
    }
    return true;
}

bool exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s STORE TEMPLATE_FOLDER\n", argv[0]);
        return 2;
    }
    const QString storePath = QString::fromLocal8Bit(argv[1]);
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    const QString building = storePath + QStringLiteral(".new");
    // A side file left by a stopped run would already hold the table, and create table would fail.
    QFile::remove(building);
    QDir().mkpath(QFileInfo(storePath).absolutePath());

    sqlite3 *db = nullptr;
    if (sqlite3_open(building.toUtf8().constData(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(building));
        return 1;
    }
    bool ok = exec(db, "create table temp (id integer primary key autoincrement, name text unique, content text, "
                       "last_updated text)") &&
              exec(db, "begin");
    sqlite3_stmt *insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "insert into temp (name, content, last_updated) values (?, ?, ?)", -1, &insert,
                                  nullptr) == SQLITE_OK;
    const QStringList pages = folder.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    for (const QString &page : pages) {
        if (!ok)
            break;
        if (page.startsWith(QLatin1Char('_')))
            continue;
        QString text;
        ok = readText(folder.filePath(page), text) && expand(folder, text, 0);
        if (!ok) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(page));
            break;
        }
        const QByteArray name = page.toUtf8();
        const QByteArray content = text.toUtf8();
        const QByteArray stamp = QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
        // A statement that has been stepped must be reset before new values can be bound.
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, content.constData(), int(content.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, stamp.constData(), int(stamp.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
    }
    // Must come before sqlite3_close(), which refuses to close while a statement is open. A null
    // statement is accepted.
    sqlite3_finalize(insert);
    ok = ok && exec(db, "commit");
    sqlite3_close(db);
    if (!ok) {
        QFile::remove(building);
        return 1;
    }
    // QFile::rename() does not overwrite, so the old store has to go first.
    QFile::remove(storePath);
    if (!QFile::rename(building, storePath)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(storePath));
        return 1;
    }
    return 0;
}

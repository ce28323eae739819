#include "store/ServerDialect.h"

#include <QList>

#include <functional>

namespace store::dialect {

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() >= 0x80;
}

QString lowerAscii(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return out;
}

QString quotedName(const QString &name)
{
    QString inner = lowerAscii(name);
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// A statement cut into pieces: words, quoted names, literals, placeholders and single marks.
struct Token {
    enum Kind { Word, Name, Literal, Placeholder, Space, Mark } kind;
    QString text; // for Name: the name itself, unquoted
    QString raw;  // for Name: as written, with its quotes

    Token(Kind k, QString t, QString r = {}) : kind(k), text(std::move(t)), raw(std::move(r)) {}
};

// Where a quoted string that opened before from ends: its closing quote (a doubled quote stays
// inside), or the end of the text. With backslash escapes (E'…'), \' stays inside too.
qsizetype stringEnd(const QString &sql, qsizetype from, bool backslashEscapes)
{
    const qsizetype n = sql.size();
    qsizetype j = from;
    for (; j < n; ++j) {
        if (backslashEscapes && sql.at(j) == QLatin1Char('\\'))
            ++j;
        else if (sql.at(j) == QLatin1Char('\'')) {
            if (j + 1 < n && sql.at(j + 1) == QLatin1Char('\''))
                ++j;
            else
                break;
        }
    }
    return j;
}

// The length of the opening of a dollar-quoted string at i ($$ or $name$), or 0. A $ inside a
// word belongs to the word (a name may hold one), as on the server.
qsizetype dollarTag(const QString &sql, qsizetype i)
{
    if (sql.at(i) != QLatin1Char('$') || (i > 0 && isWordChar(sql.at(i - 1))))
        return 0;
    qsizetype j = i + 1;
    if (j < sql.size() && (sql.at(j).isDigit()))
        return 0; // $1: a numbered parameter, not a string
    while (j < sql.size() && isWordChar(sql.at(j)) && sql.at(j) != QLatin1Char('$'))
        ++j;
    return j < sql.size() && sql.at(j) == QLatin1Char('$') ? j + 1 - i : 0;
}

QList<Token> tokenize(const QString &sql)
{
    QList<Token> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            qsizetype j = i;
            while (j < n && sql.at(j).isSpace())
                ++j;
            tokens.append({Token::Space, sql.mid(i, j - i)});
            i = j;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < n &&
                   sql.at(i + 1) == QLatin1Char('\'') && (i == 0 || !isWordChar(sql.at(i - 1)))) {
            // A string with backslash escapes: the server reads it as written, so it stays whole;
            // a \' inside does not end it.
            const qsizetype j = stringEnd(sql, i + 2, true);
            tokens.append({Token::Literal, sql.mid(i, j + 1 - i)});
            i = j + 1;
        } else if (const qsizetype tag = dollarTag(sql, i); tag > 0) {
            // A dollar-quoted string ($$…$$ or $name$…$name$): the server's own, kept whole, so
            // that nothing inside is taken for a name or a placeholder.
            const QStringView opening = QStringView(sql).mid(i, tag);
            const qsizetype close = sql.indexOf(opening, i + tag);
            const qsizetype end = close < 0 ? n : close + tag;
            tokens.append({Token::Literal, sql.mid(i, end - i)});
            i = end;
        } else if (c == QLatin1Char('\'')) {
            const qsizetype j = stringEnd(sql, i + 1, false);
            tokens.append({Token::Literal, sql.mid(i, j + 1 - i)});
            i = j + 1;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`')) {
            QString name;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        name += c;
                        ++j;
                        continue;
                    }
                    break;
                }
                name += sql.at(j);
            }
            tokens.append({Token::Name, name, sql.mid(i, j + 1 - i)});
            i = j + 1;
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = sql.indexOf(QLatin1Char(']'), i + 1);
            const qsizetype end = close < 0 ? n : close;
            tokens.append({Token::Name, sql.mid(i + 1, end - i - 1), sql.mid(i, end + 1 - i)});
            i = end + 1;
        } else if (c == QLatin1Char('?')) {
            tokens.append({Token::Placeholder, QStringLiteral("?")});
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n;
            tokens.append({Token::Space, sql.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            tokens.append({Token::Space, sql.mid(i, j - i)});
            i = j;
        } else if (isWordChar(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            tokens.append({Token::Word, sql.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char('=') && i + 1 < n && sql.at(i + 1) == QLatin1Char('=')) {
            tokens.append({Token::Mark, QStringLiteral("=")});
            i += 2;
        } else {
            tokens.append({Token::Mark, QString(c)});
            ++i;
        }
    }
    return tokens;
}

bool is(const Token &token, const char *word)
{
    return token.kind == Token::Word && token.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// The words of a column definition that end its type.
bool endsType(const Token &token)
{
    static const char *const words[] = {"primary", "not",        "null",       "default",   "unique",       "check",
                                        "collate", "references", "constraint", "generated", "autoincrement"};
    for (const char *word : words)
        if (is(token, word))
            return true;
    return false;
}

// The words that open a table constraint rather than a column.
bool opensConstraint(const Token &token)
{
    return is(token, "primary") || is(token, "unique") || is(token, "check") || is(token, "foreign") ||
           is(token, "constraint");
}

// Rewrites the column definitions of CREATE TABLE … ( … ) from the token after the opening mark.
QString tableDefinition(const QString &table, const QList<Token> &tokens, qsizetype open, QList<QByteArray> &afterwards)
{
    QString out;
    qsizetype i = open + 1;
    const qsizetype n = tokens.size();
    const auto skipSpace = [&] {
        while (i < n && tokens.at(i).kind == Token::Space)
            out += tokens.at(i++).text;
    };
    for (;;) {
        skipSpace();
        if (i >= n)
            break;
        // One column or constraint, up to its comma or the closing mark at this depth.
        const Token &first = tokens.at(i);
        const bool column = !opensConstraint(first) && (first.kind == Token::Word || first.kind == Token::Name);
        QString name;
        if (column) {
            name = first.text;
            out += quotedName(name);
            const QByteArray spelling = spellingComment(table, name);
            if (!spelling.isEmpty())
                afterwards.append(spelling);
            ++i;
            skipSpace();
            // The declared type: words and a bracketed size, up to a constraint word.
            QString declared;
            int depth = 0;
            while (i < n) {
                const Token &t = tokens.at(i);
                if (depth == 0 && (endsType(t) || (t.kind == Token::Mark &&
                                                   (t.text == QLatin1String(",") || t.text == QLatin1String(")")))))
                    break;
                if (t.kind == Token::Mark && t.text == QLatin1String("("))
                    ++depth;
                if (t.kind == Token::Mark && t.text == QLatin1String(")"))
                    --depth;
                declared += t.text;
                ++i;
            }
            const ColumnKind kind = columnKind(declared.trimmed());
            QString type = QString::fromLatin1(serverType(kind));
            if (serverName(table) == QLatin1String("deleted_rows") && serverName(name) == QLatin1String("row_json"))
                type = QStringLiteral("jsonb");
            // An integer primary key is the row's own number, given by the engine when none is.
            qsizetype look = i;
            while (look < n && tokens.at(look).kind == Token::Space)
                ++look;
            if (kind == ColumnKind::Integer && look < n && is(tokens.at(look), "primary"))
                type += QStringLiteral(" generated by default as identity");
            out += type + QLatin1Char(' ');
        }
        int depth = 0;
        while (i < n) {
            const Token &t = tokens.at(i);
            if (t.kind == Token::Mark && t.text == QLatin1String("(")) {
                ++depth;
            } else if (t.kind == Token::Mark && t.text == QLatin1String(")")) {
                if (depth == 0)
                    break;
                --depth;
            } else if (depth == 0 && t.kind == Token::Mark && t.text == QLatin1String(",")) {
                break;
            }
            if (is(t, "autoincrement")) {
                ++i;
                continue;
            }
            if (t.kind == Token::Name)
                out += quotedName(t.text);
            else
                out += t.text;
            ++i;
        }
        if (i >= n)
            break;
        out += tokens.at(i).text;
        if (tokens.at(i).text == QLatin1String(")")) {
            ++i;
            break;
        }
        ++i;
    }
    for (; i < n; ++i)
        out += tokens.at(i).kind == Token::Name ? quotedName(tokens.at(i).text) : tokens.at(i).text;
    return out;
}

} // namespace

QString serverName(const QString &name)
{
    return lowerAscii(name);
}

QByteArray spellingComment(const QString &table, const QString &column)
{
    if (lowerAscii(column) == column)
        return {};
    QString spelling = column;
    spelling.replace(QLatin1Char('\''), QLatin1String("''"));
    return (QStringLiteral("COMMENT ON COLUMN ") + quotedName(table) + QLatin1Char('.') + quotedName(column) +
            QStringLiteral(" IS '") + spelling + QLatin1Char('\''))
        .toUtf8();
}

ColumnKind columnKind(const QString &declared)
{
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return ColumnKind::Integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT")))
        return ColumnKind::Text;
    if (type.contains(QLatin1String("BLOB")))
        return ColumnKind::Bytes;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB")))
        return ColumnKind::Real;
    return ColumnKind::Text;
}

const char *serverType(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Integer:
        return "bigint";
    case ColumnKind::Real:
        return "double precision";
    case ColumnKind::Bytes:
        return "bytea";
    case ColumnKind::Text:
        break;
    }
    return "text";
}

namespace {

QString emitTokens(const QList<Token> &tokens, qsizetype from, qsizetype to, ServerStatement &statement);

// The end (index of the closing mark) of the bracket that opens at open.
qsizetype closingMark(const QList<Token> &tokens, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < tokens.size(); ++i) {
        const Token &t = tokens.at(i);
        if (t.kind != Token::Mark)
            continue;
        if (t.text == QLatin1String("("))
            ++depth;
        else if (t.text == QLatin1String(")") && --depth == 0)
            return i;
    }
    return -1;
}

qsizetype nextWord(const QList<Token> &tokens, qsizetype i)
{
    while (i < tokens.size() && tokens.at(i).kind == Token::Space)
        ++i;
    return i;
}

// The last token in [from, to) outside any inner brackets that matches, or -1.
qsizetype lastOutsideBrackets(const QList<Token> &tokens, qsizetype from, qsizetype to,
                              const std::function<bool(const Token &)> &matches)
{
    qsizetype last = -1;
    int depth = 0;
    for (qsizetype k = from; k < to; ++k) {
        const Token &t = tokens.at(k);
        if (t.kind == Token::Mark && t.text == QLatin1String("("))
            ++depth;
        else if (t.kind == Token::Mark && t.text == QLatin1String(")"))
            --depth;
        else if (depth == 0 && matches(t))
            last = k;
    }
    return last;
}

// The embedded engine's functions that the server has not, or has with other results:
// typeof(x) names the kind of the value; cast(x as integer) reads the leading whole number of a
// text and 0 when there is none. Returns the end of what was rewritten, or -1 for anything else.
qsizetype rewriteFunction(const QList<Token> &tokens, qsizetype i, QString &out, ServerStatement &statement)
{
    const Token &word = tokens.at(i);
    const bool typeOf = is(word, "typeof");
    const bool concat = is(word, "group_concat");
    if (!typeOf && !concat && !is(word, "cast"))
        return -1;
    const qsizetype open = nextWord(tokens, i + 1);
    if (open >= tokens.size() || tokens.at(open).kind != Token::Mark || tokens.at(open).text != QLatin1String("("))
        return -1;
    const qsizetype close = closingMark(tokens, open);
    if (close < 0)
        return -1;
    if (typeOf) {
        const QString argument = emitTokens(tokens, open + 1, close, statement).trimmed();
        out += QStringLiteral("(case when (%1) is null then 'null' else (case pg_catalog.pg_typeof(%1)::text when "
                              "'bigint' then 'integer' when 'integer' then 'integer' when 'smallint' then 'integer' "
                              "when 'double precision' then 'real' when 'real' then 'real' when 'bytea' then 'blob' "
                              "else 'text' end) end)")
                   .arg(argument);
        return close;
    }
    if (concat) {
        // group_concat(x[, separator]): the texts joined, a comma between them by default.
        const qsizetype comma = lastOutsideBrackets(tokens, open + 1, close, [](const Token &t) {
            return t.kind == Token::Mark && t.text == QLatin1String(",");
        });
        const QString value = emitTokens(tokens, open + 1, comma < 0 ? close : comma, statement).trimmed();
        const QString separator =
            comma < 0 ? QStringLiteral("','") : emitTokens(tokens, comma + 1, close, statement).trimmed();
        out += QStringLiteral("string_agg((%1)::text, %2)").arg(value, separator);
        return close;
    }
    // cast( … as integer ): the last AS at this depth.
    const qsizetype as = lastOutsideBrackets(tokens, open + 1, close, [](const Token &t) { return is(t, "as"); });
    if (as < 0)
        return -1;
    const qsizetype type = nextWord(tokens, as + 1);
    if (type >= close || !(is(tokens.at(type), "integer") || is(tokens.at(type), "int")) ||
        nextWord(tokens, type + 1) != close)
        return -1;
    const QString argument = emitTokens(tokens, open + 1, as, statement).trimmed();
    out += QStringLiteral("coalesce(substring((%1)::text from '^\\s*[+-]?[0-9]{1,18}')::bigint, 0)").arg(argument);
    return close;
}

// What the statement's own text adds after some of its tokens: a name for each result column the
// embedded engine names by its expression, and one for each subquery in FROM without one.
using Additions = QHash<qsizetype, QString>;

QString emitTokens(const QList<Token> &tokens, qsizetype from, qsizetype to, ServerStatement &statement,
                   const Additions &additions)
{
    QString out;
    for (qsizetype i = from; i < to; ++i) {
        const Token &token = tokens.at(i);
        if (token.kind == Token::Word || token.kind == Token::Name) {
            const QString server = lowerAscii(token.text);
            if (server != token.text && !statement.spelled.contains(server))
                statement.spelled.insert(server, token.text);
        }
        switch (token.kind) {
        case Token::Name:
            out += quotedName(token.text);
            break;
        case Token::Placeholder:
            out += QLatin1Char('$') + QString::number(++statement.placeholders);
            break;
        case Token::Word: {
            const qsizetype end = rewriteFunction(tokens, i, out, statement);
            if (end >= 0) {
                i = end;
            } else if (is(token, "x") && i + 1 < to && tokens.at(i + 1).kind == Token::Literal) {
                // A blob written as X'…' (the server reads X'…' as bits).
                const QString hex = tokens.at(++i).text;
                out += QStringLiteral("'\\x") + hex.mid(1, hex.size() - 2) + QStringLiteral("'::bytea");
            } else {
                out += is(token, "like") ? QStringLiteral("ILIKE") : token.text;
            }
            break;
        }
        default:
            out += token.text;
            break;
        }
        const auto added = additions.constFind(i);
        if (added != additions.constEnd())
            out += added.value();
    }
    return out;
}

QString emitTokens(const QList<Token> &tokens, qsizetype from, qsizetype to, ServerStatement &statement)
{
    return emitTokens(tokens, from, to, statement, {});
}

bool isMark(const Token &token, const char *mark)
{
    return token.kind == Token::Mark && token.text == QLatin1String(mark);
}

// The words after which a subquery in FROM has no name of its own.
bool endsFromItem(const Token &token)
{
    static const char *const words[] = {"where",  "group",   "order", "limit",  "join",      "left",   "inner",
                                        "cross",  "natural", "union", "except", "intersect", "having", "window",
                                        "offset", "on",      "using", "full",   "right"};
    if (token.kind != Token::Word)
        return token.kind != Token::Name;
    for (const char *word : words)
        if (is(token, word))
            return true;
    return false;
}

// Names the embedded engine gives and the server does not: a result column of the outermost
// select list that is an expression is named by its text as written ("登陆次数 * 1.5",
// "count(*)"), and a subquery in FROM needs a name on the server.
Additions additionsFor(const QList<Token> &tokens)
{
    Additions additions;
    const qsizetype n = tokens.size();
    // Subqueries in FROM or JOIN without a name.
    int unnamed = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (!is(tokens.at(i), "from") && !is(tokens.at(i), "join"))
            continue;
        const qsizetype open = nextWord(tokens, i + 1);
        if (open >= n || !isMark(tokens.at(open), "("))
            continue;
        const qsizetype inner = nextWord(tokens, open + 1);
        if (inner >= n || !(is(tokens.at(inner), "select") || is(tokens.at(inner), "with")))
            continue;
        const qsizetype close = closingMark(tokens, open);
        if (close < 0)
            continue;
        const qsizetype after = nextWord(tokens, close + 1);
        if (after >= n || (!is(tokens.at(after), "as") && endsFromItem(tokens.at(after))))
            additions.insert(close, QStringLiteral(" AS \"unnamed %1\"").arg(++unnamed));
    }
    // The outermost select list.
    const qsizetype first = nextWord(tokens, 0);
    if (first >= n || !is(tokens.at(first), "select"))
        return additions;
    qsizetype i = nextWord(tokens, first + 1);
    if (i < n && (is(tokens.at(i), "distinct") || is(tokens.at(i), "all")))
        i = nextWord(tokens, i + 1);
    for (;;) {
        // One item, up to its comma or the end of the list at this depth.
        const qsizetype start = i;
        qsizetype last = -1;
        int depth = 0;
        bool named = false;
        bool plain = true; // a name, a qualified name or a star
        int parts = 0;
        for (; i < n; ++i) {
            const Token &t = tokens.at(i);
            if (t.kind == Token::Space)
                continue;
            if (depth == 0 && (isMark(t, ",") || is(t, "from") || is(t, "where") || is(t, "group") || is(t, "order") ||
                               is(t, "limit") || is(t, "union") || is(t, "except") || is(t, "intersect") ||
                               is(t, "having") || is(t, "window") || isMark(t, ";")))
                break;
            if (isMark(t, "("))
                ++depth;
            else if (isMark(t, ")"))
                --depth;
            if (depth == 0 && is(t, "as"))
                named = true;
            // A plain column alternates names and dots, or ends in a star.
            const bool expectName = parts % 2 == 0;
            if (expectName ? !(t.kind == Token::Word || t.kind == Token::Name || isMark(t, "*")) : !isMark(t, "."))
                plain = false;
            if (expectName && t.kind == Token::Word && !t.text.isEmpty() && t.text.at(0).isDigit())
                plain = false;
            ++parts;
            last = i;
        }
        if (last < 0)
            break;
        if (parts % 2 == 0)
            plain = false;
        if (!named && !plain) {
            QString written;
            for (qsizetype k = start; k <= last; ++k)
                written += tokens.at(k).kind == Token::Name ? tokens.at(k).raw : tokens.at(k).text;
            written = written.trimmed();
            written.replace(QLatin1Char('"'), QLatin1String("\"\""));
            additions.insert(last, QStringLiteral(" AS \"") + written + QLatin1Char('"'));
        }
        if (i >= n || !isMark(tokens.at(i), ","))
            break;
        ++i;
    }
    return additions;
}

} // namespace

ServerStatement toServer(const QString &sql)
{
    const QList<Token> tokens = tokenize(sql);
    ServerStatement statement;
    QString out;
    // CREATE TABLE [IF NOT EXISTS] name ( … ): the column types are the server's.
    QList<qsizetype> words;
    for (qsizetype i = 0; i < tokens.size(); ++i)
        if (tokens.at(i).kind != Token::Space)
            words.append(i);
    if (words.size() >= 4 && is(tokens.at(words.at(0)), "create") && is(tokens.at(words.at(1)), "table")) {
        qsizetype w = 2;
        if (words.size() > 6 && is(tokens.at(words.at(2)), "if") && is(tokens.at(words.at(3)), "not") &&
            is(tokens.at(words.at(4)), "exists"))
            w = 5;
        const qsizetype nameAt = words.at(w);
        const qsizetype openAt = w + 1 < words.size() ? words.at(w + 1) : -1;
        if (openAt > 0 && tokens.at(openAt).kind == Token::Mark && tokens.at(openAt).text == QLatin1String("(")) {
            for (qsizetype i = 0; i < nameAt; ++i)
                out += tokens.at(i).text;
            const QString table = tokens.at(nameAt).text;
            out += quotedName(table);
            for (qsizetype i = nameAt + 1; i <= openAt; ++i)
                out += tokens.at(i).text;
            out += tableDefinition(table, tokens, openAt, statement.afterwards);
            statement.text = out.toUtf8();
            return statement;
        }
    }
    // ALTER TABLE name ADD [COLUMN] column …, ALTER TABLE name RENAME [COLUMN] old TO column: the
    // column's spelling follows it (a comment stays with a renamed column, so it is replaced).
    if (words.size() >= 5 && is(tokens.at(words.at(0)), "alter") && is(tokens.at(words.at(1)), "table")) {
        const QString table = tokens.at(words.at(2)).text;
        qsizetype w = 4;
        if (w < words.size() && is(tokens.at(words.at(w)), "column"))
            ++w;
        if (is(tokens.at(words.at(3)), "add") && w < words.size()) {
            statement.afterwards.append(spellingComment(table, tokens.at(words.at(w)).text));
        } else if (is(tokens.at(words.at(3)), "rename") && w + 2 < words.size() &&
                   is(tokens.at(words.at(w + 1)), "to")) {
            const QString column = tokens.at(words.at(w + 2)).text;
            const QByteArray spelling = spellingComment(table, column);
            statement.afterwards.append(spelling.isEmpty() ? "COMMENT ON COLUMN " + quotedName(table).toUtf8() + '.' +
                                                                 quotedName(column).toUtf8() + " IS NULL"
                                                           : spelling);
        }
        statement.afterwards.removeAll(QByteArray());
    }
    out = emitTokens(tokens, 0, tokens.size(), statement, additionsFor(tokens));
    statement.text = out.toUtf8();
    return statement;
}

} // namespace store::dialect

/*
 * Reads and changes the voting tables: zones, their ballots with items, and the results. The
 * larger changes run inside one db.unit, where a lambda checks the current state, refuses through
 * an Outcome or goes on, and writes the event row beside the data. A zone's ballots are known both
 * from the voteadmin rows and from comma lists in votexuanqu, which helpers here rewrite from
 * those rows. rebuildDictionaries publishes zones and ballots to the shared state; the changing
 * functions do not, so a change shows there after the next rebuild.
 */
#include "voting/VoteStore.h"

#include "eventlog/EventLog.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "store/Clock.h"
#include "store/Schema.h"

namespace voting {

namespace {

// Pairs an empty value with the status, so that a failed read of one type can be passed on as the
// failure of another, such as Rows to QStringList.
template <typename T> store::Checked<T> failed(store::Status status)
{
    return store::Checked<T>{T{}, status};
}

// "A1,A2,…,An" for statement text (the names are the program's own).
QString answerColumns(int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("A%1").arg(i);
    return names.join(QLatin1Char(','));
}

// Turns the comma list of field names into the number of A columns to read. Blank parts do not
// count, and the result stops at kVoteColumns, the limit addBallot also holds to.
int columnCount(const QString &names)
{
    return std::min<int>(int(vidList(names).size()), store::Schema::kVoteColumns);
}

QString description(const QString &user)
{
    return eventlog::userDescription(user);
}

// The titles of these ballots, in list order (a ballot that is gone gives none).
store::Checked<QStringList> titlesIn(store::Unit &unit, const QStringList &vids)
{
    QStringList titles;
    for (const QString &vid : vids) {
        const store::Checked<store::Rows> rows =
            unit.select(QStringLiteral("select 标题 from voteadmin where vid = ?"), {vid});
        if (!rows)
            return failed<QStringList>(rows.status);
        // Row 0 of a result holds the column names, so a ballot that was found means at least two
        // rows. The loops over result rows start at 1 for the same reason.
        if (rows.value.size() > 1)
            titles << ballotText(rows.value.at(1).value(0));
    }
    return {titles};
}

// Sets the state (and mode) of the listed ballots.
bool setBallotStates(store::Unit &unit, const QStringList &vids, const QString &state, const QString &mode = QString())
{
    store::Batch batch;
    // The values follow the order of the question marks in the matching statement below. A null
    // mode, the default, leaves 投票方式 as it is, while an empty but non-null one would be written.
    for (const QString &vid : vids)
        batch << (mode.isNull() ? QVariantList{state, vid} : QVariantList{state, mode, vid});
    // An empty list counts as success, so that a zone with no running ballots can still be paused
    // or ended.
    if (batch.isEmpty())
        return true;
    const QString sql = mode.isNull() ? QStringLiteral("update voteadmin set 投票状态 = ? where vid = ?")
                                      : QStringLiteral("update voteadmin set 投票状态 = ?, 投票方式 = ? where vid = ?");
    return unit.execMany(sql, batch).ok();
}

// The zone's ballot list rewritten from its ballots in order.
bool rewriteBallotList(store::Unit &unit, const QString &zone)
{
    // Reads the rows as they are at this point of the unit, so the call has to come after the
    // insert, delete or change of order it is to reflect. Ballots with equal 顺序 are ordered by
    // vid, which keeps the list stable.
    const store::Checked<store::Rows> rows =
        unit.select(QStringLiteral("select vid from voteadmin where 选区 = ? order by 顺序, vid"), {zone});
    if (!rows)
        return false;
    QStringList vids;
    for (qsizetype r = 1; r < rows.value.size(); ++r)
        vids << records::valueText(rows.value.at(r).value(0));
    if (vids.isEmpty())
        return true;
    return unit.exec(QStringLiteral("update votexuanqu set 全部选票 = ? where 选区 = ?"), {vids.join(','), zone}).ok();
}

// The zone row's value of one column inside a unit; a null value when the zone is gone.
store::Checked<QVariantList> zoneRow(store::Unit &unit, const QString &zone)
{
    const store::Checked<store::Rows> rows = unit.select(
        QStringLiteral("select 投票状态, 投票中选票 from votexuanqu where 选区 = ? order by id limit 1"), {zone});
    if (!rows)
        return failed<QVariantList>(rows.status);
    // Without a row 1 this is an empty list, by which deleteZone recognises a zone that is gone.
    // Otherwise position 0 is the state and position 1 the list of running ballots.
    return {rows.value.value(1)};
}

// Puts the titles under the head, one to a line, for the text of an event row. Without titles the
// head stands alone, with no line break after it.
QString titleLines(const QString &head, const QStringList &titles)
{
    return titles.isEmpty() ? head : head + QLatin1Char('\n') + titles.join(QLatin1Char('\n'));
}

} // namespace

// Text that is neither the voting nor the paused state, unknown text included, comes out red.
QString stateColour(const QString &state)
{
    if (state == kVoting)
        return QStringLiteral("green");
    if (state == kPaused)
        return QStringLiteral("#ffaa00");
    return QStringLiteral("red");
}

// The text NaN, in just this spelling, is read as empty. Without that, vidList would return it as
// if it were the number of a ballot.
QString zoneText(const QVariant &value)
{
    const QString text = records::valueText(value);
    return text == QLatin1String("NaN") ? QString() : text;
}

// The result can differ from what is stored, as backslashes become slashes and blanks at the ends
// go. A zone name changed in this way might no longer match its row in a where clause, so
// rewriteBallotList is given names that did not pass through here.
QString ballotText(const QVariant &value)
{
    QString text = records::valueText(value);
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return text.trimmed();
}

// Takes a comma list apart: "3, 5,,7 " gives 3, 5 and 7. Order and duplicates are kept, and the
// parts are not checked for being numbers.
QStringList vidList(const QString &text)
{
    QStringList list;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            list << trimmed;
    }
    return list;
}

store::Checked<QList<Zone>> readZones(const store::DBHelper &db)
{
    const store::Checked<store::Rows> rows = db.selectChecked(
        QStringLiteral("select id,选区,投票状态,超时,投票方式,全部选票,投票中选票 from votexuanqu order by 选区, id"));
    if (!rows)
        return failed<QList<Zone>>(rows.status);
    QList<Zone> zones;
    for (qsizetype r = 1; r < rows.value.size(); ++r) {
        // The positions below follow the select list above, so a column put in there shifts them.
        const QVariantList &row = rows.value.at(r);
        Zone zone;
        zone.id = row.value(0).toLongLong();
        zone.name = zoneText(row.value(1));
        zone.state = zoneText(row.value(2));
        zone.timeout = zoneText(row.value(3));
        zone.mode = zoneText(row.value(4));
        zone.allBallots = zoneText(row.value(5));
        zone.votingBallots = zoneText(row.value(6));
        zones << zone;
    }
    return {zones};
}

// Builds two dictionaries keyed by zone name: the column values of each zone, and its running
// ballots with their titles. A zone that is not voting gets an entry in the second as well, an
// empty one, so that a lookup by name finds it. One failed title read gives up the whole result.
store::Checked<ZoneDictionaries> zoneDictionaries(const store::DBHelper &db, const QList<Zone> &zones)
{
    ZoneDictionaries dictionaries;
    for (const Zone &zone : zones) {
        dictionaries.all.insert(zone.name, zone.values());
        records::ZoneVoting voting;
        if (zone.state == kVoting) {
            voting.投票方式 = zone.mode;
            for (const QString &vid : vidList(zone.votingBallots)) {
                const store::Checked<store::Rows> title =
                    db.selectChecked(QStringLiteral("select 标题 from voteadmin where vid = ?"), {vid});
                if (!title)
                    return failed<ZoneDictionaries>(title.status);
                // A ballot that is gone cannot be shown or voted on.
                if (title.value.size() < 2)
                    continue;
                // vids and titles grow together, so the same index in both means the same ballot.
                voting.vids << vid;
                voting.titles << ballotText(title.value.at(1).value(0));
            }
            // The mode was set before the ballots were looked up. When none of them is left, the
            // entry goes back to the empty form an idle zone has, mode included.
            if (voting.vids.isEmpty())
                voting = records::ZoneVoting();
        }
        dictionaries.voting.insert(zone.name, voting);
    }
    return {dictionaries};
}

// Builds a ballot from its voteadmin row, in the column order noted below, and its items as
// ballotRows returns them. Names and indexes count iid as 0 and vid as 1, so the ballot's own
// fields begin at 2. With names a,b and kinds 文本,单选, field b has index 3 and takes kinds[1], which
// is 单选.
records::Vote makeVote(const QVariantList &admin, QList<QStringList> rows)
{
    // admin: vid,选区,顺序,标题,字段名称,字段类型,说明,投票状态,不重复列号,投票方式,行数,时间
    records::Vote vote;
    vote.vid = ballotText(admin.value(0));
    vote.选区 = ballotText(admin.value(1));
    vote.顺序 = ballotText(admin.value(2));
    vote.标题 = ballotText(admin.value(3));
    vote.字段名称 = ballotText(admin.value(4));
    vote.字段类型 = ballotText(admin.value(5));
    vote.说明 = ballotText(admin.value(6));
    vote.有效 = ballotText(admin.value(7));
    vote.时间 = ballotText(admin.value(9));
    // Splitting an empty string gives one empty part, not none, which would add a field without a
    // name; hence the test before each split.
    const QStringList names = vote.字段名称.isEmpty() ? QStringList() : vote.字段名称.split(QLatin1Char(','));
    const QStringList kinds = vote.字段类型.isEmpty() ? QStringList() : vote.字段类型.split(QLatin1Char(','));
    vote.名称列表 = QStringList{QStringLiteral("iid"), QStringLiteral("vid")} + names;
    for (int i = 0; i < vote.名称列表.size(); ++i) {
        const QString &name = vote.名称列表.at(i);
        // A name that occurs twice keeps the index and kind of its first place; inserting without
        // the test would leave those of the last.
        if (!vote.名称索引.contains(name))
            vote.名称索引.insert(name, i);
        if (!vote.类型索引.contains(name))
            vote.类型索引.insert(name, i < 2 ? QStringLiteral("无") : kinds.value(i - 2, QStringLiteral("无")));
    }
    // Position 10 is 行数. A ballot with a single row has nothing to repeat, so its no-repeat
    // columns are not taken over.
    if (admin.value(10).toLongLong() > 1) {
        for (const QString &part : vidList(ballotText(admin.value(8)))) {
            bool ok = false;
            const int position = part.toInt(&ok);
            // Positions count as in 名称列表, so 2 is the first field of the ballot. With two fields
            // the list has four names, and "1,3,4" leaves 3 alone: 1 is vid and 4 is past the end.
            if (ok && position >= 2 && position < vote.名称列表.size()) {
                vote.不重复列号 << position;
                vote.不重复名称 << vote.名称列表.at(position);
            }
        }
    }
    vote.选票内容 = std::move(rows);
    return vote;
}

// Reads a ballot's items as rows of text: iid, vid, then A1 up to the number of columns asked for.
// makeVote lays out its names in the same order, so its indexes fit these rows.
store::Checked<QList<QStringList>> ballotRows(const store::DBHelper &db, qint64 vid, int columns)
{
    // Bounds the A columns named in the statement; at 0 or below, iid and vid are read alone.
    columns = std::clamp(columns, 0, store::Schema::kVoteColumns);
    QString sql = QStringLiteral("select iid, vid");
    if (columns > 0)
        sql += QLatin1Char(',') + answerColumns(columns);
    // The cast sorts the row numbers by value; compared as text, 10 would come before 2.
    sql += QStringLiteral(" from voteitems where vid = ? order by cast(hang as integer), iid");
    QList<QStringList> rows;
    const bool ok = db.selectEach(
        sql, {vid}, [](const QStringList &) {},
        [&rows](const store::DBHelper::RawValue *values, int count) {
            QStringList row;
            row.reserve(count);
            for (int i = 0; i < count; ++i) {
                const store::DBHelper::RawValue &v = values[i];
                // Stays invalid for a value that is neither integer, real nor text. Text is
                // decoded by its given size, so it needs no closing zero, and the QString holds
                // its own copy.
                QVariant value;
                if (v.type == store::DBHelper::RawValue::Integer)
                    value = v.integer;
                else if (v.type == store::DBHelper::RawValue::Real)
                    value = v.real;
                else if (v.type == store::DBHelper::RawValue::Text)
                    value = QString::fromUtf8(v.data, v.size);
                row << ballotText(value);
            }
            rows << row;
        });
    // selectEach tells just success or failure here, so a failure is passed on as the general
    // Error, and rows gathered before it are dropped.
    if (!ok)
        return failed<QList<QStringList>>(store::Status::Error);
    return {rows};
}

// Reads the ballots with their items, keyed by the text of vid, with one more query per ballot. If
// zoneBallots is given, the vids are appended to it by 顺序 and then vid, in the form
// writeBallotLists takes. Pass an empty map: entries already in it stay and would be doubled, and
// a failure can leave it partly filled.
store::Checked<QMap<QString, records::Vote>> loadAllVote(const store::DBHelper &db,
                                                         QMap<QString, QStringList> *zoneBallots)
{
    const store::Checked<store::Rows> admins = db.selectChecked(
        QStringLiteral("select vid,选区,顺序,标题,字段名称,字段类型,说明,投票状态,不重复列号,投票方式,行数,时间 "
                       "from voteadmin order by 选区, 顺序, vid"));
    if (!admins)
        return failed<QMap<QString, records::Vote>>(admins.status);
    QMap<QString, records::Vote> votes;
    for (qsizetype r = 1; r < admins.value.size(); ++r) {
        const QVariantList &admin = admins.value.at(r);
        const qint64 vid = admin.value(0).toLongLong();
        const store::Checked<QList<QStringList>> rows = ballotRows(db, vid, columnCount(ballotText(admin.value(4))));
        if (!rows)
            return failed<QMap<QString, records::Vote>>(rows.status);
        records::Vote vote = makeVote(admin, rows.value);
        if (zoneBallots)
            (*zoneBallots)[vote.选区] << vote.vid;
        votes.insert(vote.vid, std::move(vote));
    }
    return {votes};
}

// Stores the joined ballot lists both in the zone rows and in the values held in memory.
// dicAllXuanqu decides which zones are handled: ballots of a zone it does not name are passed
// over, and a zone without ballots keeps the list it has.
store::Status writeBallotLists(const store::DBHelper &db, const QMap<QString, QStringList> &zoneBallots,
                               QMap<QString, QStringList> &dicAllXuanqu)
{
    store::Batch batch;
    for (auto it = dicAllXuanqu.begin(); it != dicAllXuanqu.end(); ++it) {
        const QStringList ballots = zoneBallots.value(it.key());
        if (ballots.isEmpty())
            continue;
        const QString list = ballots.join(QLatin1Char(','));
        // The value in memory changes before the unit runs, so it holds the new list whatever
        // status comes back. Values with fewer than four entries are left alone, while the table
        // is still written.
        if (it.value().size() > 3)
            it.value()[3] = list;
        batch << QVariantList{list, it.key()};
    }
    if (batch.isEmpty())
        return store::Status::Ok;
    return db.unit([&batch](store::Unit &unit) {
        return unit.execMany(QStringLiteral("update votexuanqu set 全部选票 = ? where 选区 = ?"), batch).ok();
    });
}

// Reads zones, running ballots and full ballots first and publishes the three dictionaries in one
// call at the end. A read that fails returns before that call, so what was published earlier stays
// in use. The zones are handed back to spare the caller a second read.
store::Checked<QList<Zone>> rebuildDictionaries(const store::DBHelper &db)
{
    const store::Checked<QList<Zone>> zones = readZones(db);
    if (!zones)
        return zones;
    const store::Checked<ZoneDictionaries> dictionaries = zoneDictionaries(db, zones.value);
    if (!dictionaries)
        return failed<QList<Zone>>(dictionaries.status);
    const store::Checked<QMap<QString, records::Vote>> votes = loadAllVote(db);
    if (!votes)
        return failed<QList<Zone>>(votes.status);
    records::VoteDictionaries published;
    published.dicAllVote = votes.value;
    published.dicAllXuanqu = dictionaries.value.all;
    published.dicXquVidings = dictionaries.value.voting;
    records::SharedState::publishVotes(std::move(published));
    return zones;
}

// ---- zones and ballots ----

store::Checked<Outcome> addZone(const store::DBHelper &db, const QString &name, const QString &user)
{
    // Carries the reason for a refusal out of the lambda, which itself can return just true or
    // false. It is returned beside the unit's status, and the functions below that give an Outcome
    // work in the same way.
    Outcome outcome = Outcome::Done;
    const store::Status status = db.unit([&](store::Unit &unit) {
        const store::Checked<qint64> taken =
            unit.count(QStringLiteral("select id from votexuanqu where 选区 = ?"), {name});
        if (!taken)
            return false;
        if (taken.value > 0) {
            outcome = Outcome::Exists;
            return false;
        }
        // A new zone has no time, anonymous mode and two empty lists. addBallot later fills the
        // list of all ballots, and startZone sets the time, the mode and the running ballots.
        unit.exec(QStringLiteral("insert into votexuanqu (选区,投票状态,超时,投票方式,全部选票,投票中选票) "
                                 "values (?,?,?,?,?,?)"),
                  {name, kNotStarted, qint64(0), kAnonymous, QString(), QString()});
        eventlog::write(unit, QStringLiteral("添加选区"), description(user),
                        QStringLiteral("添加选区：[") + name + QStringLiteral("]。"), 2);
        return true;
    });
    return {outcome, status};
}

// Removes a zone together with its ballots, their items and their results, unless the zone is gone
// or in vote. The copy of the database file is the last check, so those two refusals cost no
// backup, and it comes before the first delete, so that it still holds what is about to go.
store::Checked<Outcome> deleteZone(const store::DBHelper &db, const QString &zone, const QString &user,
                                   store::BackupResult *backup)
{
    Outcome outcome = Outcome::Done;
    store::BackupOnce copy(db.dbfile);
    const store::Status status = db.unit([&](store::Unit &unit) {
        const store::Checked<QVariantList> row = zoneRow(unit, zone);
        if (!row)
            return false;
        if (row.value.isEmpty()) {
            outcome = Outcome::Missing;
            return false;
        }
        if (inVote(zoneText(row.value.value(0)))) {
            outcome = Outcome::InVote;
            return false;
        }
        if (!copy.take()) {
            outcome = Outcome::NotBackedUp;
            return false;
        }
        // Items and results are found through the vids of the zone's ballots. Their deletes must
        // therefore run before the one on voteadmin; after it, the inner select would find no vids
        // and the rows would stay.
        const QString ofZone = QStringLiteral(" where vid in (select vid from voteadmin where 选区 = ?)");
        unit.exec(QStringLiteral("delete from voteitems") + ofZone, {zone});
        unit.exec(QStringLiteral("delete from votejieguo") + ofZone, {zone});
        unit.exec(QStringLiteral("delete from voteadmin where 选区 = ?"), {zone});
        unit.exec(QStringLiteral("delete from votexuanqu where 选区 = ?"), {zone});
        eventlog::write(unit, QStringLiteral("删除选区"), description(user),
                        QStringLiteral(" 删除选区 [") + zone + QStringLiteral("]及其选票。"), 2);
        return true;
    });
    // Handed over whatever the outcome, also when the zone was refused before a copy was tried.
    if (backup)
        *backup = copy.result();
    return {outcome, status};
}

store::Checked<store::Rows> zoneBallots(const store::DBHelper &db, const QString &zone)
{
    return db.selectChecked(QStringLiteral("select vid,选区,顺序,标题,投票状态,投票方式,行数,时间 from voteadmin "
                                           "where 选区 = ? order by 顺序, vid"),
                            {zone});
}

// Returns the row as a map from column name to value, with the names taken from row 0 of the
// result. A ballot that is gone gives an empty map with a good status, so callers have to test for
// both.
store::Checked<QMap<QString, QVariant>> ballotRow(const store::DBHelper &db, qint64 vid)
{
    const store::Checked<store::Rows> rows =
        db.selectChecked(QStringLiteral("select vid,选区,顺序,标题,字段名称,字段类型,说明,投票状态,不重复列号,"
                                        "投票方式,行数,时间 from voteadmin where vid = ?"),
                         {vid});
    if (!rows)
        return failed<QMap<QString, QVariant>>(rows.status);
    QMap<QString, QVariant> row;
    if (rows.value.size() > 1) {
        for (int c = 0; c < rows.value.first().size(); ++c)
            row.insert(rows.value.first().at(c).toString(), rows.value.at(1).value(c));
    }
    return {row};
}

// Adds a ballot, its items and its place in the zone's list in one unit. The fields are stored in
// A1, A2 and so on, so there must be at least one and no more than kVoteColumns. Outside that
// range nothing is written and the status is Error; the Missing beside it then says nothing about
// the zone, so look at the status first.
store::Checked<Outcome> addBallot(const store::DBHelper &db, const QString &zone, int order, const QString &title,
                                  const QString &explanation, const BallotDefinition &ballot, const QString &user)
{
    Outcome outcome = Outcome::Done;
    const int columns = int(ballot.names.size());
    if (columns < 1 || columns > store::Schema::kVoteColumns)
        return {Outcome::Missing, store::Status::Error};
    QStringList positions;
    for (int p : ballot.noRepeat)
        positions << QString::number(p);
    const store::Status status = db.unit([&](store::Unit &unit) {
        const store::Checked<qint64> zones =
            unit.count(QStringLiteral("select id from votexuanqu where 选区 = ?"), {zone});
        const store::Checked<qint64> taken =
            unit.count(QStringLiteral("select vid from voteadmin where 选区 = ? and 标题 = ?"), {zone, title});
        if (!zones || !taken)
            return false;
        // A title may occur once within a zone, though other zones can use it too. The lookup of
        // the new vid below relies on this.
        if (zones.value == 0 || taken.value > 0) {
            outcome = zones.value == 0 ? Outcome::Missing : Outcome::Exists;
            return false;
        }
        unit.exec(QStringLiteral("insert into voteadmin (选区,顺序,标题,字段名称,字段类型,说明,投票状态,不重复列号,"
                                 "投票方式,行数,时间) values (?,?,?,?,?,?,?,?,?,?,?)"),
                  {zone, QString::number(order), title, ballot.names.join(QLatin1Char(',')),
                   ballot.kinds.join(QLatin1Char(',')), explanation, kNotStarted, positions.join(QLatin1Char(',')),
                   kAnonymous, qint64(ballot.rows.size()), store::nowText()});
        // The number of the new ballot is found again by zone and title. As the check above let no
        // other ballot with this pair through, the row found is the one just inserted.
        const store::Checked<QVariant> vid =
            unit.selecttop(QStringLiteral("select max(vid) from voteadmin where 选区 = ? and 标题 = ?"), {zone, title});
        if (!vid)
            return false;
        store::Batch items;
        items.reserve(ballot.rows.size());
        for (int r = 0; r < ballot.rows.size(); ++r) {
            // hang numbers the rows from 1 in their given order, which ballotRows later sorts by.
            // A row with fewer values than there are fields is filled up with empty ones.
            QVariantList values{vid.value.toLongLong(), qint64(r + 1)};
            for (int c = 0; c < columns; ++c)
                values << ballot.rows.at(r).value(c);
            items << values;
        }
        // Two marks more than there are fields, for vid and hang: three fields give five marks,
        // against vid,hang,A1,A2,A3.
        QStringList marks(columns + 2, QStringLiteral("?"));
        unit.execMany(QStringLiteral("insert into voteitems (vid,hang,%1) values (%2)")
                          .arg(answerColumns(columns), marks.join(QLatin1Char(','))),
                      items);
        if (!rewriteBallotList(unit, zone))
            return false;
        eventlog::write(unit, QStringLiteral("添加选票 "), description(user),
                        QStringLiteral("添加[") + zone + QStringLiteral("]的选票[") + title + QStringLiteral("]。"), 2);
        return true;
    });
    return {outcome, status};
}

// Changes one field of a ballot, unless the ballot is gone or in vote. The state is read in the
// same unit as the update, and no event row is written.
store::Checked<Outcome> changeBallot(const store::DBHelper &db, qint64 vid, BallotField field, const QVariant &value)
{
    Outcome outcome = Outcome::Done;
    const store::Status status = db.unit([&](store::Unit &unit) {
        const store::Checked<store::Rows> rows =
            unit.select(QStringLiteral("select 投票状态, 选区 from voteadmin where vid = ?"), {vid});
        if (!rows)
            return false;
        if (rows.value.size() < 2) {
            outcome = Outcome::Missing;
            return false;
        }
        if (inVote(ballotText(rows.value.at(1).value(0)))) {
            outcome = Outcome::InVote;
            return false;
        }
        // A column name cannot be bound like a value, so it comes from these fixed names and the
        // new value alone is bound. A field other than Order or Title means 说明.
        const QString column = field == BallotField::Order   ? QStringLiteral("顺序")
                               : field == BallotField::Title ? QStringLiteral("标题")
                                                             : QStringLiteral("说明");
        unit.exec(QStringLiteral("update voteadmin set %1 = ? where vid = ?").arg(column), {value, vid});
        // The zone's list is sorted by 顺序, so a new order calls for a new list, built after the
        // update. Titles and explanations do not appear in it.
        if (field == BallotField::Order && !rewriteBallotList(unit, rows.value.at(1).value(1).toString()))
            return false;
        return true;
    });
    return {outcome, status};
}

store::Checked<Outcome> deleteBallot(const store::DBHelper &db, qint64 vid, const QString &user)
{
    Outcome outcome = Outcome::Done;
    const store::Status status = db.unit([&](store::Unit &unit) {
        const store::Checked<store::Rows> rows =
            unit.select(QStringLiteral("select 投票状态, 选区, 标题 from voteadmin where vid = ?"), {vid});
        if (!rows)
            return false;
        if (rows.value.size() < 2) {
            outcome = Outcome::Missing;
            return false;
        }
        // Zone and title are kept from this row, read before the deletes, because the rewritten
        // list and the event text still need them once the ballot is gone.
        const QVariantList &row = rows.value.at(1);
        if (inVote(ballotText(row.value(0)))) {
            outcome = Outcome::InVote;
            return false;
        }
        const QString zone = records::valueText(row.value(1));
        unit.exec(QStringLiteral("delete from voteitems where vid = ?"), {vid});
        unit.exec(QStringLiteral("delete from voteadmin where vid = ?"), {vid});
        // A zone left without ballots keeps the list it had.
        if (!rewriteBallotList(unit, zone))
            return false;
        eventlog::write(unit, QStringLiteral("删除选票 "), description(user),
                        QStringLiteral("删除[") + zone + QStringLiteral("]中的选票[") +
                            records::valueText(row.value(2)) + QStringLiteral("]。"),
                        2);
        return true;
    });
    return {outcome, status};
}

// ---- running votes ----

store::Checked<QStringList> startZone(const store::DBHelper &db, const QString &zone, int minutes, const QString &mode,
                                      const QString &vids, const QString &user)
{
    QStringList titles;
    const store::Status status = db.unit([&](store::Unit &unit) {
        // The zone row is written first and then read back, so the ballots follow the list as
        // stored. With minutes 15 and vids "3,5", the zone gets 15 as its 超时, and ballots 3 and 5
        // go to voting with the same mode.
        unit.exec(QStringLiteral("update votexuanqu set 投票状态 = ?, 超时 = ?, 投票方式 = ?, 投票中选票 = ? "
                                 "where 选区 = ?"),
                  {kVoting, qint64(minutes), mode, vids, zone});
        const store::Checked<QVariantList> row = zoneRow(unit, zone);
        if (!row)
            return false;
        const QStringList listed = vidList(zoneText(row.value.value(1)));
        // With no ballots listed the unit succeeds here: the zone update above stands, no ballot
        // changes and no event row is written.
        if (listed.isEmpty())
            return true;
        if (!setBallotStates(unit, listed, kVoting, mode))
            return false;
        const store::Checked<QStringList> read = titlesIn(unit, listed);
        if (!read)
            return false;
        titles = read.value;
        // Counts the titles found, not the vids listed, so a ballot that is gone is left out of
        // the number.
        eventlog::write(unit, QStringLiteral("%1张选票开始投票").arg(titles.size()), description(user),
                        titleLines(zone + QStringLiteral("(") + mode + QStringLiteral(")："), titles), 1);
        return true;
    });
    return {titles, status};
}

// Pauses a zone and its running ballots. The list 投票中选票 is left in place, so that endZone can
// still find these ballots later. mode serves the event text alone and is not stored.
store::Checked<QStringList> pauseZone(const store::DBHelper &db, const QString &zone, const QString &mode,
                                      int remainingMinutes, const QString &user)
{
    QStringList titles;
    const store::Status status = db.unit([&](store::Unit &unit) {
        const store::Checked<QVariantList> row = zoneRow(unit, zone);
        if (!row)
            return false;
        // Statement and values grow side by side: the state, the minutes if given, and the zone
        // last for the where clause. With 12 minutes left the values are paused, 12 and the zone;
        // a negative number leaves 超时 as it is.
        QVariantList update{kPaused};
        QString sql = QStringLiteral("update votexuanqu set 投票状态 = ?");
        if (remainingMinutes >= 0) {
            sql += QStringLiteral(", 超时 = ?");
            update << qint64(remainingMinutes);
        }
        update << zone;
        unit.exec(sql + QStringLiteral(" where 选区 = ?"), update);
        const QStringList listed = vidList(zoneText(row.value.value(1)));
        if (!setBallotStates(unit, listed, kPaused))
            return false;
        const store::Checked<QStringList> read = titlesIn(unit, listed);
        if (!read)
            return false;
        titles = read.value;
        eventlog::write(unit, QStringLiteral("%1张选票暂停投票").arg(titles.size()), description(user),
                        titleLines(zone + QStringLiteral("(") + mode + QStringLiteral(")："), titles), 1);
        return true;
    });
    return {titles, status};
}

// Ends the vote of a zone, either because its time ran out or because a user stopped it. timedOut
// changes just the event row: three ballots read 3张选票结束投票 on time-out and 3张选票停止投票 otherwise. On
// time-out the user is not used, so countDownOneMinute can pass an empty one.
store::Checked<QStringList> endZone(const store::DBHelper &db, const QString &zone, bool timedOut, const QString &user)
{
    QStringList titles;
    const store::Status status = db.unit([&](store::Unit &unit) {
        const store::Checked<QVariantList> row = zoneRow(unit, zone);
        if (!row)
            return false;
        // Has to be read before the last statement of this unit empties the list; the ballot
        // states and the titles both depend on it.
        const QStringList listed = vidList(zoneText(row.value.value(1)));
        if (!setBallotStates(unit, listed, kEnded))
            return false;
        const store::Checked<QStringList> read = titlesIn(unit, listed);
        if (!read)
            return false;
        titles = read.value;
        eventlog::write(unit,
                        QStringLiteral("%1张选票%2投票")
                            .arg(titles.size())
                            .arg(timedOut ? QStringLiteral("结束") : QStringLiteral("停止")),
                        timedOut ? QStringLiteral("计时停止") : description(user),
                        titleLines(zone + QStringLiteral("："), titles), 1);
        // Clears the time and the running ballots, while the mode and the list of all ballots stay
        // for the next start.
        unit.exec(QStringLiteral("update votexuanqu set 投票状态 = ?, 超时 = 0, 投票中选票 = '' where 选区 = ?"),
                  {kEnded, zone});
        return true;
    });
    return {titles, status};
}

// Sets the time of a zone whatever its state and returns the number of zone rows changed. 0 with a
// good status means that there is no such zone, and then no event row is written.
store::Checked<qint64> resetZoneTime(const store::DBHelper &db, const QString &zone, int minutes, const QString &user)
{
    qint64 changed = 0;
    const store::Status status = db.unit([&](store::Unit &unit) {
        const store::Checked<qint64> updated =
            unit.exec(QStringLiteral("update votexuanqu set 超时 = ? where 选区 = ?"), {qint64(minutes), zone});
        if (!updated)
            return false;
        changed = updated.value;
        if (changed > 0)
            eventlog::write(
                unit, QStringLiteral("投票计时重置"), description(user),
                zone + QStringLiteral(" 投票计时重置为：") + QString::number(minutes) + QStringLiteral("分钟。"), 1);
        return true;
    });
    return {changed, status};
}

// Stores the minutes left without an event row, unlike resetZoneTime, and passes on what update2
// returns.
qint64 saveRemaining(const store::DBHelper &db, const QString &zone, qint64 minutes)
{
    return db.update2(QStringLiteral("update votexuanqu set 超时 = ? where 选区 = ?"), {minutes, zone});
}

bool tabsCountDown(const store::DBHelper &db)
{
    return !db.onServer();
}

// Takes one minute off the voting zones, ends those whose time is up and returns the names of the
// zones ended. With 超时 at 5, 2 and 1, the first two go to 4 and 1 and the third ends; the second
// ends at the next call. A vote started with 0 minutes also ends at the next call.
store::Checked<QStringList> countDownOneMinute(const store::DBHelper &db)
{
    store::Checked<QStringList> ended;
    QStringList due;
    // A zone paused or stopped at a desk meanwhile is left as the desk left it.
    ended.status = db.unit([&](store::Unit &unit) {
        // Zones in their last minute end; the others have one minute less.
        const store::Checked<store::Rows> rows = unit.select(
            QStringLiteral(
                "select 选区 from votexuanqu where 投票状态 = ? and cast(超时 as integer) <= 1 order by 选区"),
            {kVoting});
        // These zones must be selected before the update below. After it, a zone with 2 minutes
        // would stand at 1 and be ended a minute early.
        for (qsizetype i = 1; rows && i < rows.value.size(); ++i)
            due << zoneText(rows.value.at(i).value(0));
        // If the select failed, the update is skipped, so no zone loses a minute in a round that
        // could not tell which ones were due.
        return rows.ok() &&
               unit.exec(QStringLiteral("update votexuanqu set 超时 = cast(超时 as integer) - 1 where 投票状态 = ? and "
                                        "cast(超时 as integer) > 1"),
                         {kVoting})
                   .ok();
    });
    // endZone opens a unit of its own for each zone, so this runs once the first unit is over. The
    // loop stops at the first failure, and the zones ended before it stay in the value beside the
    // failed status.
    for (qsizetype i = 0; ended.ok() && i < due.size(); ++i) {
        const store::Checked<QStringList> titles = endZone(db, due.at(i), true, QString());
        ended.status = titles.status;
        if (titles)
            ended.value << due.at(i);
    }
    return ended;
}

// ---- results ----

store::Checked<store::Rows> ballotsWithResults(const store::DBHelper &db)
{
    return db.selectChecked(QStringLiteral("select vid,选区,标题,字段名称,字段类型 from voteadmin "
                                           "where vid in (select vid from votejieguo) order by 选区, 顺序, vid"));
}

// The six fixed columns stand in the order of kResultLead, so the answers begin at index 6, where
// resultKinds expects the ballot's kinds to start.
store::Checked<store::Rows> resultRows(const store::DBHelper &db, qint64 vid, int columns)
{
    columns = std::clamp(columns, 0, store::Schema::kVoteColumns);
    QString sql = QStringLiteral("select jid,vid,iid,uid,投票人,投票时间");
    if (columns > 0)
        sql += QLatin1Char(',') + answerColumns(columns);
    return db.selectChecked(sql + QStringLiteral(" from votejieguo where vid = ? order by iid, jid"), {vid});
}

// The columns are whatever the table has, so go by the names in row 0 rather than by fixed
// positions.
store::Checked<store::Rows> voterRows(const store::DBHelper &db, qint64 vid)
{
    return db.selectChecked(QStringLiteral("select * from voteuser where vid = ? order by id"), {vid});
}

// Deletes the results and the voteuser rows of a ballot; the ballot and its items stay. As in
// deleteZone, the copy of the database file comes before the first delete.
store::Checked<Outcome> deleteResults(const store::DBHelper &db, qint64 vid, store::BackupResult *backup)
{
    Outcome outcome = Outcome::Done;
    store::BackupOnce copy(db.dbfile);
    const store::Status status = db.unit([&](store::Unit &unit) {
        // One statement covers both tables, which is why vid is bound twice. With no rows in
        // either, the function reports Done without making a backup.
        const store::Checked<qint64> rows =
            unit.count(QStringLiteral("select jid from votejieguo where vid = ? union all "
                                      "select id from voteuser where vid = ?"),
                       {vid, vid});
        if (!rows)
            return false;
        if (rows.value == 0)
            return true;
        if (!copy.take()) {
            outcome = Outcome::NotBackedUp;
            return false;
        }
        unit.exec(QStringLiteral("delete from votejieguo where vid = ?"), {vid});
        unit.exec(QStringLiteral("delete from voteuser where vid = ?"), {vid});
        return true;
    });
    if (backup)
        *backup = copy.result();
    return {outcome, status};
}

} // namespace voting

/*
 * Tests the functions that change or delete item rows directly on a database, without a window. A
 * change is described by one StateChange value and applied to a list of ids or to one id; a
 * callback writes the event inside the same unit of work, so change and event are kept or dropped
 * together. A deletion moves the row as JSON into deleted_rows, and the tests turn it back into an
 * item. Row numbers matter throughout: the table is filled afresh, so its ids run from 1 upwards.
 */
#include "HeldLock.h"
#include "ItemFixture.h"
#include "RefusedRows.h"
#include "TestWorkDir.h"

#include "eventlog/EventLog.h"
#include "management/StateChanges.h"
#include "search/QueryBuilder.h"

#include <QtTest>

using management::StateChange;

namespace {

const QString kTime = QStringLiteral("2024-03-05 09:07:01");

// Takes the test's own connection, so it sees the database through the same helper the tested
// functions used.
qint64 count(const store::DBHelper &db, const QString &sql, const QVariantList &params = {})
{
    return db.selecttop2(sql, params).toLongLong();
}

// An item table of n rows: 编号 (identifier) and 密级, every row non-secret.
bool itemsOf(const store::DBHelper &db, int n)
{
    QList<testing::FieldDef> fields(2);
    fields[0].name = QStringLiteral("编号");
    fields[0].role = QStringLiteral("标识");
    fields[1].name = QStringLiteral("密级");
    fields[1].role = QStringLiteral("密级");
    if (!testing::createItemTable(db, fields))
        return false;
    store::Batch rows;
    // Padding to six digits keeps the identifiers equally long: row 7 becomes B000007.
    for (int i = 1; i <= n; ++i)
        rows.append({QStringLiteral("B%1").arg(i, 6, 10, QLatin1Char('0')), QString()});
    return db.insertmany(QStringLiteral("INSERT INTO item (编号, 密级) VALUES (?, ?)"), rows) == n;
}

QList<qint64> idsUpTo(int n)
{
    QList<qint64> ids;
    for (int i = 1; i <= n; ++i)
        ids << i;
    return ids;
}

// Describes making non-secret items secret. The values are positional, so their order must follow
// the members of StateChange. The fourth is the condition a row must still meet when it is
// updated, not just when it was found.
StateChange toSecret()
{
    return StateChange{
        QStringLiteral("item"),
        QStringLiteral("密级"),
        QStringLiteral("秘密"),
        search::globalFilter(search::GlobalFilter::Secrecy, QStringLiteral("非密(空)"), QStringLiteral("密级")),
        QStringLiteral("guanli"),
        kTime};
}

} // namespace

// A test opens its own DBHelper as a local, so it is gone before cleanup() removes the directory.
class TestStateChanges : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_dir->ok());
    }
    void cleanup() { m_dir.reset(); }

    // The list of ids is older than the update, so rows may have changed in between. Such rows
    // must keep their new value and must not be counted.
    void batchInChunksLeavesRowsChangedMeanwhile()
    {
        store::DBHelper db;
        // Two full chunks and a last one of 500 ids, so both a full and a partial chunk are run. n
        // must stay at 15000 or more, because the row with that id is changed below.
        const int n = 2 * management::kIdChunk + 500;
        QVERIFY(itemsOf(db, n));
        // Found as non-secret, then made secret by someone else before the batch runs.
        QCOMPARE(
            db.update2(QStringLiteral("UPDATE item SET 密级 = ? WHERE id IN (7, 15000)"), {QStringLiteral("机密")}), 2);
        QList<qint64> reported;
        int logged = 0;
        const management::ChangeOutcome outcome = management::changeStates(
            db, toSecret(), idsUpTo(n),
            [&](store::Unit &unit, qint64 changed) {
                ++logged;
                eventlog::write(unit, QStringLiteral("批量设置密级"), QStringLiteral("用户(guanli)"),
                                QString::number(changed), 1);
            },
            [&](qint64 done) { reported << done; });
        QCOMPARE(outcome.status, store::Status::Ok);
        QCOMPARE(outcome.changed, qint64(n - 2));
        // The event is written once for the whole batch and not once per chunk.
        QCOMPARE(logged, 1);
        // Progress counts the ids worked through, not the rows changed: it ends at n although two
        // rows were left alone.
        QCOMPARE(reported, (QList<qint64>{management::kIdChunk, 2 * management::kIdChunk, n}));
        QCOMPARE(count(db,
                       QStringLiteral("SELECT count(*) FROM item WHERE 密级 = '秘密' AND 审核人 = 'guanli' AND "
                                      "审核时间 = ?"),
                       {kTime}),
                 n - 2);
        // The two rows changed in between keep their value and have no reviewer stamp either.
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM item WHERE 密级 = '机密' AND 审核人 IS NULL")), 2);
        QCOMPARE(db.selecttop(QStringLiteral("SELECT jsrecord FROM AlarmInfo")).toString(), QString::number(n - 2));
    }

    void failureKeepsNothing_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("a statement fails in the last chunk") << false;
        QTest::newRow("another program holds the database") << true;
    }
    // A failure anywhere in the batch must undo all of it, keep the outcome at 0 changed and leave
    // the logging callback uncalled.
    void failureKeepsNothing()
    {
        QFETCH(bool, busy);
        store::DBHelper db;
        const int n = management::kIdChunk + 100;
        QVERIFY(itemsOf(db, n));
        // Refuses the update of the last id, which is in the second chunk. The first chunk has
        // gone through by then, so finding no secret row afterwards proves that it was rolled
        // back. This writes to the database and so must come before the lock is taken.
        QVERIFY(testing::refuseRows(db, QStringLiteral("item"), QStringLiteral("UPDATE"),
                                    QStringLiteral("NEW.id = %1").arg(n)));
        std::unique_ptr<testing::HeldLock> lock(busy ? new testing::HeldLock : nullptr);
        QVERIFY(!lock || lock->held());
        bool logged = false;
        const management::ChangeOutcome outcome =
            management::changeStates(db, toSecret(), idsUpTo(n), [&](store::Unit &, qint64) { logged = true; });
        // The lock is released before the rows are counted.
        lock.reset();
        QCOMPARE(outcome.status, busy ? store::Status::Busy : store::Status::Error);
        QCOMPARE(outcome.changed, 0);
        QVERIFY(!logged);
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM item WHERE 密级 = '秘密'")), 0);
    }

    // A change to one row also reports the value it replaced, and passes it to the callback for
    // the event.
    void oneRowReadsItsValueBefore()
    {
        store::DBHelper db;
        QVERIFY(itemsOf(db, 3));
        QVERIFY(db.update2(QStringLiteral("UPDATE item SET 密级 = 'NaN' WHERE id = 2"), {}) == 1);
        StateChange change = toSecret();
        // Without this the row would also have to be non-secret; here the id alone decides.
        change.still = {};
        QString loggedBefore;
        management::OneChangeOutcome outcome = management::changeOneState(
            db, change, 2, [&](store::Unit &, const QString &before) { loggedBefore = before + QStringLiteral("|"); });
        QCOMPARE(outcome.status, store::Status::Ok);
        QVERIFY(outcome.found);
        QCOMPARE(outcome.changed, 1);
        QCOMPARE(outcome.before, QString()); // "NaN" reads as empty, as the grids show it
        QCOMPARE(loggedBefore, QStringLiteral("|"));
        // No row has id 99. That is not an error but a result with found false, and with nothing
        // to log no callback is given.
        outcome = management::changeOneState(db, change, 99, {});
        QCOMPARE(outcome.status, store::Status::Ok);
        QVERIFY(!outcome.found);
        QCOMPARE(outcome.changed, 0);
    }

    // The integer is 2 to the power of 53 plus 1, which a double cannot hold: passed through one,
    // it would end in 992. A blob becomes an object with its base64 text, so it cannot be confused
    // with a plain text, and the keys come out sorted whatever the column order.
    void rowJsonKeepsEveryValue()
    {
        QCOMPARE(
            management::rowJson({"i", "r", "t", "n", "b"}, {qint64(9007199254740993), 0.1, QStringLiteral("\"引号\""),
                                                            QVariant(), QByteArray("\x01\x02")}),
            QStringLiteral("{\"b\":{\"blob_base64\":\"AQI=\"},\"i\":9007199254740993,\"n\":null,\"r\":0.1,"
                           "\"t\":\"\\\"引号\\\"\"}"));
    }

    void deletionKeepsARowThatRestores()
    {
        store::DBHelper db;
        QVERIFY(testing::createDemoItems(db));
        // A row with a real number (the file keeps one in an integer column, a server's integer
        // column whole numbers only), quotes and markup in a text, NULLs.
        QVERIFY(db.update2(QStringLiteral("UPDATE item SET 名称 = ?, 数量 = ? WHERE id = 2"),
                           {QStringLiteral("张\"小\"三<b>"), db.onServer() ? QVariant(qint64(12)) : QVariant(12.5)}) ==
                1);
        // Taken after the update, this is what the restored row must equal in every column.
        const store::Rows before = db.select(QStringLiteral("SELECT * FROM item WHERE id = 2"));
        QString loggedIdentifier;
        const management::DeleteOutcome outcome = management::deleteKeepingRow(
            db, QStringLiteral("item"), QStringLiteral("编号"), 2, QStringLiteral("guanli"), kTime,
            [&](store::Unit &unit, const QString &identifier) {
                loggedIdentifier = identifier;
                eventlog::write(unit, QStringLiteral("删除项目"), QStringLiteral("用户(guanli)"), identifier, 2);
            });
        QCOMPARE(outcome.status, store::Status::Ok);
        QVERIFY(outcome.found);
        QCOMPARE(outcome.identifier, QStringLiteral("A002"));
        QCOMPARE(loggedIdentifier, QStringLiteral("A002"));
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM item WHERE id = 2")), 0);
        QCOMPARE(
            count(db, QStringLiteral("SELECT count(*) FROM AlarmInfo WHERE alarmname = '删除项目' AND level = '2'")),
            1);
        const store::Rows kept = db.select(
            QStringLiteral("SELECT table_name, row_id, identifier, deleted_by, deleted_at FROM deleted_rows"));
        // One kept row gives a size of 2 because the first entry of the result is not data; the
        // row itself is at index 1.
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept.at(1), (QVariantList{"item", qint64(2), "A002", "guanli", kTime}));

        // The restore the README describes for each engine: a statement generated from the kept
        // row, then run.
        const QString restore =
            db.selecttop(
                  db.onServer()
                      ? QStringLiteral(
                            "SELECT format('INSERT INTO %I SELECT * FROM jsonb_populate_record(NULL::%I, (SELECT "
                            "jsonb_object_agg(lower(key), value) FROM deleted_rows, jsonb_each(row_json) WHERE id = "
                            "%s))', table_name, table_name, id) FROM deleted_rows WHERE id = 1")
                      : QStringLiteral(
                            "SELECT 'INSERT INTO \"' || table_name || '\" (' || (SELECT group_concat('\"' || key || "
                            "'\"', ', ') FROM json_each(row_json)) || ') SELECT ' || (SELECT group_concat("
                            "'json_extract(row_json, ''$.\"' || key || '\"'')', ', ') FROM json_each(row_json)) || "
                            "' FROM deleted_rows WHERE id = ' || id || ';' FROM deleted_rows WHERE id = 1"))
                .toString();
        QVERIFY2(restore.startsWith(QStringLiteral("INSERT INTO \"item\"")) ||
                     restore.startsWith(QStringLiteral("INSERT INTO item ")),
                 qPrintable(restore));
        QCOMPARE(db.insert(restore, {}), 1);
        // Equality also covers the id, so the item returns under its old number and not as a new
        // row.
        QCOMPARE(db.select(QStringLiteral("SELECT * FROM item WHERE id = 2")), before);

        // A row that is gone already: nothing kept, nothing logged.
        bool logged = false;
        const management::DeleteOutcome gone = management::deleteKeepingRow(
            db, QStringLiteral("item"), QStringLiteral("编号"), 99, QStringLiteral("guanli"), kTime,
            [&](store::Unit &, const QString &) { logged = true; });
        QCOMPARE(gone.status, store::Status::Ok);
        QVERIFY(!gone.found);
        QVERIFY(!logged);
        // The restore copied the kept row without removing it, and the deletion of id 99 added
        // none, so there is still 1.
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM deleted_rows")), 1);
    }

private:
    std::unique_ptr<testing::TestWorkDir> m_dir;
};

// No widgets are used, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestStateChanges)
#include "tst_statechanges.moc"

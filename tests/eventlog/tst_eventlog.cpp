/*
 * Checks that eventlog::write() stores one AlarmInfo row per call and that a write which cannot
 * succeed is dropped without a dialog. The tests work inside a TestWorkDir made anew before each
 * of them and read the table back through DBHelper. The clock source is fixed in init() and reset
 * in cleanup(), so the stored time can be compared exactly.
 */
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "eventlog/EventLog.h"
#include "store/Clock.h"
#include "store/DBHelper.h"

#include <QtTest>

class TestEventLog : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        store::Clock::setSource([] { return QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)); });
    }
    void cleanup()
    {
        store::Clock::setSource({});
        m_work.reset();
    }

    void writesOneUnconfirmedRow()
    {
        store::DBHelper db;
        eventlog::write(db, QStringLiteral("本地登录"), eventlog::userDescription(QStringLiteral("张三")),
                        QStringLiteral("用户已本地登录。"), 3);
        eventlog::write(db, QStringLiteral("web登录"), QStringLiteral("读者(r1)"), QStringLiteral("读者已web登录。"), 3,
                        QStringLiteral("192.168.1.20"));
        const store::Rows rows = db.select(QStringLiteral(
            "select almid, ip, alarmname, description, jsrecord, level, confirmed, alarmtime from AlarmInfo "
            "order by almid"));
        // select() returns a leading row ahead of the data, so two writes give three rows and the
        // first event sits at index 1.
        QCOMPARE(rows.size(), 3);
        // The call without an address stores 127.0.0.1. The level passed as the int 3 is read back
        // as text, while confirmed is read back as the integer 0.
        QCOMPARE(rows.at(1), (QVariantList{qint64(1), QStringLiteral("127.0.0.1"), QStringLiteral("本地登录"),
                                           QStringLiteral("用户(张三)"), QStringLiteral("用户已本地登录。"),
                                           QStringLiteral("3"), qint64(0), QStringLiteral("2026-03-05 07:08:09")}));
        QCOMPARE(rows.at(2).at(1), QVariant(QStringLiteral("192.168.1.20")));
        // Readers sort by almid to find the newest event, so a later write must get a larger one.
        QVERIFY(rows.at(2).at(0).toLongLong() > rows.at(1).at(0).toLongLong());
    }

    void descriptionSuffix()
    {
        QCOMPARE(eventlog::userDescription(QStringLiteral("a"), QStringLiteral("退出")), QStringLiteral("用户(a)退出"));
    }

    void failedWriteIsDropped()
    {
        store::DBHelper db;
        db.update(QStringLiteral("drop table AlarmInfo"));
        QVERIFY(!db.tableExists(QStringLiteral("AlarmInfo")));
        // No table to write into: the call returns normally and nothing is shown.
        auto *dialogs = testing::ScriptedDialogs::install();
        eventlog::write(db, QStringLiteral("本地登录"), QStringLiteral("用户(a)"), QStringLiteral("x"), 3);
        QVERIFY(dialogs->shown.isEmpty());
    }

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
};

QTEST_MAIN(TestEventLog)
#include "tst_eventlog.moc"

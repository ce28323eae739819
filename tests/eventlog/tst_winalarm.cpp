/*
 * Drives the WinAlarm window through its real widgets and compares what it lists, asks and changes
 * with the AlarmInfo table. A test first stores events with addEvents(), picks the user with
 * logInAs(), then creates the window, which loads its list on construction. Questions are answered
 * from the queue in m_dialogs, and the results are read both from the grid and labels and directly
 * from the database. The current user, the clock source and the dialogs are shared state, so
 * init() and cleanup() set them up and reset them around each test.
 */
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "eventlog/WinAlarm.h"
#include "records/User.h"
#include "store/Clock.h"
#include "store/DBHelper.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

#include "Controls.h"

using testing::child;

using eventlog::WinAlarm;

namespace {

// One AlarmInfo row reduced to the columns the tests vary. The level is text, as in the table,
// confirmed is 0 or 1, and time uses the fixed form "2026-01-01 10:00:00", whose text order is
// also its time order.
struct Event {
    QString level;
    int confirmed;
    QString time;
};

// Stores the events in order; their almid values are 1, 2, … in that order.
void addEvents(const QList<Event> &events)
{
    store::Batch batch;
    for (const Event &e : events)
        batch.append({QStringLiteral("127.0.0.1"), QStringLiteral("本地登录"), QStringLiteral("用户(a)"),
                      QStringLiteral("用户已本地登录。"), e.level, qint64(e.confirmed), e.time});
    // The expected ids in the tests rest on every event being stored. A failed comparison marks
    // the test as failed but returns from this helper only, not from the test that called it.
    QCOMPARE(store::DBHelper().insertmany(
                 QStringLiteral("insert into AlarmInfo (ip,alarmname,description,jsrecord,level,confirmed,alarmtime) "
                                "values (?,?,?,?,?,?,?)"),
                 batch),
             qint64(events.size()));
}

// Changes the process-wide current user. The user is cleared first, so an empty level leaves
// nobody logged in, and "2" gives a user named "u2" with level 2.
void logInAs(const QString &level)
{
    records::User &user = records::User::current();
    user.clear();
    if (level.isEmpty())
        return;
    user.用户名 = QStringLiteral("u") + level;
    user.权限 = level;
}

QTableView *grid(QWidget &w)
{
    return child<QTableView>(w, "dataGrid1");
}

// almid column of the listed rows, top to bottom.
QList<qint64> listedIds(QWidget &w)
{
    // The ids are parsed from the displayed text, so an edited id cell would change this result.
    // Tests that edit cells check confirmedIds() instead.
    QList<qint64> ids;
    const QAbstractItemModel *model = grid(w)->model();
    for (int r = 0; r < model->rowCount(); ++r)
        ids.append(model->index(r, 0).data().toString().toLongLong());
    return ids;
}

QString text(QWidget &w, const char *label)
{
    return child<QLabel>(w, label)->text();
}

// Reads the database rather than the window, so it shows what was really stored even when the grid
// is filtered or edited.
QList<qint64> confirmedIds()
{
    QList<qint64> ids;
    const store::Rows rows = store::DBHelper().select(QStringLiteral("select almid from AlarmInfo where confirmed = 1 "
                                                                     "order by almid"));
    // Index 0 is the leading row that select() adds, so the data starts at 1.
    for (int i = 1; i < rows.size(); ++i)
        ids.append(rows.at(i).at(0).toLongLong());
    return ids;
}

qint64 eventCount()
{
    return store::DBHelper().selecttop(QStringLiteral("select count(*) from AlarmInfo")).toLongLong();
}

// Clicks at real viewport coordinates, which need a laid-out view: show the window and wait until
// it is exposed before calling this. The row is a position in the grid, not an almid; with events
// 1 to 3 listed newest first, row 1 is event 2.
void clickRowButton(WinAlarm &w, int row)
{
    QTableView *view = grid(w);
    const QRect rect = view->visualRect(view->model()->index(row, WinAlarm::kButtonColumn));
    QVERIFY(rect.isValid());
    // The button sits at the left end of the stretched cell.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 10, rect.center().y()));
}

} // namespace

class TestWinAlarm : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        // The tests count the entries in shown from zero, so the script is installed again before
        // each one.
        m_dialogs = testing::ScriptedDialogs::install();
    }
    void cleanup()
    {
        // deleteByAge() replaces the clock source and logInAs() changes the shared user. cleanup()
        // also runs after a failed test, so neither change reaches the next one.
        store::Clock::setSource({});
        records::User::current().clear();
        m_work.reset();
    }

    void formControls()
    {
        WinAlarm w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Tessera_事件记录"));
        auto *days = child<QSpinBox>(w, "numericUpDown1");
        QCOMPARE((QList<int>{days->minimum(), days->maximum(), days->singleStep(), days->value()}),
                 (QList<int>{3, 1000, 10, 10}));
        auto *most = child<QSpinBox>(w, "numericUpDown2");
        QCOMPARE((QList<int>{most->minimum(), most->maximum(), most->singleStep(), most->value()}),
                 (QList<int>{10, 10000, 100, 100}));
        auto items = [](QComboBox *box) {
            QStringList list;
            for (int i = 0; i < box->count(); ++i)
                list.append(box->itemText(i));
            return list;
        };
        // The position doubles as the filter value: index 0 lists every level and index n lists
        // level n. filters() relies on this when it passes a level as an index.
        QCOMPARE(items(child<QComboBox>(w, "cmbAlarm")), (QStringList{"全部", "1", "2", "3"}));
        QCOMPARE(items(child<QComboBox>(w, "cmbConfirm")), (QStringList{"未确认", "已确认"}));
        QCOMPARE(child<QComboBox>(w, "cmbAlarm")->currentIndex(), 0);
        QCOMPARE(child<QComboBox>(w, "cmbConfirm")->currentIndex(), 0);
        QStringList headings;
        for (int c = 0; c < grid(w)->model()->columnCount(); ++c)
            headings.append(grid(w)->model()->headerData(c, Qt::Horizontal).toString());
        // Nine columns: eight hold the event's fields and the last, WinAlarm::kButtonColumn, holds
        // the row button. That is why two headings have the same text.
        QCOMPARE(headings,
                 (QStringList{"id", "地址", "事件名称", "事件信息", "检索记录", "级别", "确认", "事件时间", "确认"}));
        QCOMPARE(child<QPushButton>(w, "btnDel")->text(), QStringLiteral(" 删除 "));
        QCOMPARE(child<QPushButton>(w, "btnFresh")->text(), QStringLiteral(" 刷新 "));
        QCOMPARE(child<QPushButton>(w, "btnConfirm")->text(), QStringLiteral(" 全部确认 "));
    }

    void filters_data()
    {
        // Both numbers are combo box positions. For confirm, 0 lists open events and 1 lists
        // confirmed ones.
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("confirm");
        QTest::addColumn<QList<qint64>>("expected");
        // Events: 1 (L1, open), 2 (L2, open), 3 (L3, open), 4 (L1, confirmed), 5 (L2, confirmed),
        // 6 (L3, confirmed), 7 (L3, open).
        QTest::newRow("all open") << 0 << 0 << QList<qint64>{7, 3, 2, 1};
        QTest::newRow("all confirmed") << 0 << 1 << QList<qint64>{6, 5, 4};
        QTest::newRow("level 2 open") << 2 << 0 << QList<qint64>{2};
        QTest::newRow("level 3 confirmed") << 3 << 1 << QList<qint64>{6};
        QTest::newRow("level 3 open") << 3 << 0 << QList<qint64>{7, 3};
        QTest::newRow("level 1 confirmed") << 1 << 1 << QList<qint64>{4};
    }
    void filters()
    {
        QFETCH(int, level);
        QFETCH(int, confirm);
        QFETCH(QList<qint64>, expected);
        const QString t = QStringLiteral("2026-01-01 10:00:00");
        // All seven events carry the same time, so the newest-first order expected here has to
        // come from almid.
        addEvents({{"1", 0, t}, {"2", 0, t}, {"3", 0, t}, {"1", 1, t}, {"2", 1, t}, {"3", 1, t}, {"3", 0, t}});
        WinAlarm w;
        // Changing a combo box lists the events again at once, without a click on btnFresh. The
        // spin box for the limit behaves differently, as newestHundredOfHundredFifty() shows.
        child<QComboBox>(w, "cmbAlarm")->setCurrentIndex(level);
        child<QComboBox>(w, "cmbConfirm")->setCurrentIndex(confirm);
        QCOMPARE(listedIds(w), expected);
        // One label counts the listed rows and the other counts the whole table. For "level 2
        // open" they read 1 and 7.
        QCOMPARE(text(w, "tbChaxunNum"), QString::number(expected.size()));
        QCOMPARE(text(w, "tbTotal"), QStringLiteral("7"));
    }

    void newestHundredOfHundredFifty()
    {
        QList<Event> events;
        for (int i = 0; i < 150; ++i)
            events.append({QStringLiteral("3"), 0, QStringLiteral("2026-01-01 10:00:00")});
        // These five get ids 151 to 155 and are the newest, but they are confirmed. They must
        // neither appear in the default open list nor use up places in its limit of 100.
        for (int i = 0; i < 5; ++i)
            events.append({QStringLiteral("3"), 1, QStringLiteral("2026-01-01 11:00:00")});
        addEvents(events);
        WinAlarm w;
        const QList<qint64> ids = listedIds(w);
        QCOMPARE(ids.size(), 100);
        // The open events are 1 to 150, so the newest hundred run from 150 down to 51.
        QCOMPARE(ids.first(), 150);
        QCOMPARE(ids.last(), 51);
        QCOMPARE(text(w, "tbChaxunNum"), QStringLiteral("100"));
        QCOMPARE(text(w, "tbTotal"), QStringLiteral("155"));

        // A larger limit takes effect on the next refresh.
        child<QSpinBox>(w, "numericUpDown2")->setValue(1000);
        QCOMPARE(text(w, "tbChaxunNum"), QStringLiteral("100"));
        child<QPushButton>(w, "btnFresh")->click();
        // The limit of 1000 now exceeds the 150 open events, so they are all listed; the five
        // confirmed ones stay filtered out.
        QCOMPARE(text(w, "tbChaxunNum"), QStringLiteral("150"));
    }

    void rowsAndColours()
    {
        addEvents({{"1", 0, "2026-01-01 10:00:00"}, {"2", 0, "2026-01-01 10:00:01"}, {"3", 0, "2026-01-01 10:00:02"}});
        // Event 3 gets a NULL field, which the grid has to show as an empty cell. It is listed in
        // row 0 below.
        store::DBHelper().update(QStringLiteral("update AlarmInfo set jsrecord = NULL where almid = 3"));
        WinAlarm w;
        const QAbstractItemModel *model = grid(w)->model();
        QCOMPARE(model->rowCount(), 3);
        // Newest first: level 3, 2, 1.
        QStringList row0;
        for (int c = 0; c < WinAlarm::kButtonColumn; ++c)
            row0.append(model->index(0, c).data().toString());
        QCOMPARE(row0, (QStringList{"3", "127.0.0.1", "本地登录", "用户(a)", "", "3", "0", "2026-01-01 10:00:02"}));
        QCOMPARE(model->index(0, WinAlarm::kButtonColumn).data().toString(), QStringLiteral("确认"));
        for (int c = 0; c < WinAlarm::kButtonColumn; ++c) {
            // Colour follows the level: row 2 is event 1 with level 1 in red, and row 1 is event 2
            // with level 2 in blue. Level 3 supplies no foreground at all, so the view falls back
            // to its normal text colour.
            QCOMPARE(model->index(2, c).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
            QCOMPARE(model->index(1, c).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 255));
            QVERIFY(!model->index(0, c).data(Qt::ForegroundRole).isValid());
        }
        QCOMPARE(grid(w)->verticalHeader()->sectionSize(0), 20);
        QCOMPARE(grid(w)->columnWidth(0), 40);
    }

    void confirmOneByRowButton()
    {
        addEvents({{"3", 0, "2026-01-01 10:00:00"}, {"2", 0, "2026-01-01 10:00:01"}, {"1", 0, "2026-01-01 10:00:02"}});
        logInAs(QStringLiteral("2"));
        WinAlarm w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // No: nothing changes.
        clickRowButton(w, 1);
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("question"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("提示"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("确认此事件信息吗?"));
        QVERIFY(confirmedIds().isEmpty());

        // Yes on the middle row confirms event 2 only, and the open list no longer shows it.
        m_dialogs->answers.enqueue(true);
        clickRowButton(w, 1);
        QCOMPARE(confirmedIds(), QList<qint64>{2});
        // Confirming lists the events again. Event 2 no longer matches the open filter, so rows 0
        // and 1 are now events 3 and 1.
        QCOMPARE(listedIds(w), (QList<qint64>{3, 1}));
        QCOMPARE(text(w, "tbChaxunNum"), QStringLiteral("2"));
    }

    // Cells may be edited in place; the row's button still confirms the row's own event.
    void confirmAfterIdCellEdit_data()
    {
        QTest::addColumn<QString>("edited");
        QTest::newRow("another row's id") << QStringLiteral("3");
        QTest::newRow("not a number") << QStringLiteral("abc");
        QTest::newRow("emptied") << QString();
    }
    void confirmAfterIdCellEdit()
    {
        QFETCH(QString, edited);
        addEvents({{"3", 0, "2026-01-01 10:00:00"}, {"2", 0, "2026-01-01 10:00:01"}, {"1", 0, "2026-01-01 10:00:02"}});
        logInAs(QStringLiteral("2"));
        WinAlarm w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QAbstractItemModel *model = grid(w)->model();
        // Row 1 is event 2. After this edit its id cell names event 3, no number or nothing, so
        // the button has to find its event by something other than the cell's current text.
        QVERIFY(model->setData(model->index(1, 0), edited, Qt::EditRole));
        QCOMPARE(model->index(1, 0).data().toString(), edited);

        m_dialogs->answers.enqueue(true);
        clickRowButton(w, 1);
        QCOMPARE(m_dialogs->last().text, QStringLiteral("确认此事件信息吗?"));
        // With "3" in the cell, confirming by the displayed id would give event 3 here instead of
        // 2.
        QCOMPARE(confirmedIds(), QList<qint64>{2});
    }

    void confirmAll_data()
    {
        QTest::addColumn<QString>("level");
        QTest::newRow("system setter") << QStringLiteral("1");
        QTest::newRow("item administrator") << QStringLiteral("2");
    }
    void confirmAll()
    {
        QFETCH(QString, level);
        // Event 3 is confirmed from the start, which makes it the one id present both before and
        // after the refused question.
        addEvents({{"3", 0, "2026-01-01 10:00:00"}, {"2", 0, "2026-01-01 10:00:01"}, {"1", 1, "2026-01-01 10:00:02"}});
        logInAs(level);
        WinAlarm w;
        child<QPushButton>(w, "btnConfirm")->click();
        QCOMPARE(m_dialogs->last().text, QStringLiteral("确定确认全部事件信息吗?"));
        // The first click has no queued answer and so counts as No, leaving the stored state as it
        // was.
        QCOMPARE(confirmedIds(), QList<qint64>{3});

        m_dialogs->answers.enqueue(true);
        child<QPushButton>(w, "btnConfirm")->click();
        QCOMPARE(confirmedIds(), (QList<qint64>{1, 2, 3}));
        QVERIFY(listedIds(w).isEmpty());
        QCOMPARE(text(w, "tbTotal"), QStringLiteral("3"));
        // The two entries are the two questions: a successful confirmation shows no further
        // message.
        QCOMPARE(m_dialogs->shown.size(), 2);
    }

    void refusedBelowLevelTwo_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("refusal");
        const QString confirm = QStringLiteral("只有系统设置员或项目管理员才可确认！");
        const QString remove = QStringLiteral("只有系统设置员或项目管理员才可删除！");
        // Three users times three actions give nine rows. The empty level stands for nobody being
        // logged in, and the prefix in who keeps the row names distinct.
        for (const QString &level : {QString(), QStringLiteral("3"), QStringLiteral("4")}) {
            const QByteArray who = level.isEmpty() ? QByteArray("nobody") : ("level " + level.toLatin1());
            QTest::newRow(who + " confirm one") << level << "one" << confirm;
            QTest::newRow(who + " confirm all") << level << "all" << confirm;
            QTest::newRow(who + " delete") << level << "delete" << remove;
        }
    }
    void refusedBelowLevelTwo()
    {
        QFETCH(QString, level);
        QFETCH(QString, action);
        QFETCH(QString, refusal);
        // The times lie years back, so the delete case would find events to remove if the level
        // check let it through.
        addEvents({{"3", 0, "2020-01-01 10:00:00"}, {"1", 0, "2020-01-01 10:00:01"}});
        logInAs(level);
        WinAlarm w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Yes is queued in advance, so an action that did reach its question would go ahead and
        // change the table. The single critical dialog and the unchanged counts below show that
        // the refusal comes before any question.
        m_dialogs->answers.append({true, true});
        if (action == QLatin1String("one"))
            clickRowButton(w, 0);
        else if (action == QLatin1String("all"))
            child<QPushButton>(w, "btnConfirm")->click();
        else
            child<QPushButton>(w, "btnDel")->click();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("错误"));
        QCOMPARE(m_dialogs->last().text, refusal);
        QVERIFY(confirmedIds().isEmpty());
        QCOMPARE(eventCount(), 2);
        // Listing stays open to everyone.
        QCOMPARE(listedIds(w), (QList<qint64>{2, 1}));
    }

    void deleteByAge_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("message");
        // Must hold the same times in the same order as the list in deleteByAge(), because the
        // rows state what is kept as a tail of it.
        const QStringList all = {"2026-03-01 12:00:00", "2026-03-07 09:29:59", "2026-03-10 09:29:00",
                                 "2026-03-10 09:29:59", "2026-03-10 09:30:00", "2026-03-10 09:31:00",
                                 "2026-03-19 08:00:00"};
        // With the clock at 2026-03-20 09:30:00, ten days back is 2026-03-10 09:30:00. Events
        // before that moment go, so 09:29:59 is the fourth and last one deleted, and the event at
        // exactly 09:30:00 stays.
        QTest::newRow("10 days, minute boundary")
            << 10 << true << all.mid(4) << QStringLiteral("已删除 4 条事件信息。 ");
        // The limit is 2026-03-07 09:30:00, one second after the second event, so two are deleted
        // and the tail from index 2 is kept.
        QTest::newRow("13 days") << 13 << true << all.mid(2) << QStringLiteral("已删除 2 条事件信息。 ");
        QTest::newRow("1000 days, nothing that old") << 1000 << true << all << QStringLiteral("已删除 0 条事件信息。 ");
        // The empty message tells deleteByAge() to expect the question and nothing after it.
        QTest::newRow("answered No") << 10 << false << all << QString();
    }
    void deleteByAge()
    {
        QFETCH(int, days);
        QFETCH(bool, answer);
        QFETCH(QStringList, kept);
        QFETCH(QString, message);
        // The limit is computed from store::Clock, so fixing it keeps the boundary rows exact to
        // the second.
        store::Clock::setSource([] { return QDateTime(QDate(2026, 3, 20), QTime(9, 30, 0)); });
        QList<Event> events;
        for (const char *time :
             {"2026-03-01 12:00:00", "2026-03-07 09:29:59", "2026-03-10 09:29:00", "2026-03-10 09:29:59",
              "2026-03-10 09:30:00", "2026-03-10 09:31:00", "2026-03-19 08:00:00"})
            events.append({QStringLiteral("3"), 0, QString::fromLatin1(time)});
        addEvents(events);
        logInAs(QStringLiteral("2"));
        WinAlarm w;
        child<QSpinBox>(w, "numericUpDown1")->setValue(days);
        m_dialogs->answers.enqueue(answer);
        child<QPushButton>(w, "btnDel")->click();

        // The question is the first dialog in both cases; after Yes a second one reports the
        // number of deleted events.
        QCOMPARE(m_dialogs->shown.first().text,
                 QStringLiteral("确定要删除 ") + QString::number(days) + QStringLiteral("天前的事件记录吗？"));
        QStringList left;
        const store::Rows rows =
            store::DBHelper().select(QStringLiteral("select alarmtime from AlarmInfo order by alarmtime"));
        for (int i = 1; i < rows.size(); ++i)
            left.append(rows.at(i).at(0).toString());
        QCOMPARE(left, kept);
        // After No, a second dialog would mean that the deletion had run or reported something.
        if (message.isEmpty()) {
            QCOMPARE(m_dialogs->shown.size(), 1);
        } else {
            QCOMPARE(m_dialogs->shown.size(), 2);
            QCOMPARE(m_dialogs->last().kind, QStringLiteral("information"));
            QCOMPARE(m_dialogs->last().title, QStringLiteral("提示"));
            QCOMPARE(m_dialogs->last().text, message);
        }
        // The listing follows the table.
        QCOMPARE(text(w, "tbTotal"), QString::number(kept.size()));
        QCOMPARE(listedIds(w).size(), kept.size());
    }

    void brokenTable()
    {
        addEvents({{"3", 0, "2020-01-01 10:00:00"}});
        // Dropped before the window is created, so loading the list already fails. The window must
        // still open, with an empty grid and both counts at 0.
        store::DBHelper().update(QStringLiteral("drop table AlarmInfo"));
        logInAs(QStringLiteral("2"));
        WinAlarm w;
        QCOMPARE(grid(w)->model()->rowCount(), 0);
        QCOMPARE(text(w, "tbChaxunNum"), QStringLiteral("0"));
        QCOMPARE(text(w, "tbTotal"), QStringLiteral("0"));

        // One Yes for each of the two actions below. Level 2 passes the permission check, so both
        // get as far as the failing statement.
        m_dialogs->answers.append({true, true});
        child<QPushButton>(w, "btnConfirm")->click();
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        // Only the beginning of the message is compared, so any detail that follows it may vary.
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("全部事件信息确认失败！")));
        child<QPushButton>(w, "btnDel")->click();
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("删除事件信息失败！")));
    }

    void confirmOneOfVanishedEvent()
    {
        addEvents({{"3", 0, "2020-01-01 10:00:00"}});
        logInAs(QStringLiteral("1"));
        WinAlarm w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Another window purges the row while this one still lists it.
        store::DBHelper().delete_(QStringLiteral("delete from AlarmInfo"));
        m_dialogs->answers.enqueue(true);
        clickRowButton(w, 0);
        // The statement itself is valid but matches no row. The window must report that as a
        // failure rather than as a confirmed event.
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("事件信息确认失败！")));
        QCOMPARE(eventCount(), 0);
    }

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    testing::ScriptedDialogs *m_dialogs = nullptr;
};

QTEST_MAIN(TestWinAlarm)
#include "tst_winalarm.moc"

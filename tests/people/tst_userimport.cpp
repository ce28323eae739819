/*
 * Drives the user import dialog through its own buttons. A test writes a workbook into the work
 * folder, queues its path and the answers in the scripted dialogs, clicks btBrowserMoban and then
 * btAdd, and checks the last message, the users table and sometimes the events. Paths and answers
 * must be queued before the click that uses them. init() fixes the clock, the current user, the
 * starting users and the cover fields, and cleanup() resets the clock and the dialogs, which are
 * set through static calls and would otherwise outlast the test.
 */
#include "HeldLock.h"
#include "PeopleFixture.h"
#include "RefusedRows.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "formats/workbook/Workbook.h"
#include "people/LoginTab.h"
#include "people/UserImport.h"
#include "people/WinAddUpdtUsers.h"
#include "records/User.h"
#include "store/Clock.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "Controls.h"

using namespace peopletest;
using testing::child;

namespace {
// The fixed time of init() as stored text; the two must be changed together.
const QString kTime = QStringLiteral("2025-03-04 05:06:07");
// Rows written under these headings need ten cells in this order, for example 用户名 at index 2 and
// 权限 at index 8.
const QStringList kHeadings = {"序号", "编号", "用户名", "密码", "初始密码",
                               "姓名", "电话", "部门",   "权限", "查阅次数"};
} // namespace

class TestUserImport : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Set by init() and uninstalled by cleanup() through install(nullptr), so it must not be used
    // outside a running test.
    testing::ScriptedDialogs *m_dialogs = nullptr;
    qint64 m_setter = 0;
    // The id of the reader u1 from init(), for checks that must hit that row even when the name
    // occurs twice.
    qint64 m_reader = 0;
    int m_files = 0;

    QString workbook(const QList<QStringList> &rows)
    {
        // The counter goes up with every workbook, so a second one in the same test does not
        // overwrite the first. A failed write returns an empty path, which shows up later as an
        // unexpected dialog message.
        const QString path = m_work->file(QStringLiteral("用户%1.xlsx").arg(++m_files));
        return formats::writeXlsx(path, rows) ? path : QString();
    }
    void setCoverFields(const QString &list)
    {
        // Exactly one xinxi row must change. On failure QCOMPARE returns from this helper alone,
        // so the calling test is marked as failed but runs on. Call this before constructing a
        // dialog, which has its boxes from the start.
        QCOMPARE(store::DBHelper().update2(QStringLiteral("update xinxi set 用户覆盖字段 = ?"), {list}), 1);
    }
    static QList<QCheckBox *> coverBoxes(QDialog &dialog)
    {
        // The search stays inside the panel, so cbAll and cbOnlyAdd are not among the boxes.
        return child<QWidget>(dialog, "PnlCBJibenLabels")->findChildren<QCheckBox *>();
    }
    // Browses the workbook and imports it, answering Yes; the dialog's result.
    int runImport(const QString &path, bool addOnly = false, const QStringList &unchecked = {})
    {
        people::WinAddUpdtUsers dialog;
        for (QCheckBox *box : coverBoxes(dialog))
            box->setChecked(!unchecked.contains(box->text()));
        child<QCheckBox>(dialog, "cbOnlyAdd")->setChecked(addOnly);
        m_dialogs->paths.enqueue(path);
        child<QPushButton>(dialog, "btBrowserMoban")->click();
        m_dialogs->answers.enqueue(true);
        // Adding without updating needs a second confirmation, so a second answer is queued.
        if (addOnly)
            m_dialogs->answers.enqueue(true);
        child<QPushButton>(dialog, "btAdd")->click();
        // exec() is not called here: the result starts as Rejected, which is 0, and becomes
        // Accepted once the import succeeds.
        return dialog.result();
    }
    QVariantMap person(const QString &name)
    {
        // Row 0 holds the headings and row 1 the first match, so with duplicate names the lowest
        // id wins. An unknown name gives an empty map; check for it with isEmpty(), because
        // value() is null both for a missing key and for a stored NULL.
        const store::Rows rows =
            store::DBHelper().select2(QStringLiteral("select * from users where 用户名 = ? order by id"), {name});
        QVariantMap values;
        for (int c = 0; rows.size() > 1 && c < rows.first().size(); ++c)
            values.insert(rows.first().at(c).toString(), rows.at(1).at(c));
        return values;
    }

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
        store::Clock::setSource([] { return QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7)); });
        // The login at the end of one test replaces the current user, so the user is set anew
        // before each test.
        records::User::current().用户名 = QStringLiteral("guanli");
        records::User::current().权限 = QStringLiteral("2");
        m_setter = addUser(QStringLiteral("admin"), 1);
        addUser(QStringLiteral("guanli"), 2);
        // The starting values tell an update from an untouched field: a 查阅次数 of 3, for instance,
        // shows whether the sheet's 9 was written.
        m_reader = addUser(QStringLiteral("u1"), 4, QStringLiteral("旧名"), "1",
                           {{"电话", "111"}, {"部门", "旧部门"}, {"查阅次数", qint64(3)}, {"添加人", "最初"}});
        setCoverFields(QStringLiteral("姓名,电话,密码,查阅次数"));
    }
    void cleanup()
    {
        store::Clock::setSource({});
        desktop::Dialogs::install(nullptr);
        m_work.reset();
    }

    void dialogOpens()
    {
        people::WinAddUpdtUsers dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Tessera_ 从xls添加或修改用户"));
        QStringList boxes;
        for (QCheckBox *box : coverBoxes(dialog)) {
            QVERIFY(box->isChecked());
            boxes << box->text();
        }
        QCOMPARE(boxes, (QStringList{"姓名", "电话", "密码", "查阅次数"}));
        child<QCheckBox>(dialog, "cbAll")->setChecked(false);
        for (QCheckBox *box : coverBoxes(dialog))
            QVERIFY(!box->isChecked());
        m_dialogs->paths.enqueue(QStringLiteral("never.xlsx"));
        child<QPushButton>(dialog, "btBrowserMoban")->click();
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择覆盖的字段！"));
        QCOMPARE(m_dialogs->paths.size(), 1); // no file was asked for
        // With cbOnlyAdd on, unchecked cover fields do not stop btAdd, so it gets as far as the
        // row count, which is 0.
        child<QCheckBox>(dialog, "cbOnlyAdd")->setChecked(true);
        child<QPushButton>(dialog, "btAdd")->click();
        QCOMPARE(m_dialogs->last().text, QStringLiteral("您选择的文件中用户或读者信息数量为0。"));
    }

    void browseRefusals_data()
    {
        QTest::addColumn<QList<QStringList>>("sheet");
        QTest::addColumn<QString>("message");
        QTest::newRow("headings only") << QList<QStringList>{kHeadings}
                                       << "您选择的用户或读者.xlsx文件没有用户或读者内容。";
        QTest::newRow("no 用户名") << QList<QStringList>{{"序号", "姓名"}, {"1", "张三"}}
                                   << "您选择的文件中不存在字段[用户名]，不能添加或更新用户或读者。";
        // The texts None and NaN count as blank names, just like spaces, so three data rows give
        // no user.
        QTest::newRow("every name blank")
            << QList<QStringList>{{"序号", "用户名"}, {"1", "  "}, {"2", "None"}, {"3", "NaN"}}
            << "您选择的文件中用户或读者信息数量为0。";
    }
    void browseRefusals()
    {
        QFETCH(QList<QStringList>, sheet);
        QFETCH(QString, message);
        people::WinAddUpdtUsers dialog;
        m_dialogs->paths.enqueue(workbook(sheet));
        child<QPushButton>(dialog, "btBrowserMoban")->click();
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QCOMPARE(m_dialogs->last().text, message);
        QCOMPARE(child<QLabel>(dialog, "lbNumUsers")->text(), QStringLiteral("0"));
        // A refused file leaves no rows in the dialog, so btAdd ends at the zero count as well.
        m_dialogs->answers.enqueue(true);
        child<QPushButton>(dialog, "btAdd")->click();
        QCOMPARE(m_dialogs->last().text, QStringLiteral("您选择的文件中用户或读者信息数量为0。"));
    }

    void unreadableFile()
    {
        const QString path = m_work->file(QStringLiteral("坏.xlsx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes start with the ZIP signature that an xlsx file has, so a look at the first
        // bytes is not enough to refuse the file. The space after \x04 ends the hex escape; a hex
        // digit there would become part of it.
        file.write("PK\x03\x04 not really a workbook");
        file.close();
        people::WinAddUpdtUsers dialog;
        m_dialogs->paths.enqueue(path);
        child<QPushButton>(dialog, "btBrowserMoban")->click();
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("无法读取您选择的表格文件：")));
    }

    void previewHidesPasswords()
    {
        people::WinAddUpdtUsers dialog;
        // Three rows go in and the second has a blank name, so two remain in the count and in the
        // grid.
        m_dialogs->paths.enqueue(workbook({kHeadings,
                                           {"1", "B1", "new1", "pw", "init", "甲", "", "", "4", ""},
                                           {"2", "B2", " ", "pw", "init", "乙", "", "", "4", ""},
                                           {"3", "B3", "new2", "", "", "丙", "", "", "4", ""}}));
        child<QPushButton>(dialog, "btBrowserMoban")->click();
        QCOMPARE(m_dialogs->last().text,
                 QStringLiteral(
                     "从xlsx中共读取(2)个有效(用户名不为空)的用户或读者信息。可点击按钮，开始添加或更改用户或读者。"));
        QCOMPARE(child<QLabel>(dialog, "lbNumUsers")->text(), QStringLiteral("2"));
        auto *grid = child<QTableView>(dialog, "dataGrid5");
        QCOMPARE(testing::gridColumn(*grid, "用户名"), (QStringList{"new1", "new2"}));
        // new2 has empty password cells and shows *** too, so the preview does not tell who lacks
        // a password.
        QCOMPARE(testing::gridColumn(*grid, "密码"), (QStringList{"***", "***"}));
        QCOMPARE(testing::gridColumn(*grid, "初始密码"), (QStringList{"***", "***"}));
        QCOMPARE(testing::gridColumn(*grid, "姓名"), (QStringList{"甲", "丙"}));
    }

    void updatesCoverFieldsAndAddsTheRest()
    {
        // Names are trimmed before the lookup: " u1 " finds the existing reader and is updated,
        // while assist9 is unknown and is added.
        const QString path =
            workbook({kHeadings,
                      {"7", "B7", " u1 ", "新密码", "", "新名", "222", "新部门", "4", "9"},
                      {"8", "B8", " assist9 ", "123456", "123456", "助理", "333", "办公室", "3", "0"}});
        // 查阅次数 unchecked: the update leaves it.
        QCOMPARE(runImport(path, false, {"查阅次数"}), int(QDialog::Accepted));
        const QString sentence = QStringLiteral("共计成功更新1个、添加1个用户或读者。");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("添加或更新用户或读者"));
        QCOMPARE(m_dialogs->last().text, sentence);

        const QVariantMap updated = person(QStringLiteral("u1"));
        QCOMPARE(updated.value("姓名").toString(), QStringLiteral("新名"));
        QCOMPARE(updated.value("电话").toString(), QStringLiteral("222"));
        QCOMPARE(updated.value("密码").toString(), records::passwordDigest(QStringLiteral("新密码")));
        QCOMPARE(updated.value("部门").toString(), QStringLiteral("旧部门")); // not a cover field
        QCOMPARE(updated.value("查阅次数").toLongLong(), 3);                  // unchecked
        QCOMPARE(updated.value("初始密码").toString(), records::passwordDigest(QStringLiteral("init-u1")));
        QCOMPARE(updated.value("修改人").toString(), QStringLiteral("guanli"));
        QCOMPARE(updated.value("修改时间").toString(), kTime);
        QCOMPARE(updated.value("添加人").toString(), QStringLiteral("最初"));

        // A whole number is digested from its integer text; the name is stored trimmed.
        const QVariantMap added = person(QStringLiteral("assist9"));
        QCOMPARE(added.value("密码").toString(), records::passwordDigest(QStringLiteral("123456")));
        QCOMPARE(added.value("初始密码").toString(), records::passwordDigest(QStringLiteral("123456")));
        QCOMPARE(added.value("权限").toLongLong(), 3);
        QCOMPARE(added.value("查阅次数").toLongLong(), 0);
        QCOMPARE(added.value("部门").toString(), QStringLiteral("办公室"));
        QCOMPARE(added.value("添加人").toString(), QStringLiteral("guanli"));
        QCOMPARE(added.value("添加时间").toString(), kTime);
        QVERIFY(added.value("修改人").isNull());

        // One event covers the whole import and carries the number of users written: 1 updated + 1
        // added = 2.
        QCOMPARE(events(), (QList<QStringList>{{"添加或更新用户", sentence, "2", "用户(guanli)从xlsx"}}));

        // The imported assistant logs in at the desk with the sheet's password.
        QVERIFY(added.value("有效").isNull());
        // The import leaves 有效 null, so the test sets it to 1 before logging in.
        store::DBHelper().update2(QStringLiteral("update users set 有效 = '1' where 用户名 = 'assist9'"), {});
        people::LoginTab login;
        child<QLineEdit>(login, "tbCUsername")->setText(QStringLiteral("assist9"));
        child<QLineEdit>(login, "tbCPassword")->setText(QStringLiteral("123456"));
        QVERIFY(login.CDenglu(false, QString()));
        QCOMPARE(records::User::current().权限, QStringLiteral("3"));
    }

    void addOnlyAddsExistingNamesAgain()
    {
        const QString path = workbook({{"用户名", "姓名", "权限"}, {"u1", "第二个u1", "4"}});
        QCOMPARE(runImport(path, true), int(QDialog::Accepted));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("共计成功更新0个、添加1个用户或读者。"));
        QCOMPARE(count("select count(*) from users where 用户名 = 'u1'"), 2);
        QCOMPARE(column(m_reader, "姓名").toString(), QStringLiteral("旧名"));
    }

    void coverFieldUserNameRefused()
    {
        setCoverFields(QStringLiteral("用户名,姓名"));
        people::WinAddUpdtUsers dialog;
        m_dialogs->paths.enqueue(workbook({{"用户名", "姓名"}, {"u1", "x"}}));
        child<QPushButton>(dialog, "btBrowserMoban")->click();
        // The setting is refused when the import starts: 用户名 is what a sheet row is matched by, so
        // it cannot also be a field to overwrite.
        child<QPushButton>(dialog, "btAdd")->click();
        QCOMPARE(m_dialogs->last().text, QStringLiteral("[用户名]不能是覆盖字段！"));
        QCOMPARE(column(m_reader, "姓名").toString(), QStringLiteral("旧名"));
    }

    void badInputIsNamed()
    {
        // 权限 among the cover fields (a hand-edited setting) is never overwritten.
        setCoverFields(QStringLiteral("姓名,密码,权限,查阅次数"));
        const QString path = workbook({
            {"id", "用户名", "姓名", "密码", "权限", "查阅次数", "添加人", "审核时间", "爱好"},
            {"1", "u1", "改名", "", "1", "5", "伪造", "2020", "围棋"}, // update: empty password kept
            {"2", "admin", "夺取", "x", "2", "", "", "", ""},          // a system setter: not updated
            {"3", "boss", "新设置员", "x", "1", "", "", "", ""},       // level 1 cannot be added
            {"4", "text-level", "某人", "x", "读者", "", "", "", ""},  // text in a number column
            {"5", "text-count", "某人", "x", "4", "三次", "", "", ""}, // text in a number column
            {"6", "nolevel", "某人", "x", "", "", "", "", ""},         // empty: NULL
            {"7", "reader", "读者甲", "x", "4", "12", "伪造", "", "围棋"},
        });
        QCOMPARE(runImport(path), int(QDialog::Accepted));
        const QString text = m_dialogs->last().text;
        // The counts in the message account for the seven rows: u1 updated, nolevel and reader
        // added, admin and boss refused over level 1, text-level and text-count refused for text
        // in a number column, so 1 + 2 + 2 + 2 = 7.
        QVERIFY2(text.startsWith(QStringLiteral("共计成功更新1个、添加2个用户或读者。")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("以下字段由系统填写，不从表格导入，已忽略：id、添加人、审核时间")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("以下标题不是用户表的字段，已忽略：爱好")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("以下字段不能是覆盖字段，更新时未覆盖：权限")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("1行的用户名属于系统设置员，未更新。")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("1行的权限不是2、3或4，未添加。")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("2行的整数字段(权限、查阅次数)中有非整数内容，未导入。")),
                 qPrintable(text));

        const QVariantMap u1 = person(QStringLiteral("u1"));
        QCOMPARE(u1.value("姓名").toString(), QStringLiteral("改名"));
        QCOMPARE(u1.value("权限").toLongLong(), 4);
        QCOMPARE(u1.value("查阅次数").toLongLong(), 5);
        QCOMPARE(u1.value("密码").toString(), records::passwordDigest(QStringLiteral("pw-u1")));
        QCOMPARE(u1.value("id").toLongLong(), m_reader);
        QCOMPARE(u1.value("添加人").toString(), QStringLiteral("最初"));
        QCOMPARE(person(QStringLiteral("admin")).value("姓名").toString(), QStringLiteral("admin"));
        QCOMPARE(person(QStringLiteral("admin")).value("密码").toString(),
                 records::passwordDigest(QStringLiteral("pw-admin")));
        QVERIFY(person(QStringLiteral("boss")).isEmpty());
        QVERIFY(person(QStringLiteral("text-level")).isEmpty());
        QVERIFY(person(QStringLiteral("text-count")).isEmpty());
        QVERIFY(person(QStringLiteral("nolevel")).value("权限").isNull());
        const QVariantMap reader = person(QStringLiteral("reader"));
        QCOMPARE(reader.value("查阅次数").toLongLong(), 12);
        QCOMPARE(reader.value("添加人").toString(), QStringLiteral("guanli"));
        QVERIFY(reader.value("id").toLongLong() > m_reader);
        // The one row is admin: boss was not added, and u1 was not raised to the level 1 that its
        // sheet row gives.
        QCOMPARE(count("select count(*) from users where 权限 = 1"), 1);
    }

    void busyDatabaseWritesNothing()
    {
        const QString path = workbook({{"用户名", "姓名", "权限"}, {"u1", "改名", "4"}, {"new1", "新人", "4"}});
        people::WinAddUpdtUsers dialog;
        m_dialogs->paths.enqueue(path);
        // The workbook is read before the lock is taken, so the failure below belongs to the
        // import itself.
        child<QPushButton>(dialog, "btBrowserMoban")->click();
        {
            // The block releases the lock before the checks that follow it, which read the
            // database themselves.
            testing::HeldLock lock;
            QVERIFY(lock.held());
            m_dialogs->answers.enqueue(true);
            child<QPushButton>(dialog, "btAdd")->click();
            QCOMPARE(m_dialogs->last().text,
                     QStringLiteral("添加或更新用户或读者失败，没有写入任何内容。") + store::busyMessage());
        }
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(column(m_reader, "姓名").toString(), QStringLiteral("旧名"));
        QVERIFY(person(QStringLiteral("new1")).isEmpty());
        QVERIFY(events().isEmpty());
        // Once the database is free the same rows go in.
        m_dialogs->answers.enqueue(true);
        // The dialog keeps the rows it has read, so a retry needs a new answer but no second
        // browse.
        child<QPushButton>(dialog, "btAdd")->click();
        QCOMPARE(m_dialogs->last().text, QStringLiteral("共计成功更新1个、添加1个用户或读者。"));
    }

    void failingInsertKeepsUpdatesOut()
    {
        // A row the engine refuses (a NOT NULL id cannot be broken from a sheet, so a trigger
        // stands in for any engine failure) rolls the whole import back, updates included.
        QVERIFY(testing::refuseRows(store::DBHelper(), QStringLiteral("users"), QStringLiteral("INSERT"),
                                    QStringLiteral("NEW.姓名 = '坏'")));
        // The refused row stands last, behind an update and an insert that would succeed alone, so
        // finding neither of them stored shows that the import is undone as a whole.
        const QString path = workbook({{"用户名", "姓名"}, {"u1", "改名"}, {"ok", "好"}, {"bad", "坏"}});
        QCOMPARE(runImport(path), int(QDialog::Rejected));
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("添加或更新用户或读者失败，没有写入任何内容。")));
        QCOMPARE(column(m_reader, "姓名").toString(), QStringLiteral("旧名"));
        QVERIFY(person(QStringLiteral("ok")).isEmpty());
    }
};

// The dialogs need the application object that QTEST_MAIN creates before the tests run. The moc
// output is included after it because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestUserImport)
#include "tst_userimport.moc"

/*
 * Drives the table-setting windows as a user would: a test queues file paths and yes/no answers in
 * ScriptedDialogs, clicks buttons by object name, then compares the last message shown with what
 * the database now holds. Paths and answers have to be queued before the click that needs them.
 * init() renews the work folder, the database handle and the logged-in administrator, so tests do
 * not build on each other. The tests cover the login in WinSysSet, creating the item and volume
 * tables from a template workbook, the refusals, viewing, dropping with a backup, and an import
 * into a new table.
 */
#include "DatabaseCopies.h"
#include "HeldLock.h"
#include "ItemsTestSupport.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "items/TableWindows.h"
#include "items/WinAddUpdtItems.h"
#include "items/WinSysSet.h"
#include "records/MyHelper.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "store/AppConfig.h"
#include "store/ServerDialect.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>

using itemtest::click;
using itemtest::count;
using itemtest::fieldTemplate;

class TestTableWindows : public QObject {
    Q_OBJECT

private:
    // Holds the folder that the default-constructed DBHelper opens its database in, so it has to
    // exist before m_db is assigned in init().
    std::unique_ptr<testing::TestWorkDir> m_work;
    testing::ScriptedDialogs *m_dialogs = nullptr;
    store::DBHelper m_db;

    // Every template goes to the same path, so a second call replaces the first file. A failed
    // write returns an empty path, which create() would then queue as the user's choice.
    QString writeTemplate(const QList<QStringList> &rows)
    {
        const QString path = m_work->file(QStringLiteral("模板.xlsx"));
        QFile::remove(path);
        if (!formats::writeXlsx(path, rows))
            return {};
        return path;
    }

    // Loads a template into the window and presses the create button.
    void create(items::TableSetWindow &window, const QString &path, const char *createButton)
    {
        // The path must be waiting before the browse click, which takes it as the chosen file. The
        // outcome of the creation is left in m_dialogs->last() for the caller.
        m_dialogs->paths.enqueue(path);
        click(&window, "btBrowserMoban");
        click(&window, createButton);
    }

    // "name type" of each column as the table was defined; a server keeps its own type of the
    // kind each declared type stands for, so there the declared types are read as those.
    QStringList columnsWithTypes(const QString &table)
    {
        QStringList columns;
        if (m_db.onServer()) {
            const QStringList names = m_db.columnNames(table);
            const store::Rows rows =
                m_db.select2(QStringLiteral("select data_type from information_schema.columns where table_schema = "
                                            "current_schema() and table_name = ? order by ordinal_position"),
                             {table});
            // Row 0 of a result is not data, so row i belongs to names.at(i - 1). The second bound
            // keeps that index valid should the two look-ups differ in length.
            for (qsizetype i = 1; i < rows.size() && i <= names.size(); ++i)
                columns << names.at(i - 1) + QLatin1Char(' ') + rows.at(i).at(0).toString();
            return columns;
        }
        const store::Rows rows = m_db.select2(QStringLiteral("select name, type from pragma_table_info(?)"), {table});
        // The type is put in lower case so that the comparison does not depend on how the create
        // statement spelled it; the name is left as it is.
        for (qsizetype i = 1; i < rows.size(); ++i)
            columns << rows.at(i).at(0).toString() + QLatin1Char(' ') + rows.at(i).at(1).toString().toLower();
        return columns;
    }
    // The same, "name declared type" as the server keeps it on a server.
    QStringList asKept(const QStringList &declared) const
    {
        if (!m_db.onServer())
            return declared;
        QStringList kept;
        for (const QString &column : declared) {
            // The split is at the last blank because the declared types used here contain none,
            // while a column name might: "编号 varchar(30)" gives the name 编号 and the type
            // varchar(30).
            const qsizetype space = column.lastIndexOf(QLatin1Char(' '));
            kept << column.left(space) + QLatin1Char(' ') +
                        QLatin1String(store::dialect::serverType(store::dialect::columnKind(column.mid(space + 1))));
        }
        return kept;
    }

private slots:
    // Qt Test runs this before every test function and again for every data row, so rows of one
    // table start from equal conditions.
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_db = store::DBHelper(); // the work folder's database
        m_dialogs = testing::ScriptedDialogs::install();
        // The system setter, as the gateway logs it in.
        records::User::current().用户名 = QStringLiteral("admin");
        // Name and level are both needed: tablesNeedTheSystemSetter() shows that level 1 under
        // another name is refused. Tests about the login itself overwrite or clear this user
        // first.
        records::User::current().权限 = QStringLiteral("1");
    }
    void cleanup()
    {
        desktop::Dialogs::install(nullptr);
        m_work.reset();
    }

    void gatewayLogin_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("title"); // of the refusal; empty when the login succeeds
        // The blanks around the password are deliberate: the account is stored with secret1, and
        // the login is expected to succeed all the same.
        QTest::newRow("administrator") << "admin"
                                       << " secret1 "
                                       << "";
        // The user name is compared with regard to case, so Admin is turned away before any
        // look-up even with the right password.
        QTest::newRow("other capitals") << "Admin"
                                        << "secret1"
                                        << "不是系统管理员";
        QTest::newRow("another user") << "guanli"
                                      << "secret2"
                                      << "不是系统管理员";
        QTest::newRow("empty password") << "admin"
                                        << ""
                                        << "用户名或密码为空";
        QTest::newRow("wrong password") << "admin"
                                        << "secret9"
                                        << "用户不存在或密码错误";
        // Two accounts are called admin. This is the password of the one with level 2, so the
        // look-up has to match name, password and level together.
        QTest::newRow("level 2 of the same name") << "admin"
                                                  << "secret3"
                                                  << "用户不存在或密码错误";
    }
    void gatewayLogin()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, title);
        QVERIFY(people::InitialAccounts::addUser(m_db, QStringLiteral("admin"), QStringLiteral("设置员"), 1,
                                                 QStringLiteral("secret1")));
        QVERIFY(people::InitialAccounts::addUser(m_db, QStringLiteral("guanli"), QStringLiteral("管理员"), 2,
                                                 QStringLiteral("secret2")));
        QVERIFY(people::InitialAccounts::addUser(m_db, QStringLiteral("admin"), QStringLiteral("同名"), 2,
                                                 QStringLiteral("secret3")));
        // Replaces the administrator set by init() with a recognisable name, so that the check
        // after the click can see the log-out.
        records::User::current().用户名 = QStringLiteral("someone");

        items::WinSysSet gateway;
        gateway.setLoginDelay(0);
        QCOMPARE(gateway.findChild<QLineEdit *>("tbCUsername")->text(), QStringLiteral("admin"));
        gateway.findChild<QLineEdit *>("tbCUsername")->setText(name);
        gateway.findChild<QLineEdit *>("tbCPassword")->setText(password);
        QSignalSpy finished(&gateway, &items::WinSysSet::loginFinished);
        click(&gateway, "btCDenglu");
        // The previous user is logged out at once, whatever the outcome.
        QVERIFY(records::User::current().用户名 != QLatin1String("someone"));
        // These two refusals are decided during the click, so loginFinished is not emitted. The
        // other outcomes come from the look-up and are announced by the signal.
        if (title == QStringLiteral("不是系统管理员") || title == QStringLiteral("用户名或密码为空")) {
            QCOMPARE(finished.count(), 0);
        } else {
            // wait() counts just the signals that arrive while it waits. The look-up therefore has
            // to run after click() has returned, even with a delay of 0.
            QVERIFY(finished.wait(2000));
            QCOMPARE(finished.first().first().toBool(), title.isEmpty());
        }
        const bool success = title.isEmpty();
        QCOMPARE(gateway.findChild<QPushButton *>("btItemSet")->isEnabled(), success);
        QCOMPARE(gateway.findChild<QPushButton *>("btAnjuanSet")->isEnabled(), success);
        QCOMPARE(records::User::current().loggedIn(), success);
        // A refused login writes no login event; a successful one writes exactly one.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from AlarmInfo where alarmname = '系统管理员登录'")),
                 success ? 1 : 0);
        if (!success) {
            QCOMPARE(m_dialogs->last().title, title);
            return;
        }
        QVERIFY(m_dialogs->shown.isEmpty());
        QCOMPARE(records::User::current().权限, QStringLiteral("1"));
        QCOMPARE(records::User::current().姓名, QStringLiteral("设置员"));
        QVERIFY(gateway.findChild<QLineEdit *>("tbCPassword")->text().isEmpty());

        // Closing logs everyone out and says so.
        records::myHelper::instance().isUpdateMain = false;
        // isUpdateMain was set to false just before, so finding it true afterwards proves that
        // closing the window set it.
        gateway.close();
        QVERIFY(!records::User::current().loggedIn());
        QVERIFY(records::myHelper::instance().isUpdateMain);
        const store::Rows rows = m_db.select(
            QStringLiteral("select description, jsrecord, level from AlarmInfo where alarmname = '系统管理员退出'"));
        // One event makes two rows, because row 0 of a result is not data; the event itself is
        // at(1).
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).at(0).toString(), QStringLiteral("用户(admin)退出"));
        QCOMPARE(rows.at(1).at(1).toString(), QStringLiteral("系统管理员退出设置。"));
    }

    void gatewayPauseKeepsTheWindowLive()
    {
        QVERIFY(people::InitialAccounts::addUser(m_db, QStringLiteral("admin"), QStringLiteral("设置员"), 1,
                                                 QStringLiteral("pw")));
        // setLoginDelay() is not called here, unlike in the other login tests, so the window's own
        // pause applies. The name field already holds admin, and the password is enough to log in.
        items::WinSysSet gateway;
        gateway.findChild<QLineEdit *>("tbCPassword")->setText(QStringLiteral("pw"));
        QSignalSpy finished(&gateway, &items::WinSysSet::loginFinished);
        QElapsedTimer timer;
        timer.start();
        click(&gateway, "btCDenglu");
        // The click returns at once; the look-up follows the pause through the event loop.
        QVERIFY(timer.elapsed() < 1000);
        // A count of 0 shows that the look-up has not run yet; the time check alone would also
        // pass for a quick look-up inside the click.
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(5000));
        QVERIFY(finished.first().first().toBool());
    }

    void createItemTable_data()
    {
        QTest::addColumn<QList<QStringList>>("templ");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("columns"); // field columns of the new table; empty: none made
        // A field is given as name, type, length and special type, and trailing parts may be left
        // out. An empty length for 字符 becomes varchar(100), as 备注 shows, while 整数 and 数值 become
        // int and float without one.
        const QList<QStringList> good = {
            {"编号", "字符", "30", "标识"}, {"数量", "整数"}, {"金额", "数值"}, {"备注", "字符", ""}};
        QTest::newRow("19 rows") << fieldTemplate(good) << "创建项目表成功。"
                                 << QStringList{"编号 varchar(30)", "数量 int", "金额 float", "备注 varchar(100)"};
        // The second argument sets the number of template rows; without it the helper gives the 19
        // that an item table needs. One row too few and one too many are both refused.
        QTest::newRow("18 rows") << fieldTemplate(good, 18) << "项目表模板应为19行。" << QStringList();
        QTest::newRow("20 rows") << fieldTemplate(good, 20) << "项目表模板应为19行。" << QStringList();
        // The empty list does not mean a refusal here: the table is made, with no fields of its
        // own and just the seven system columns.
        QTest::newRow("captions only") << fieldTemplate({}) << "创建项目表成功。" << QStringList();
        QTest::newRow("duplicate names") << fieldTemplate({{"编号", "字符"}, {"编号", "整数"}})
                                         << "字段名[编号]重复或与系统字段同名。创建项目表错误。" << QStringList();
        // The system column is called id, so this row also shows that names are compared without
        // regard to case.
        QTest::newRow("a system column") << fieldTemplate({{"编号", "字符"}, {"ID", "整数"}})
                                         << "字段名[ID]重复或与系统字段同名。创建项目表错误。" << QStringList();
        // Names that no workbook heading can ever match, since headings are cleaned when read.
        const QString never = QStringLiteral("，这样的字段永远无法从表格导入，请修改字段名。创建项目表错误。");
        QTest::newRow("brackets") << fieldTemplate({{"编号", "字符"}, {"保管期限(年)", "整数"}})
                                  << "字段名[保管期限(年)]含有导入表格时会被去掉的字符：(、)" + never << QStringList();
        QTest::newRow("blank") << fieldTemplate({{"存放 位置", "字符"}})
                               << "字段名[存放 位置]含有导入表格时会被去掉的字符：空格" + never << QStringList();
        QTest::newRow("ideographic space")
            << fieldTemplate({{"题\u3000名", "字符"}})
            << "字段名[题\u3000名]含有导入表格时会被去掉的字符：全角空格" + never << QStringList();
        QTest::newRow("comma, star, quotes, backslash")
            << fieldTemplate({{"a,b*'c\"d\\", "字符"}})
            << "字段名[a,b*'c\"d\\]含有导入表格时会被去掉的字符：,、*、'、\"、\\" + never << QStringList();
        QTest::newRow("wrong type") << fieldTemplate({{"编号", "字符"}, {"日期", "时间"}})
                                    << "字段[日期]的数据类型[时间]应为字符、整数或数值。创建项目表错误。"
                                    << QStringList();
        // The length ends up inside the column's declaration, as in varchar(30), so a text that is
        // not a number is refused before any table is made.
        QTest::newRow("length not a number")
            << fieldTemplate({{"编号", "字符", "30),[x] int"}})
            << "字段[编号]的类型长度[30),[x] int]应为数字。创建项目表错误。" << QStringList();
        // A closing bracket is allowed in a name although it ends a bracketed SQL identifier, so
        // the name has to be quoted in a way that keeps it whole. The column must come back as
        // a]b.
        QTest::newRow("bracket in a name")
            << fieldTemplate({{"a]b", "字符", "5"}}) << "创建项目表成功。" << QStringList{"a]b varchar(5)"};
    }
    void createItemTable()
    {
        QFETCH(QList<QStringList>, templ);
        QFETCH(QString, message);
        QFETCH(QStringList, columns);
        // Metadata rows left from an earlier failed attempt never survive a new one.
        m_db.insert(QStringLiteral("insert into itemlbs (字段名) values (?)"), {QStringLiteral("旧字段")});
        items::WinItemSet window;
        create(window, writeTemplate(templ), "btNewItembiao");
        QCOMPARE(m_dialogs->last().text, message);
        // The message decides which half of the checks applies: success must come with a table and
        // an information box, anything else with no table and a critical box.
        const bool created = message == QStringLiteral("创建项目表成功。");
        QCOMPARE(m_dialogs->last().kind, created ? QStringLiteral("information") : QStringLiteral("critical"));
        QCOMPARE(m_db.tableExists(QStringLiteral("item")), created);
        if (!created) {
            // The row inserted at the start is gone after a refusal too, even when the template
            // was turned down for its row count.
            QCOMPARE(count(m_db, QStringLiteral("select count(*) from itemlbs")), 0);
            return;
        }
        const QStringList all = columnsWithTypes(QStringLiteral("item"));
        QVERIFY(!all.isEmpty());
        QCOMPARE(all.first(), asKept({QStringLiteral("id integer")}).first());
        // The fields follow id directly and in template order. For a template of captions alone,
        // mid(1, 0) is an empty list and equals the empty expectation.
        QCOMPARE(all.mid(1, columns.size()), asKept(columns));
        // The seven are id in front and six system columns behind the fields, 修改时间 being the last.
        // Four fields therefore give eleven columns.
        QCOMPARE(all.size(), columns.size() + 7);
        QCOMPARE(all.last(), asKept({QStringLiteral("修改时间 varchar(20)")}).first());
        // One metadata row per field, in template order, with the 19 properties and the audit pair.
        const store::Rows lbs = m_db.select(QStringLiteral("select * from itemlbs order by id"));
        QCOMPARE(lbs.size() - 1, columns.size());
        if (!columns.isEmpty()) {
            // Column 0 is the id, columns 1 to 19 are the properties beginning with the field
            // name, and column 20 is the first of the audit pair. section() cuts "编号 varchar(30)"
            // down to 编号.
            QCOMPARE(lbs.at(1).at(1).toString(), columns.first().section(QLatin1Char(' '), 0, 0));
            QCOMPARE(lbs.at(1).at(20).toString(), QStringLiteral("admin"));
        }
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from AlarmInfo where alarmname = '创建项目表'")), 1);
    }

    void creatingOverAnExistingTableChangesNothing()
    {
        items::WinItemSet window;
        create(window, writeTemplate(fieldTemplate({{"编号", "字符", "10", "标识"}})), "btNewItembiao");
        m_db.insert(QStringLiteral("insert into item (编号) values (?)"), {QStringLiteral("A1")});
        // The second template is valid and has a different field, so a replaced table or replaced
        // metadata would show in the two checks on the data below.
        create(window, writeTemplate(fieldTemplate({{"别的", "字符"}})), "btNewItembiao");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("已有项目表。需删除现有项目表后再新建！"));
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item")), 1);
        QCOMPARE(m_db.selecttop(QStringLiteral("select 字段名 from itemlbs")).toString(), QStringLiteral("编号"));
    }

    void storeFailureChangesNothing_data()
    {
        QTest::addColumn<bool>("tableFirst");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        const QString busy = QStringLiteral("数据库正忙或无法读取，请稍后重试。");
        QTest::newRow("create over an existing table") << true << "btNewItembiao"
                                                       << "创建项目表错误。" + busy;
        QTest::newRow("create a new table") << false << "btNewItembiao"
                                            << "创建项目表错误。" + busy;
        QTest::newRow("drop the table") << true << "btDelItembiao" << busy;
        QTest::newRow("show the contents") << true << "btSelItem" << busy;
        QTest::newRow("show the fields") << true << "btCKItemZD" << busy;
    }
    void storeFailureChangesNothing()
    {
        // Another program holds the database past the busy timeout: a failed look-up is never
        // taken for "no table", and nothing is changed.
        QFETCH(bool, tableFirst);
        QFETCH(QString, button);
        QFETCH(QString, message);
        items::WinItemSet window;
        const QString path = writeTemplate(fieldTemplate({{"编号", "字符", "10", "标识"}, {"名称", "字符"}}));
        // Both branches leave the template loaded in the window; they differ in whether the table
        // exists when the lock is taken.
        if (tableFirst) {
            create(window, path, "btNewItembiao");
            QCOMPARE(m_dialogs->last().text, QStringLiteral("创建项目表成功。"));
        } else {
            m_dialogs->paths.enqueue(path);
            click(&window, "btBrowserMoban");
        }
        // Creating the table has already logged events, so the later check compares with this
        // number and not with 0.
        const qint64 events = count(m_db, QStringLiteral("select count(*) from AlarmInfo"));
        // Without clearing, last() could still return the success message of the creation above.
        // The queued yes is for the drop, which asks before it acts.
        m_dialogs->shown.clear();
        m_dialogs->answers.enqueue(true);
        {
            // The lock lives just as long as this block. It has to be released before the checks
            // below, since they query the same database.
            testing::HeldLock lock;
            QVERIFY(lock.held());
            click(&window, button.toLatin1().constData());
        }
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        // A server answers look-ups in its catalogue while the tables are held, so there the
        // drop itself is what fails.
        if (m_db.onServer() && button == QLatin1String("btDelItembiao"))
            message.prepend(QStringLiteral("删除项目表失败。"));
        // message is this row's own copy made by QFETCH, so the text put in front for a server
        // does not reach other rows.
        QCOMPARE(m_dialogs->last().text, message);
        QCOMPARE(m_db.tableExists(QStringLiteral("item")), tableFirst);
        // The template has two fields and so two metadata rows, which must survive even the failed
        // drop.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from itemlbs")), tableFirst ? 2 : 0);
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from AlarmInfo")), events);
        // The template is still held for another try.
        QVERIFY(!window.heldTemplate().isEmpty());
    }

    void takenNameFailsTheCreation()
    {
        // A new table is created as new: a name taken by a view is an error, not a silent success.
        QCOMPARE(m_db.creatTable(QStringLiteral("create view item as select 1 as 编号")), -1);
        items::WinItemSet window;
        create(window, writeTemplate(fieldTemplate({{"编号", "字符", "10", "标识"}})), "btNewItembiao");
        // The plain failure text, not the one about an existing table, shows that the create
        // statement itself failed on the name held by the view. The -1 above is thus not an error:
        // the view was made.
        QCOMPARE(m_dialogs->last().text, QStringLiteral("创建项目表错误。"));
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from itemlbs")), 0);
        // tableExists() answers no although a view has that name, so its answer does not mean that
        // the name is free.
        QVERIFY(!m_db.tableExists(QStringLiteral("item")));
    }

    void tablesNeedTheSystemSetter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("level");
        QTest::newRow("nobody") << ""
                                << "";
        QTest::newRow("a desk user") << "guanli"
                                     << "2";
        QTest::newRow("level 1 under another name") << "root"
                                                    << "1";
    }
    void tablesNeedTheSystemSetter()
    {
        QFETCH(QString, name);
        QFETCH(QString, level);
        // Calls createTable() directly because the user under test may not create one through the
        // window. This way writes no event, which is why the count at the end can be 0.
        QVERIFY(items::createTable(m_db, items::TableKind::Anjuan, fieldTemplate({{"案卷号", "字符", "20", "标识"}}, 4),
                                   QStringLiteral("admin"))
                    .status == items::CreateResult::Created);
        records::User::current().clear();
        records::User::current().用户名 = name;
        records::User::current().权限 = level;
        items::WinAnjuanSet window;
        // Answers yes in case the window asks, so that a missing refusal would really drop the
        // table and fail the check below.
        m_dialogs->answers.enqueue(true);
        click(&window, "btDelAnjuanbiao");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("需要系统设置员在系统设置窗口登录后才能创建或删除表。"));
        QVERIFY(m_db.tableExists(QStringLiteral("anjuan")));
        // The refusal may come before the question and leave the yes unused; it must not stay
        // queued for the create attempt.
        m_dialogs->answers.clear();
        m_dialogs->paths.enqueue(writeTemplate(fieldTemplate({{"卷号", "字符"}}, 4)));
        click(&window, "btBrowserMoban");
        click(&window, "btNewAnjuanbiao");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("需要系统设置员在系统设置窗口登录后才能创建或删除表。"));
        // The second template names its field 卷号, so reading 案卷号 here proves that the metadata was
        // not rewritten.
        QCOMPARE(m_db.selecttop(QStringLiteral("select 字段名 from anjuanlbs")).toString(), QStringLiteral("案卷号"));
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from AlarmInfo")), 0);
    }

    void tableWindowsCloseWithTheGateway()
    {
        QVERIFY(people::InitialAccounts::addUser(m_db, QStringLiteral("admin"), QStringLiteral("设置员"), 1,
                                                 QStringLiteral("pw")));
        records::User::current().clear();
        // Made with new because WA_DeleteOnClose makes Qt delete the window after close(). It must
        // not live on the stack, nor be used once it has been closed.
        auto *gateway = new items::WinSysSet;
        gateway->setAttribute(Qt::WA_DeleteOnClose);
        gateway->setLoginDelay(0);
        gateway->findChild<QLineEdit *>("tbCPassword")->setText(QStringLiteral("pw"));
        QSignalSpy finished(gateway, &items::WinSysSet::loginFinished);
        click(gateway, "btCDenglu");
        QVERIFY(finished.wait(2000));
        // The two table windows are not handed out by the gateway, so they are found as the
        // top-level widgets that were not there before the clicks.
        const QWidgetList before = QApplication::topLevelWidgets();
        click(gateway, "btItemSet");
        click(gateway, "btAnjuanSet");
        // A QPointer turns null when its widget is destroyed, so the check at the end tells a
        // deleted window from a merely hidden one.
        QList<QPointer<QWidget>> windows;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!before.contains(widget))
                windows << widget;
        }
        QCOMPARE(windows.size(), 2);
        gateway->close();
        QVERIFY(!records::User::current().loggedIn());
        // Deletion after a close waits for the event loop. QTRY_VERIFY keeps the loop running
        // until the pointer is null or its time is up.
        for (const QPointer<QWidget> &window : std::as_const(windows))
            QTRY_VERIFY(window.isNull());
    }

    void viewAndDeleteItemTable()
    {
        items::WinItemSet window;
        // No answer is queued, because without a table the window reports that at once and has
        // nothing to confirm.
        click(&window, "btDelItembiao");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("没有项目表。不需删除。"));
        create(window, writeTemplate(fieldTemplate({{"编号", "字符", "10", "标识"}, {"名称", "字符"}})),
               "btNewItembiao");
        // Stores the text NaN and not an empty value, to check that the grid shows it as empty.
        // Column 2 of the grid is 名称, after id and 编号.
        m_db.insert(QStringLiteral("insert into item (编号,名称) values (?,?)"),
                    {QStringLiteral("A1"), QStringLiteral("NaN")});
        m_db.insert(QStringLiteral("insert into item (编号) values (?)"), {QStringLiteral("A2")});

        click(&window, "btCKItemZD");
        QCOMPARE(window.findChild<QLabel *>("lbItemZDNum")->text(), QStringLiteral("2"));
        auto *fields = window.findChild<QTableView *>("dataGrid6");
        QCOMPARE(fields->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("id"));
        QCOMPARE(fields->columnWidth(0), 40);
        click(&window, "btSelItem");
        QCOMPARE(window.findChild<QLabel *>("lbItemNum")->text(), QStringLiteral("2"));
        auto *contents = window.findChild<QTableView *>("dataGrid4");
        QCOMPARE(contents->model()->rowCount(), 2);
        QCOMPARE(contents->model()->index(0, 2).data().toString(), QString()); // "NaN" shows empty

        // No keeps the table.
        m_dialogs->answers.enqueue(false);
        // After a no, the question itself is still the last dialog, so its title can be read here;
        // a yes would be followed by the result message.
        click(&window, "btDelItembiao");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("删除现有项目表确认"));
        QVERIFY(m_db.tableExists(QStringLiteral("item")));
        m_dialogs->answers.enqueue(true);
        click(&window, "btDelItembiao");
        QVERIFY(!m_db.tableExists(QStringLiteral("item")));
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from itemlbs")), 0);
        QCOMPARE(window.findChild<QLabel *>("lbItemNum")->text(), QStringLiteral("0"));
        // The grid that showed two rows before the drop has to be emptied with it, or it would go
        // on showing contents that no longer exist.
        QCOMPARE(contents->model()->rowCount(), 0);
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from AlarmInfo where alarmname = '删除项目表'")), 1);
    }

    void dropWritesABackupFirst()
    {
        items::WinItemSet window;
        create(window, writeTemplate(fieldTemplate({{"编号", "字符", "10", "标识"}})), "btNewItembiao");
        m_db.insert(QStringLiteral("insert into item (编号) values (?)"), {QStringLiteral("A1")});
        m_db.insert(QStringLiteral("insert into item (编号) values (?)"), {QStringLiteral("A2")});

        // A backup that cannot be written stops the drop.
        QFile blocker(QStringLiteral("lib/backup"));
        // Opening for writing creates a plain file named lib/backup, where the folder for the
        // backups belongs, so the backup fails. The path is relative and needs the work folder as
        // current directory.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_dialogs->answers.enqueue(true);
        click(&window, "btDelItembiao");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("删除项目表失败。无法备份数据库，没有做任何修改。")));
        // The order matters: the backup comes before the drop, so when it fails both rows are
        // still there and no drop is logged.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item")), 2);
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from AlarmInfo where alarmname = '删除项目表'")), 0);

        // The drop leaves a backup that opens and holds what was dropped.
        QVERIFY(QFile::remove(QStringLiteral("lib/backup")));
        m_dialogs->answers.enqueue(true);
        click(&window, "btDelItembiao");
        QVERIFY(!m_db.tableExists(QStringLiteral("item")));
        const QStringList backups = testing::backupCopies();
        // Exactly one copy: the failed attempt left none behind, and the second drop made one.
        QCOMPARE(backups.size(), 1);
        QVERIFY(m_dialogs->last().text.endsWith(backups.first()));
        // Declared before the DBHelper that opens it and therefore destroyed after it, so the
        // restored database outlives the connection.
        const testing::RestoredCopy restored(QStringLiteral("lib/backup/") + backups.first());
        const store::DBHelper backup(restored.database());
        // The copy was taken before the drop: it has both items and the single metadata row for
        // 编号, while the live database no longer has the table.
        QCOMPARE(count(backup, QStringLiteral("select count(*) from item")), 2);
        QCOMPARE(count(backup, QStringLiteral("select count(*) from itemlbs")), 1);
    }

    void volumeTable()
    {
        items::WinAnjuanSet window;
        click(&window, "btSelAnjuan");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("没有卷库表。"));
        // A volume template needs 4 rows, so the 19 that suit an item table are refused here. The
        // same window then accepts a correct template.
        create(window, writeTemplate(fieldTemplate({{"案卷号", "字符", "20", "标识"}}, 19)), "btNewAnjuanbiao");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请注意：卷库表模板应为4行。"));
        create(window, writeTemplate(fieldTemplate({{"案卷号", "字符", "20", "标识"}, {"件数", "整数"}}, 4)),
               "btNewAnjuanbiao");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("创建卷库表"));
        QCOMPARE(columnsWithTypes(QStringLiteral("anjuan")).mid(1, 2), asKept({"案卷号 varchar(20)", "件数 int"}));
        const store::Rows lbs =
            m_db.select(QStringLiteral("select 字段名, 特定类型, 添加人 from anjuanlbs order by id"));
        // Two fields and row 0 make three rows.
        QCOMPARE(lbs.size(), 3);
        QCOMPARE(lbs.at(1).at(1).toString(), QStringLiteral("标识"));
        // Creation was tried twice but logged once, so the refused template wrote no event.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from AlarmInfo where alarmname = '建立卷库表'")), 1);
        m_dialogs->answers.enqueue(true);
        click(&window, "btDelAnjuanbiao");
        QVERIFY(!m_db.tableExists(QStringLiteral("anjuan")));
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from AlarmInfo where alarmname = '删除卷库表'")), 1);
    }

    // From the gateway account: define the item table from a template workbook, then import a
    // 1,000-row workbook and import it again as updates.
    void gatewayToImportRoundTrip()
    {
        QVERIFY(people::InitialAccounts::addUser(m_db, QStringLiteral("admin"), QStringLiteral("设置员"), 1,
                                                 QStringLiteral("pw")));
        // Lists the two fields besides the identifying 编号 as the ones an import may overwrite. It
        // is set before the imports because the second one meets items that are already there.
        records::SharedState::updateXinxi([](records::Xinxi &x) { x.项目覆盖字段 = {"名称", "数量"}; });
        items::WinSysSet gateway;
        gateway.setLoginDelay(0);
        gateway.findChild<QLineEdit *>("tbCPassword")->setText(QStringLiteral("pw"));
        QSignalSpy finished(&gateway, &items::WinSysSet::loginFinished);
        click(&gateway, "btCDenglu");
        QVERIFY(finished.wait(2000));
        const QWidgetList before = QApplication::topLevelWidgets();
        click(&gateway, "btItemSet");
        items::WinItemSet *window = nullptr;
        // Looks for the window opened by the click among the new top-level widgets. The cast gives
        // null for a widget of another class, which the check after the loop would report.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!before.contains(widget))
                window = qobject_cast<items::WinItemSet *>(widget);
        }
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Tessera_项目表设置"));
        create(*window,
               writeTemplate(fieldTemplate({{"编号", "字符", "20", "标识"}, {"名称", "字符"}, {"数量", "整数"}})),
               "btNewItembiao");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("创建项目表成功。"));
        window->close();

        QList<QStringList> rows{{"编号", "名称", "数量"}};
        // The numbers N0 to N999 are all different, so no row of the workbook updates another row
        // of the same import.
        for (int i = 0; i < 1000; ++i)
            rows << QStringList{QStringLiteral("N%1").arg(i), QStringLiteral("名称%1").arg(i), QString::number(i)};
        const QString path = m_work->file(QStringLiteral("千行.xlsx"));
        QVERIFY(formats::writeXlsx(path, rows));
        // The order of the two texts is part of the test: the first pass finds an empty table and
        // adds 1000 items, the second finds every 编号 present and updates them. A new dialog is
        // used for each pass.
        for (const QString &expected : {QStringLiteral("共计成功更新0条、添加1000条项目。"),
                                        QStringLiteral("共计成功更新1000条、添加0条项目。")}) {
            items::WinAddUpdtItems dialog;
            m_dialogs->paths.enqueue(path);
            click(&dialog, "btBrowserMoban");
            m_dialogs->answers.enqueue(true);
            click(&dialog, "btAdd");
            QCOMPARE(m_dialogs->last().text, expected);
        }
        // Still 1000 and not 2000, so the second import added no duplicates.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item")), 1000);
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item where 修改人 = 'admin'")), 1000);
        // 0 + 1 + ... + 999 is 999 * 1000 / 2 = 499500, so the quantities are intact after the
        // update pass and were stored as numbers.
        QCOMPARE(count(m_db, QStringLiteral("select sum(数量) from item")), 499500);
    }

    void unreadableTemplateIsReported()
    {
        const QString path = m_work->file(QStringLiteral("图片.xlsx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A PNG signature under an .xlsx name: the file exists and opens, so the error has to come
        // from its content. The explicit length of 8 makes the array independent of a terminating
        // zero.
        file.write(QByteArray("\x89PNG\r\n\x1a\n", 8));
        file.close();
        items::WinItemSet window;
        m_dialogs->paths.enqueue(path);
        click(&window, "btBrowserMoban");
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("无法读取您选择的表格文件：")));
        QVERIFY(window.heldTemplate().isEmpty());
        // With nothing held, the create button treats the template as one with the wrong number of
        // rows and gives the usual message about 19 rows.
        click(&window, "btNewItembiao");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("项目表模板应为19行。"));
    }
};

// Widgets need a QApplication, which this macro sets up; the guiless variant would not do here.
QTEST_MAIN(TestTableWindows)
#include "tst_tablewindows.moc"

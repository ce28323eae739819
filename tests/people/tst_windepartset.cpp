/*
 * Drives the department and reader settings window through its own widgets and checks the outcome
 * in its grids and labels, in the recorded dialogs and in the database. init() builds a fresh work
 * directory, dialog script and set of rows for each run, and every test then calls open(), so that
 * anything the window reads on construction must be stored before that call. Replies and file
 * paths are queued before the click that uses them. The longer tests are single sequences in which
 * each step relies on the rows, selection and typed text left by the one before.
 */
#include "PeopleFixture.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "formats/workbook/Workbook.h"
#include "items/SheetReaders.h"
#include "people/WinDepartSet.h"
#include "records/User.h"
#include "store/AppConfig.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

#include "Controls.h"

using namespace peopletest;
using testing::child;

// Widgets are looked up by object name, so renaming one in the window breaks these tests at run
// time, not at compile time. The private slots are the tests, and a slot ending in _data supplies
// the rows for its namesake.
class TestWinDepartSet : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Set by init() from what install() returns. This class never deletes it, and it must not be
    // used after cleanup() has installed nullptr.
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<people::WinDepartSet> m_window;
    // Ids of v1 to v5 in that order, so at(0) is v1 and at(3) is v4. v6 is added without keeping
    // its id.
    QList<qint64> m_readers;

    people::WinDepartSet &w() { return *m_window; }
    void open()
    {
        m_window = std::make_unique<people::WinDepartSet>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    search::MyTableView *departs() { return child<search::MyTableView>(w(), "dataGridDepart"); }
    search::MyTableView *readers() { return child<search::MyTableView>(w(), "dataGridUser"); }
    // click() returns only after the directly connected slots have run, so results can be checked
    // on the next line without waiting.
    void click(const char *name) { child<QPushButton>(w(), QString::fromLatin1(name))->click(); }
    QString label(const char *name) { return testing::labelText(child<QLabel>(w(), QString::fromLatin1(name))); }
    void type(const char *name, const QString &text)
    {
        child<QLineEdit>(w(), QString::fromLatin1(name))->setText(text);
    }
    // Replies form a queue: the first one put in is the first one used. Queue one before the click
    // that raises the question, because the click does not return until the question has been
    // answered.
    void answer(bool yes) { m_dialogs->answers.enqueue(yes); }
    testing::ScriptedDialogs::Shown last() const { return m_dialogs->last(); }
    // Names come in grid row order, so this serves for checking the sorting as well as for
    // counting departments.
    QStringList departmentNames() { return testing::gridColumn(*departs(), QStringLiteral("单位名称")); }
    // Uses the grid position of the first row with this name, so with duplicate names the later
    // ones cannot be reached. The label check at the end proves that the click became the window's
    // selection, which the edit and delete buttons depend on.
    void selectDepartment(const QString &name)
    {
        const int row = int(departmentNames().indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        testing::clickCell(*departs(), row);
        QCOMPARE(label("lbDepartName"), name);
    }
    // Lists the readers again before looking for the name, so the reader must pass the filters set
    // at that moment. With 人事处 chosen, for example, v5 of 财务处 would not be found.
    void selectReader(const QString &name)
    {
        click("btShowReaders");
        const int row = int(testing::gridColumn(*readers(), QStringLiteral("用户名")).indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        testing::clickCell(*readers(), row);
        QCOMPARE(label("selRcode"), name);
    }
    // The counter is static and goes on across tests, so a second call within one test gets a new
    // file name and does not overwrite the first workbook. A failed write gives an empty string in
    // place of the path.
    QString workbook(const QList<QStringList> &rows)
    {
        static int n = 0;
        const QString path = m_work->file(QStringLiteral("单位%1.xlsx").arg(++n));
        return formats::writeXlsx(path, rows) ? path : QString();
    }

private slots:
    // Runs before each test function and again before each data row, so no row sees changes made
    // by another. The work directory comes first, ahead of the relative image folder and the first
    // database access.
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        QDir().mkpath(QStringLiteral("static/userimgs"));
        m_dialogs = testing::ScriptedDialogs::install();
        // This user is the one expected in the last column of the event rows, as 用户(guanli), and
        // in 添加人 of generated readers.
        records::User::current().用户名 = QStringLiteral("guanli");
        records::User::current().权限 = QStringLiteral("2");
        store::DBHelper db;
        // Inserted as D02, D01, D03 on purpose: a grid that kept the order of insertion would
        // start with 人事处 and fail the check for sorting by code.
        db.insertmany(QStringLiteral("insert into departs (单位名称,单位代码,备注) values (?,?,?)"),
                      {{"人事处", "D02", ""}, {"办公室", "D01", "一楼"}, {"财务处", "D03", ""}});
        // A user of level 2 in the same table as the readers, who are level 4. He must not turn up
        // in the reader lists or their counts.
        addUser(QStringLiteral("guanli"), 2);
        m_readers.clear();
        // Together with v6 below, these rows hold three forms of a missing scope: empty text for
        // v2, a single blank for v4 and NULL for v6. v2 is the only invalid reader, which lets the
        // validity filters be told apart.
        const QList<QStringList> rows = {
            // 用户名, 部门, 有效, 查阅范围
            {"v1", "办公室", "1", "投票=一区"}, {"v2", "办公室", "0", ""},          {"v3", "人事处", "1", "投票=一区"},
            {"v4", "人事处", "1", " "},         {"v5", "财务处", "1", "投票=二区"},
        };
        for (const QStringList &r : rows)
            m_readers << addUser(r.at(0), 4, QString(), r.at(2), {{"部门", r.at(1)}, {"查阅范围", r.at(3)}});
        addPerson({{"用户名", "v6"}, {"权限", qint64(4)}, {"有效", "1"}}); // NULL scope
    }
    // The window goes first, while the dialogs and the work directory it may use still exist. The
    // directory goes last.
    void cleanup()
    {
        m_window.reset();
        desktop::Dialogs::install(nullptr);
        m_work.reset();
    }

    void opensWithListsAndDepartments()
    {
        open();
        QCOMPARE(w().windowTitle(), QStringLiteral("Tessera_单位设置、临时投票人设置"));
        QCOMPARE(departmentNames(), (QStringList{"办公室", "人事处", "财务处"})); // by 单位代码
        QCOMPARE(label("lbDepartNum"), QStringLiteral("3"));
        // Four entries are the one for all departments plus the three from init().
        auto *departments = child<QComboBox>(w(), "cbListDepart");
        QCOMPARE(departments->itemText(0), QStringLiteral("-全部部门-"));
        QCOMPARE(departments->count(), 4);
        // Six readers give only three scopes here: v1 and v3 share 投票=一区, v5 has 投票=二区, and v2, v4
        // and v6 fall together. The entry for all scopes stands in front of them.
        auto *scopes = child<QComboBox>(w(), "cbListRange");
        QStringList scopeItems;
        for (int i = 0; i < scopes->count(); ++i)
            scopeItems << scopes->itemText(i);
        // NULL and blank scopes are one empty entry.
        QCOMPARE(scopeItems, (QStringList{"-全部查阅范围-", "", "投票=一区", "投票=二区"}));
    }

    // One window is kept throughout. 办公室 becomes 综合办 and then gets code D09, so later steps must
    // look for it under the new values.
    void departmentEdits()
    {
        open();
        // Rename.
        click("btUpdtDepartName");
        QCOMPARE(last().text, QStringLiteral("请选择要修改名称的单位。"));
        selectDepartment(QStringLiteral("办公室"));
        QCOMPARE(label("lbDepartCode"), QStringLiteral("D01"));
        QCOMPARE(child<QLineEdit>(w(), "txtDepartBeizhu")->text(), QStringLiteral("一楼"));
        // Blanks alone count as an empty name, because the name is trimmed before it is tested.
        type("txtDepartName", QStringLiteral("  "));
        click("btUpdtDepartName");
        QCOMPARE(last().text, QStringLiteral("单位名称不能为空。"));
        // Trimming makes this equal to the current name. The reply must be that nothing changed,
        // not that the name is taken, although the name does exist in the table.
        type("txtDepartName", QStringLiteral(" 办公室 "));
        click("btUpdtDepartName");
        QCOMPARE(last().text, QStringLiteral("单位名称与原单位名称相同，不需修改。"));
        type("txtDepartName", QStringLiteral("人事处"));
        click("btUpdtDepartName");
        QCOMPARE(last().title, QStringLiteral("取消"));
        QCOMPARE(last().text, QStringLiteral("已存在此单位名称，不能修改为此名称。"));
        type("txtDepartName", QStringLiteral("综合办"));
        click("btUpdtDepartName");
        QCOMPARE(departmentNames(), (QStringList{"综合办", "人事处", "财务处"}));
        // Recode.
        type("txtDepartCode", QStringLiteral("D03"));
        // D03 belongs to 财务处. The department is still selected after the rename, so no new click
        // in the grid is needed.
        click("btUpdtDepartCode");
        QCOMPARE(last().text, QStringLiteral("已存在此单位代码，不能修改为此代码。"));
        type("txtDepartCode", QStringLiteral("D09"));
        click("btUpdtDepartCode");
        // D09 sorts behind D02 and D03, so the edited department moves from the first row to the
        // last. This shows that the grid is loaded again after a change of code.
        QCOMPARE(departmentNames(), (QStringList{"人事处", "财务处", "综合办"}));
        // Note: untrimmed, may be empty, must differ.
        click("btUpdtDepartBeizhu");
        // The box still holds 一楼 from the selection, so this click offers the stored note
        // unchanged.
        QCOMPARE(last().text, QStringLiteral("备注与原备注相同，不需修改。"));
        type("txtDepartBeizhu", QString());
        click("btUpdtDepartBeizhu");
        QCOMPARE(
            store::DBHelper().selecttop(QStringLiteral("select 备注 from departs where 单位代码 = 'D09'")).toString(),
            QString());

        // Adding needs no selection, even with new texts typed in.
        type("txtDepartName", QStringLiteral("档案室"));
        type("txtDepartCode", QStringLiteral("D04"));
        click("btAddDepart");
        QCOMPARE(last().text, QStringLiteral("先取消选择后，才能添加新的单位。"));
        // Cancelling clears the selected id but not the edit boxes, so that texts typed for a new
        // department survive the step which adding requires.
        click("btQuxiaoDepart");
        QVERIFY(label("lbDepartId").isEmpty());
        QCOMPARE(child<QLineEdit>(w(), "txtDepartName")->text(), QStringLiteral("档案室")); // kept
        // The name 档案室 is new and only the code D02 is taken, so the message is about the code.
        type("txtDepartCode", QStringLiteral("D02"));
        click("btAddDepart");
        QCOMPARE(last().text, QStringLiteral("已存在此单位代码，不能添加。"));
        // Now both name and code are taken, and the message is about the name: the name is tested
        // before the code.
        type("txtDepartName", QStringLiteral("财务处"));
        click("btAddDepart");
        QCOMPARE(last().text, QStringLiteral("已存在此单位名称，不能添加。"));
        type("txtDepartName", QStringLiteral("档案室"));
        type("txtDepartCode", QStringLiteral(" D04 "));
        // Adding trims the note as it does the name and code, whereas changing a note stores it as
        // typed. The query below finds 三楼 without its blanks.
        type("txtDepartBeizhu", QStringLiteral(" 三楼 "));
        // After a No the typed texts must remain, since the following Yes adds the department
        // without typing anything again.
        answer(false);
        click("btAddDepart");
        QCOMPARE(last().text, QStringLiteral("已取消添加单位。"));
        QCOMPARE(departmentNames().size(), 3);
        answer(true);
        click("btAddDepart");
        QCOMPARE(departmentNames().size(), 4);
        QCOMPARE(count("select count(*) from departs where 单位名称 = '档案室' and 单位代码 = 'D04' and 备注 = '三楼'"),
                 1);

        // Delete one, then all; users keep their departments.
        click("btDelDepart");
        // The department just added is not selected by adding it, so there is nothing to delete
        // until a row is clicked.
        QCOMPARE(last().text, QStringLiteral("请选择要删除的单位。"));
        selectDepartment(QStringLiteral("档案室"));
        answer(true);
        click("btDelDepart");
        QCOMPARE(departmentNames().size(), 3);
        answer(false);
        click("btDelAllDepart");
        QCOMPARE(departmentNames().size(), 3);
        answer(true);
        click("btDelAllDepart");
        QCOMPARE(label("lbDepartNum"), QStringLiteral("0"));
        // v1 and v2 still carry 办公室, although that department was first renamed and then deleted.
        // Neither step touches the users table.
        QCOMPARE(count("select count(*) from users where 部门 = '办公室'"), 2);
        QVERIFY(events().isEmpty()); // department edits write no event rows
    }

    // An empty refusal marks a sheet that must be accepted. The added column is then the number of
    // departments it brings.
    void departmentsFromWorkbook_data()
    {
        QTest::addColumn<QList<QStringList>>("sheet");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("added");
        QTest::newRow("rows without a number in 序号 are dropped")
            << QList<QStringList>{{"序号", "单位名称", "单位代码", "备注"},
                                  {"1", "档案室", "D04", "三楼"},
                                  {"合计", "", "", ""},
                                  {"2", "办公室", "D01", ""}}
            << QString() << 2;
        // There are four columns, as required, but the first heading is a different one. This
        // separates the test for the heading from the test for the column count.
        QTest::newRow("no 序号") << QList<QStringList>{{"编号", "单位名称", "单位代码", "备注"}, {"1", "a", "b", ""}}
                                 << "您选择的文件中不存在字段[序号]，不能添加单位。" << 0;
        QTest::newRow("headings only") << QList<QStringList>{{"序号", "单位名称", "单位代码", "备注"}}
                                       << "您选择的单位模板文件.xlsx文件没有单位内容。" << 0;
        // Has a row below the headings, but 一 is not accepted as a number. The file name in this
        // message differs from the one for a sheet with headings only, so the two cases are told
        // apart.
        QTest::newRow("no numbered row") << QList<QStringList>{{"序号", "单位名称", "单位代码", "备注"},
                                                               {"一", "a", "b", ""}}
                                         << "您选择的单位模板.xlsx文件没有单位内容。" << 0;
        QTest::newRow("five columns") << QList<QStringList>{{"序号", "单位名称", "单位代码", "备注", "电话"},
                                                            {"1", "a", "b", "", "123"}}
                                      << "单位模板必须正好有4列：序号、单位名称、单位代码、备注。您选择的文件有5列。"
                                      << 0;
    }
    void departmentsFromWorkbook()
    {
        QFETCH(QList<QStringList>, sheet);
        QFETCH(QString, refusal);
        QFETCH(int, added);
        open();
        m_dialogs->paths.enqueue(workbook(sheet));
        // Yes is queued for the refused sheets too, so an unchanged list there cannot be the
        // result of a No.
        answer(true);
        click("btBrowserDepart");
        if (!refusal.isEmpty()) {
            QCOMPARE(last().text, refusal);
            QCOMPARE(departmentNames().size(), 3);
            QVERIFY(events().isEmpty());
            return;
        }
        // The question is still the last dialog after the Yes, so a successful import ends without
        // a closing message.
        QCOMPARE(m_dialogs->shown.last().title, QStringLiteral("批量添加单位"));
        QCOMPARE(m_dialogs->shown.last().text,
                 QStringLiteral(
                     "共读取单位模板.xlsx文件中2条单位信息，批量添加时不检查单位代码是否重复,确定批量添加单位吗?"));
        // No duplicate checks: 办公室 D01 exists twice now.
        QCOMPARE(departmentNames().size(), 3 + added);
        QCOMPARE(count("select count(*) from departs where 单位名称 = '办公室'"), 2);
        QCOMPARE(count("select count(*) from departs where 单位代码 = 'D04' and 备注 = '三楼'"), 1);
        // Two departments give one event row, with the count in its text.
        QCOMPARE(events(), (QList<QStringList>{{"批量添加单位", "批量添加单位：2个。", "2", "用户(guanli)"}}));
        // No: nothing added.
        m_dialogs->paths.enqueue(workbook(sheet));
        answer(false);
        click("btBrowserDepart");
        QCOMPARE(last().text, QStringLiteral("已取消批量添加单位。"));
        QCOMPARE(departmentNames().size(), 3 + added);
    }

    void readerLists_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("validity");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("department") << "rbAnDepart"
                                    << "办公室"
                                    << "rballReaders" << QStringList{"v1", "v2"};
        QTest::newRow("department, valid") << "rbAnDepart"
                                           << "办公室"
                                           << "rbyouxiaoReaders" << QStringList{"v1"};
        QTest::newRow("scope") << "rbAnRange"
                               << "投票=一区"
                               << "rballReaders" << QStringList{"v1", "v3"};
        // guanli must stay out of this list: init() gives him no scope either, but he is not a
        // reader.
        QTest::newRow("empty scope takes NULL and blank") << "rbAnRange"
                                                          << ""
                                                          << "rballReaders" << QStringList{"v2", "v4", "v6"};
        // Combined with the filter for invalid readers, so v2 alone shows that the entry for all
        // departments lifts the department condition but not the one on validity.
        QTest::newRow("first entry lists all") << "rbAnDepart"
                                               << "-全部部门-"
                                               << "rbwuxiaoReaders" << QStringList{"v2"};
    }
    void readerLists()
    {
        QFETCH(QString, by);
        QFETCH(QString, choice);
        QFETCH(QString, validity);
        QFETCH(QStringList, listed);
        open();
        child<QRadioButton>(w(), by)->setChecked(true);
        child<QRadioButton>(w(), validity)->setChecked(true);
        auto *list = child<QComboBox>(w(), by == QLatin1String("rbAnDepart") ? "cbListDepart" : "cbListRange");
        // For the empty choice this finds the blank entry, which stands at index 1, between the
        // entry for all scopes and 投票=一区.
        const int index = list->findText(choice);
        QVERIFY(index >= 0);
        list->setCurrentIndex(index);
        click("btShowReaders");
        QCOMPARE(testing::gridColumn(*readers(), "用户名"), listed);
        QCOMPARE(label("lbNumReaders"), QString::number(listed.size()));
        const QStringList headers = [this] {
            QStringList h;
            for (int c = 0; c < readers()->model()->columnCount(); ++c)
                h << readers()->model()->headerData(c, Qt::Horizontal).toString();
            return h;
        }();
        // The grid puts the column 选择 in front of the reader columns, so a reader column has a
        // grid index one higher than its place in departReaderColumns().
        QCOMPARE(headers, QStringList{"选择"} + people::departReaderColumns());
    }

    void runOfIds()
    {
        // Ids from the first reader's on, 3 of them, newest first.
        open();
        child<QRadioButton>(w(), "rbAnId")->setChecked(true);
        // at(1) is v2, so the readers from here on are v2 to v6: five candidates for a length of
        // 3.
        child<QSpinBox>(w(), "spinBoxId")->setValue(int(m_readers.at(1)));
        child<QSpinBox>(w(), "spinBoxLen")->setValue(3);
        child<QComboBox>(w(), "cbOrderbyZD")->setCurrentText(QStringLiteral("id"));
        child<QRadioButton>(w(), "rbZDnixu")->setChecked(true);
        click("btShowReaders");
        // The length cuts the list after sorting. Descending order therefore gives the three
        // highest ids, v6 to v4, and not v4 to v2; ascending order gives v2 to v4.
        QCOMPARE(testing::gridColumn(*readers(), "用户名"), (QStringList{"v6", "v5", "v4"}));
        child<QRadioButton>(w(), "rbZDshunxu")->setChecked(true);
        click("btShowReaders");
        QCOMPARE(testing::gridColumn(*readers(), "用户名"), (QStringList{"v2", "v3", "v4"}));
    }

    void readerOperations()
    {
        open();
        // One reader: no level test, the "already" rule, the re-read panel.
        selectReader(QStringLiteral("v2"));
        QCOMPARE(label("lbUserDepart"), QStringLiteral("办公室"));
        // v2 starts out invalid, so this is refused before any question and needs no queued
        // answer.
        click("btselRshixiao");
        QCOMPARE(last().text, QStringLiteral("已为失效，不需设置失效 。"));
        answer(true);
        click("btselRyouxiao");
        QCOMPARE(last().text, QStringLiteral("已设置有效，请刷新查看读者查看实际设置结果。"));
        QCOMPARE(label("lbselRyouxiao"), QStringLiteral("1"));
        QCOMPARE(events().last(), (QStringList{"读者有效", "设置用户名[v2]有效", "2", "用户(guanli)"}));

        // Scope of one: the same text is refused; the event names the new scope.
        selectReader(QStringLiteral("v1"));
        QCOMPARE(child<QLineEdit>(w(), "txtSelectRange")->text(), QStringLiteral("投票=一区"));
        click("btUptSelRange");
        QCOMPARE(last().text, QStringLiteral("查阅范围与原查阅范围相同，不需修改。"));
        type("txtSelectRange", QStringLiteral("投票=新区"));
        answer(true);
        click("btUptSelRange");
        QCOMPARE(column(m_readers.at(0), "查阅范围").toString(), QStringLiteral("投票=新区"));
        QCOMPARE(events().last().at(1), QStringLiteral("修改[v1]查阅范围为[投票=新区]"));
        // The scope list is filled again after the change, so the new scope can be chosen at once.
        // An index above 0 also rules out the entry for all scopes.
        QVERIFY(child<QComboBox>(w(), "cbListRange")->findText(QStringLiteral("投票=新区")) > 0);

        // All listed of one department: invalid, then valid again.
        child<QComboBox>(w(), "cbListDepart")->setCurrentText(QStringLiteral("人事处"));
        click("btShowReaders");
        answer(true);
        // Works on the listed readers, here v3 and v4. The second batch below runs without listing
        // again and still covers the same two.
        click("btPiliangShixiao");
        QCOMPARE(last().text, QStringLiteral("已批量设置[2]名读者失效。"));
        QCOMPARE(count("select count(*) from users where 部门 = '人事处' and 有效 = '0'"), 2);
        answer(true);
        click("btPiliangYouxiao");
        QCOMPARE(last().text, QStringLiteral("已批量设置[2]名读者有效。"));
        QCOMPARE(events().last(), (QStringList{"批量有效", "批量设置[2]名读者有效。", "2", "用户(guanli)"}));

        // Scope of all listed, valid ones only.
        store::DBHelper().update2(QStringLiteral("update users set 有效 = '0' where id = ?"), {m_readers.at(3)});
        // Listed again because v4 was made invalid directly in the database, behind the window's
        // back.
        click("btShowReaders");
        type("txtSelectRange", QStringLiteral("投票=三区"));
        answer(true);
        click("btUptAllRange");
        // Of the two listed readers only v3 is still valid, so 1 is counted and v4 keeps its
        // scope.
        QCOMPARE(last().text, QStringLiteral("已批量修改[1]名读者的查阅范围。"));
        QCOMPARE(events().last().at(1), QStringLiteral("批量修改[1]名读者的查阅范围为[投票=三区]"));

        // Delete all listed, valid or not.
        click("btShowReaders");
        answer(true);
        click("btDelBiaoUsers");
        QCOMPARE(last().text, QStringLiteral("已批量删除[2]名读者。"));
        QCOMPARE(count("select count(*) from users where 部门 = '人事处'"), 0);
        QCOMPARE(events().last().at(1), QStringLiteral("批量删除[2]名读者。"));

        // Delete one.
        child<QComboBox>(w(), "cbListDepart")->setCurrentIndex(0);
        // The department filter was still on 人事处 and has just been set back to the first entry;
        // otherwise v5 would not be listed.
        selectReader(QStringLiteral("v5"));
        answer(true);
        click("btDelSelReader");
        QCOMPARE(count("select count(*) from users where 用户名 = 'v5'"), 0);
        QCOMPARE(events().last().at(1), QStringLiteral("删除用户名[v5]的用户"));
        // v5 was the only reader with 投票=二区, so deleting him must also remove that scope from the
        // list.
        QVERIFY(child<QComboBox>(w(), "cbListRange")->findText(QStringLiteral("投票=二区")) < 0);

        // Empty list refusals.
        child<QRadioButton>(w(), "rbAnId")->setChecked(true);
        child<QSpinBox>(w(), "spinBoxId")->setValue(999999);
        click("btShowReaders");
        QCOMPARE(label("lbNumReaders"), QStringLiteral("0"));
        click("btPiliangYouxiao");
        QCOMPARE(last().text, QStringLiteral("查看的用户表没有读者。"));
        click("btDelBiaoUsers");
        QCOMPARE(last().text, QStringLiteral("查看的用户表没有用户或读者。"));
        click("btDaochuUser");
        QCOMPARE(last().text, QStringLiteral("没有数据，不能导出。"));
    }

    void generatedReaders()
    {
        QSettings ini(store::AppConfig::filePath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("readers/initial_password"), QStringLiteral("init-8642"));
        // QSettings may hold values back in memory. sync() writes them to the file before
        // AppConfig is reset, and both happen before the window opens.
        ini.sync();
        store::AppConfig::reset();
        // A level-2 user holds the code of number 4.
        const qint64 staff = addUser(QStringLiteral("staff"), 2, QStringLiteral("职员"), "1", {{"编号", "10000004"}});
        open();
        // The first number is above the second, and the range still covers 3 to 5. Number 4 would
        // get code 10000004, which staff holds, so only 3 and 5 produce readers.
        child<QSpinBox>(w(), "spinBoxShunxu1")->setValue(5);
        child<QSpinBox>(w(), "spinBoxShunxu2")->setValue(3);
        click("btCreatShuijiUsers");
        QCOMPARE(last().title, QStringLiteral("提示"));
        QVERIFY(last().text.startsWith(QStringLiteral("更新读者:0， 新增读者：2。")));
        QCOMPARE(column(staff, "用户名").toString(), QStringLiteral("staff"));
        const store::Rows rows = store::DBHelper().select(
            QStringLiteral("select 序号,编号,用户名,密码,初始密码,姓名,权限,角色,有效,添加人 from users "
                           "where 编号 like '1000000_' and 权限 = 4 order by 编号"));
        // Two readers give a size of 3, because entry 0 holds no reader. The loop below starts at
        // 1 for the same reason.
        QCOMPARE(rows.size(), 3);
        // The number padded to four digits, then four small letters without l and o, such as
        // 0003abcd.
        const QRegularExpression pattern(QStringLiteral("^000[35][abcdefghijkmnpqrstuvwxyz]{4}$"));
        QStringList names;
        for (qsizetype r = 1; r < rows.size(); ++r) {
            const QVariantList &row = rows.at(r);
            const QString n = r == 1 ? QStringLiteral("3") : QStringLiteral("5");
            QCOMPARE(row.at(0).toString(), n);
            QCOMPARE(row.at(1).toString(), QStringLiteral("1000000") + n);
            const QString name = row.at(2).toString();
            QVERIFY2(pattern.match(name).hasMatch(), qPrintable(name));
            QCOMPARE(row.at(3).toString(), records::passwordDigest(name)); // the name is the password
            // 初始密码 comes from the configured initial password, while 密码 is made from the generated
            // name, so the two digests differ.
            QCOMPARE(row.at(4).toString(), records::passwordDigest(QStringLiteral("init-8642")));
            QCOMPARE(row.at(5).toString(), name);
            QCOMPARE(row.at(6).toLongLong(), 4);
            QCOMPARE(row.at(7).toString(), QStringLiteral("读者"));
            QCOMPARE(row.at(8).toString(), QStringLiteral("1"));
            QCOMPARE(row.at(9).toString(), QStringLiteral("guanli"));
            names << name;
        }
        QCOMPARE(events().last(), (QStringList{"生成随机用户名", "更新读者:0， 新增读者：2。", "2", "用户(guanli)"}));

        // Again: the question counts the readers only; No writes nothing.
        answer(false);
        click("btCreatShuijiUsers");
        // Answering No adds a closing message, which puts the question second from the end.
        QCOMPARE(m_dialogs->shown.at(m_dialogs->shown.size() - 2).text,
                 QStringLiteral("有编号相同的读者信息2行，这些读者信息行将被覆盖。确定继续操作吗？"));
        QCOMPARE(last().text, QStringLiteral("已取消生成随机用户名。"));
        // Nothing in this test clicks btShowReaders, so generating fills the reader list by
        // itself: v1 to v6 plus the two new ones. guanli and staff are not counted.
        QCOMPARE(testing::gridColumn(*readers(), "用户名").size(), 8);
        answer(true);
        click("btCreatShuijiUsers");
        // The rows are matched by 编号, so the second run replaces the names of the same two readers
        // and adds none.
        QVERIFY(last().text.startsWith(QStringLiteral("更新读者:2， 新增读者：0。")));
        QCOMPARE(count("select count(*) from users where 编号 like '1000000_' and 权限 = 4"), 2);
        const store::Rows again = store::DBHelper().select(
            QStringLiteral("select 用户名 from users where 编号 like '1000000_' and 权限 = 4 order by 编号"));
        // A new random name can equal the old one by chance, so one changed name out of two is
        // enough. With 24 letters in four places there are 331776 endings for each number.
        QVERIFY(again.at(1).at(0).toString() != names.at(0) || again.at(2).at(0).toString() != names.at(1));
        QCOMPARE(column(staff, "权限").toLongLong(), 2);
    }

    void exportList()
    {
        open();
        child<QComboBox>(w(), "cbListDepart")->setCurrentText(QStringLiteral("办公室"));
        click("btShowReaders");
        const QString path = m_work->file(QStringLiteral("导出.xlsx"));
        m_dialogs->paths.enqueue(QString()); // cancelled: nothing
        click("btDaochuUser");
        // The file choice itself is not recorded in shown, so an empty list means that cancelling
        // brought up no message either.
        QVERIFY(m_dialogs->shown.isEmpty());
        m_dialogs->paths.enqueue(path);
        click("btDaochuUser");
        QCOMPARE(last().text, QStringLiteral("已保存为：") + path);
        QCOMPARE(events().last(), (QStringList{"读者导出为xlsx", "读者导出为xlsx。", "2", "用户(guanli)"}));

        QString error;
        const formats::Workbook book = formats::readFirstSheet(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Four rows: the title, the headings, and the readers v1 and v2 of 办公室.
        QCOMPARE(book.rowCount, 4);
        QCOMPARE(book.cell(0, 0).text, QStringLiteral("读者导出表"));
        QStringList headers;
        for (int c = 0; c < book.columnCount; ++c)
            headers << items::cellText(book.cell(1, c));
        QCOMPARE(headers, QStringList{"选择"} + people::departReaderColumns());
        // The 选择 column is exported with its heading but without values, which keeps the file's
        // columns in line with the grid: id at 1, 用户名 at 4, 部门 at 10.
        QCOMPARE(book.cell(2, 0).type, formats::Cell::Empty);
        QCOMPARE(book.cell(2, 1).type, formats::Cell::Number); // id
        QCOMPARE(qint64(book.cell(2, 1).number), m_readers.at(0));
        QCOMPARE(book.cell(2, 4).text, QStringLiteral("v1"));
        QCOMPARE(book.cell(2, 10).text, QStringLiteral("办公室"));
    }
};

// The window and its controls are widgets, so the tests need the full application object that this
// macro creates.
QTEST_MAIN(TestWinDepartSet)
#include "tst_windepartset.moc"

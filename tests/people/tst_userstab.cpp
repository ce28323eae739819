/*
 * Drives a people::UsersTab widget through its named buttons, fields and grid cells, and checks
 * the outcome in its labels, the database, the picture files and the recorded events. Qt Test runs
 * init() before and cleanup() after each test function and each data row, so a test starts from
 * the same eight people and a newly built tab. The usual path is to list users or readers, click a
 * grid row, queue the dialog answers and then click a button. That order matters, because a
 * listing clears the selection and a click runs its handler before it returns. What the tab told
 * or asked the user is read back from the scripted dialogs.
 */
#include "HeldLock.h"
#include "PeopleFixture.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "desktop/ElidedLabel.h"
#include "people/UsersTab.h"
#include "records/User.h"
#include "store/RuntimePaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "Controls.h"

using namespace peopletest;
using testing::child;

// Qt Test runs the private slots as tests, so the helpers stay in the plain private section above
// them. A slot whose name ends in _data supplies the rows for the slot of the same name without
// that ending, wherever the two stand in the class.
class TestUsersTab : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Set anew by init(). Tests put replies into its answers and paths queues before a click and
    // read the messages from shown and last() after it.
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<people::UsersTab> m_tab;
    // Row ids of the level 1, 2 and 3 people that init() adds, used to read a column straight from
    // the database instead of trusting the grid.
    qint64 m_setter = 0, m_admin = 0, m_assistant = 0;
    // Reader ids in the order of the table in init(), so at(0) is r1 and at(4) is r5. Inserting a
    // reader anywhere but at the end shifts the indexes used throughout the tests.
    QList<qint64> m_readers;

    people::UsersTab &tab() { return *m_tab; }
    search::MyTableView *grid() { return child<search::MyTableView>(tab(), "dataGridUser"); }
    void click(const char *name) { child<QPushButton>(tab(), QString::fromLatin1(name))->click(); }
    QString label(const char *name) { return testing::labelText(child<QLabel>(tab(), QString::fromLatin1(name))); }
    // Has to be called before the click that asks the question, because the handler has already
    // run when click() returns.
    void answer(bool yes) { m_dialogs->answers.enqueue(yes); }
    testing::ScriptedDialogs::Shown last() const { return m_dialogs->last(); }

    void listReaders() { click("btShowReaders"); }
    void listUsers() { click("btShowUsers"); }
    // Lists the readers and selects the one with that user name.
    void selectReader(const QString &name)
    {
        listReaders();
        // The row is looked up by user name and not assumed, since its position depends on the
        // filters and the order in force. indexOf gives -1 for a name that is not listed, which
        // the next check reports together with the name.
        const int row = int(testing::gridColumn(*grid(), QStringLiteral("用户名")).indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        testing::clickCell(*grid(), row);
        // Proves that the click reached the selection panel, so the buttons pressed later act on
        // this person. A failed check by default leaves just this helper, while the calling test
        // runs on, already marked as failed.
        QCOMPARE(label("selRcode"), name);
    }
    // Works as selectReader() does, but on the users' listing, which holds levels 1 to 3 and
    // people without a level. Readers are not in it.
    void selectUser(const QString &name)
    {
        listUsers();
        const int row = int(testing::gridColumn(*grid(), QStringLiteral("用户名")).indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        testing::clickCell(*grid(), row);
        QCOMPARE(label("selRcode"), name);
    }

private slots:
    void init()
    {
        // The work directory and the scripted dialogs are in place before people are added and the
        // tab is built. cleanup() takes them down in the reverse order.
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        QVERIFY(QDir().mkpath(QStringLiteral("static/userimgs")));
        m_dialogs = testing::ScriptedDialogs::install();
        // The acting user is the level 2 administrator guanli. The expected events end in "2" and
        // "用户(guanli)" for this reason, so a change here has to be carried into those lists.
        records::User::current().用户名 = QStringLiteral("guanli");
        records::User::current().权限 = QStringLiteral("2");
        m_setter = addUser(QStringLiteral("setter"), 1, QStringLiteral("设置员"), "1", {{"编号", "A01"}});
        m_admin = addUser(QStringLiteral("guanli"), 2, QStringLiteral("管理员"), "1", {{"编号", "A02"}});
        m_assistant = addUser(QStringLiteral("fuzhu"), 3, QStringLiteral("助理"), "1", {{"编号", "A03"}});
        m_readers.clear();
        // The rows are chosen so that each filter tells them apart: 编号 runs against the insertion
        // order, 有效 is "1", "0" or empty, 办公室 has one valid and one invalid reader, and the names
        // differ in the order of 张 and 三 or hold a percent sign.
        const QList<QStringList> readers = {
            // 用户名, 姓名, 部门, 有效, 查阅范围, 编号
            {"r1", "张小三", "办公室", "1", "投票=一区", "R05"},
            {"r2", "李四", "人事处", "1", "", "R02"},
            {"r3", "张三", "办公室", "0", "", "R03"},
            {"r4", "王%五", "财务处", "", "", "R01"},
            {"r5", "三张", "人事处", "1", "姓名=姓名", "R04"},
        };
        // Level 4 makes these people readers. The ids are collected in table order, which the
        // m_readers indexes rely on.
        for (const QStringList &r : readers)
            m_readers << addUser(r.at(0), 4, r.at(1), r.at(3),
                                 {{"部门", r.at(2)}, {"查阅范围", r.at(4)}, {"编号", r.at(5)}});
        m_tab = std::make_unique<people::UsersTab>();
        m_tab->resize(1200, 800);
        m_tab->show();
        // Clicks on cells and the measured positions of controls need a window that is really on
        // screen, so the test waits for that.
        QVERIFY(QTest::qWaitForWindowExposed(m_tab.get()));
    }
    void cleanup()
    {
        // The tab goes first, while the dialogs and the work directory it may still use exist.
        // Then the scripted dialogs are uninstalled, and the directory is released last.
        m_tab.reset();
        desktop::Dialogs::install(nullptr);
        m_work.reset();
    }

    void listsAndDisplayRule()
    {
        // The bytes only have to be non-empty for the grid to show "有"; they are no complete
        // picture. update2 gives the number of changed rows, so comparing with 1 also proves that
        // the id matched.
        QVERIFY(store::DBHelper().update2(QStringLiteral("update users set 照片 = ? where id = ?"),
                                          {QByteArray("\x89PNG"), m_admin}) == 1);
        listUsers();
        // The two counters exclude each other: listing one group sets the other's count to 0, as
        // the reader listing further down shows the other way round.
        QCOMPARE(label("lbNumUsers"), QStringLiteral("3"));
        QCOMPARE(label("lbNumReaders"), QStringLiteral("0"));
        QCOMPARE(grid()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("选择"));
        QCOMPARE(grid()->model()->index(0, 0).data(search::ResultModel::ButtonTextRole).toString(),
                 QStringLiteral("选择"));
        // Ordered by 编号; passwords hidden; a photo shows as "有".
        QCOMPARE(testing::gridColumn(*grid(), "用户名"), (QStringList{"setter", "guanli", "fuzhu"}));
        QCOMPARE(testing::gridColumn(*grid(), "密码"), QStringList(3, "***"));
        QCOMPARE(testing::gridColumn(*grid(), "初始密码"), QStringList(3, "***"));
        QCOMPARE(testing::gridColumn(*grid(), "照片"), (QStringList{"", "有", ""}));
        // Typing over one password cell unmasks no digest, not even in the typed cell.
        for (const char *heading : {"密码", "初始密码"}) {
            QAbstractItemModel *model = grid()->model();
            int column = 0;
            while (model->headerData(column, Qt::Horizontal).toString() != QString::fromUtf8(heading))
                ++column;
            // Row 1 is guanli. The whole column is compared afterwards, so an edit that unmasked a
            // neighbouring row would show too.
            const QModelIndex cell = model->index(1, column);
            grid()->setCurrentIndex(cell);
            grid()->edit(cell);
            auto *editor = grid()->viewport()->findChild<QLineEdit *>();
            QVERIFY(editor);
            editor->setText(QStringLiteral("typed"));
            QTest::keyClick(editor, Qt::Key_Return);
            // An item view disposes of a closed editor by deferred deletion. Flushing those events
            // here keeps the second pass of the loop from finding the first pass's line edit under
            // the viewport.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(testing::gridColumn(*grid(), heading), QStringList(3, "***"));
        }

        // A person without a level is listed with the users, where it can be found and put right.
        addPerson({{"用户名", "nolevel"}, {"编号", "A04"}});
        listUsers();
        QCOMPARE(testing::gridColumn(*grid(), "用户名"), (QStringList{"setter", "guanli", "fuzhu", "nolevel"}));

        listReaders();
        QCOMPARE(label("lbNumUsers"), QStringLiteral("0"));
        QCOMPARE(label("lbNumReaders"), QStringLiteral("5"));
        // The department list: every department after "-全部部门-".
        auto *departments = child<QComboBox>(tab(), "cbListDepart");
        // Four entries are the heading plus the three distinct departments of the five readers:
        // 办公室 and 人事处 occur twice but are listed once.
        QCOMPARE(departments->count(), 4);
        QCOMPARE(departments->itemText(0), QStringLiteral("-全部部门-"));
        QCOMPARE(departments->itemText(1), QStringLiteral("人事处"));
        // The new department is in the database at once, but the list stays at 4 until
        // btFreshDepart reads it again and makes it 5.
        addUser(QStringLiteral("r6"), 4, QStringLiteral("新人"), "1", {{"部门", "档案室"}});
        QCOMPARE(departments->count(), 4);
        click("btFreshDepart");
        QCOMPARE(departments->count(), 5);
    }

    void readerFilters_data()
    {
        QTest::addColumn<QString>("validity");
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QStringList>("listed");
        // Without an order column the readers come as they were added. By 编号 they would start with
        // r4 (R01), so this row would notice a default sort.
        QTest::newRow("all in store order") << "rballReaders"
                                            << ""
                                            << ""
                                            << "" << false << QStringList{"r1", "r2", "r3", "r4", "r5"};
        QTest::newRow("valid") << "rbyouxiaoReaders"
                               << ""
                               << ""
                               << "" << false << QStringList{"r1", "r2", "r5"};
        // r3 has "0" and r4 has an empty value. Invalid therefore means anything but "1", and a
        // filter testing for equality with "0" would lose r4.
        QTest::newRow("invalid takes NULL and empty too") << "rbwuxiaoReaders"
                                                          << ""
                                                          << ""
                                                          << "" << false << QStringList{"r3", "r4"};
        QTest::newRow("department") << "rballReaders"
                                    << "办公室"
                                    << ""
                                    << "" << false << QStringList{"r1", "r3"};
        // The blank matches nothing as well as some text: "张 三" finds 张小三 (r1) and 张三 (r3). 三张
        // (r5) has both characters in the wrong order and stays out.
        QTest::newRow("blank stands for any run") << "rballReaders"
                                                  << ""
                                                  << "张 三"
                                                  << "" << false << QStringList{"r1", "r3"};
        // Only r4, 王%五, contains the character. Passed on as a pattern wildcard it would match all
        // five readers.
        QTest::newRow("percent matches itself") << "rballReaders"
                                                << ""
                                                << "%"
                                                << "" << false << QStringList{"r4"};
        // The numbers R05, R04, R03, R02 and R01 belong to r1, r5, r3, r2 and r4.
        QTest::newRow("order by 编号 descending") << "rballReaders"
                                                  << ""
                                                  << ""
                                                  << "编号" << true << QStringList{"r1", "r5", "r3", "r2", "r4"};
        // The name matches r1 and r3, both in 办公室, and validity then drops r3. The outer blanks
        // and the doubled inner one must not change the match.
        QTest::newRow("all filters") << "rbyouxiaoReaders"
                                     << "办公室"
                                     << " 张  三 "
                                     << "姓名" << false << QStringList{"r1"};
    }
    void readerFilters()
    {
        QFETCH(QString, validity);
        QFETCH(QString, department);
        QFETCH(QString, name);
        QFETCH(QString, order);
        QFETCH(bool, descending);
        QFETCH(QStringList, listed);
        // The button is set by its object name from the row, and the empty fields of a row leave
        // the matching combo box as the new tab has it.
        child<QRadioButton>(tab(), validity)->setChecked(true);
        if (!department.isEmpty())
            child<QComboBox>(tab(), "cbListDepart")->setCurrentText(department);
        // The name filter counts only while its box is ticked. Ticking it with an empty name would
        // bring up the refusal that emptyNameFilterListsNothing() covers.
        child<QCheckBox>(tab(), "cbAnRXingming")->setChecked(!name.isEmpty());
        child<QLineEdit>(tab(), "txtRXingming")->setText(name);
        if (!order.isEmpty())
            child<QComboBox>(tab(), "cbOrderbyZD")->setCurrentText(order);
        child<QRadioButton>(tab(), descending ? "rbZDnixu" : "rbZDshunxu")->setChecked(true);
        // Return in the name box lists as the button does.
        QTest::keyClick(child<QLineEdit>(tab(), "txtRXingming"), Qt::Key_Return);
        QCOMPARE(testing::gridColumn(*grid(), "用户名"), listed);
        QCOMPARE(label("lbNumReaders"), QString::number(listed.size()));
        // A valid combination of filters lists without showing a message.
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void emptyNameFilterListsNothing()
    {
        // Fills the grid first, so that the null model at the end proves the old listing was taken
        // away and not merely that none had been made.
        listReaders();
        child<QCheckBox>(tab(), "cbAnRXingming")->setChecked(true);
        // Blanks alone count as an empty name, so the text is judged after trimming.
        child<QLineEdit>(tab(), "txtRXingming")->setText(QStringLiteral("   "));
        listReaders();
        QCOMPARE(last().text, QStringLiteral("选择按姓名查询，姓名不能为空。"));
        QCOMPARE(label("lbNumReaders"), QStringLiteral("0"));
        QCOMPARE(grid()->model(), nullptr);
    }

    void selectionPanel()
    {
        QVERIFY(writePicture(QStringLiteral("static/userimgs/r1.png")));
        // Two columns hold two different things: 图片 a path below static, 照片 the picture's bytes.
        // The path is stored with a backslash on purpose, as the panel has to show it with a
        // forward slash and still find the file.
        QVERIFY(store::DBHelper().update2(QStringLiteral("update users set 图片 = ?, 照片 = ? where id = ?"),
                                          {QStringLiteral("userimgs\\r1.png"),
                                           [] {
                                               QFile f(QStringLiteral("static/userimgs/r1.png"));
                                               f.open(QIODevice::ReadOnly);
                                               return f.readAll();
                                           }(),
                                           m_readers.at(0)}) == 1);
        selectReader(QStringLiteral("r1"));
        QCOMPARE(label("lbSelRid"), QString::number(m_readers.at(0)));
        QCOMPARE(label("selRname"), QStringLiteral("张小三"));
        QCOMPARE(label("lbSelRole"), QStringLiteral("4"));
        QCOMPARE(label("lbselRyouxiao"), QStringLiteral("1"));
        QCOMPARE(label("tbSelectRange"), QStringLiteral("投票=一区"));
        QCOMPARE(child<QLineEdit>(tab(), "txt_srcImg")->text(), QStringLiteral("userimgs/r1.png"));
        QVERIFY(!child<QLabel>(tab(), "xuexiao_img")->pixmap().isNull());
        QVERIFY(!child<QLabel>(tab(), "lb_srcImg")->pixmap().isNull());
        // The picture found through the path is shown as a thumbnail at most 80 pixels wide, which
        // keeps a large file from stretching the panel.
        QVERIFY(child<QLabel>(tab(), "lb_srcImg")->pixmap().width() <= 80);

        // Stored text is plain text and never widens the panel.
        const QString markup = QStringLiteral("<b>加粗</b>") + QString(300, QChar(0x540d));
        QVERIFY(store::DBHelper().update2(QStringLiteral("update users set 姓名 = ? where id = ?"),
                                          {markup, m_readers.at(0)}) == 1);
        // Selecting again lists again, and that brings the changed name from the database into the
        // grid and the panel.
        selectReader(QStringLiteral("r1"));
        auto *name = child<desktop::ElidedLabel>(tab(), "selRname");
        QCOMPARE(name->fullText(), markup);
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QVERIFY(name->text() != markup); // shown shortened
        // A tool tip is treated as rich text when it looks like it, so the name has to be escaped
        // there even though the label itself is plain text.
        QVERIFY(name->toolTip().contains(QStringLiteral("&lt;b&gt;")));
        // The upper bound on the size hint stops a long name from asking for more room, and the
        // small minimum lets the layout shrink the label below its text.
        QVERIFY(name->sizeHint().width() <= 400);
        QVERIFY(name->minimumSizeHint().width() < 50);

        click("btQuxiaoSelectU");
        QVERIFY(label("lbSelRid").isEmpty());
        QVERIFY(child<QLabel>(tab(), "xuexiao_img")->pixmap().isNull());
        // Every listing clears the panel as well.
        selectReader(QStringLiteral("r2"));
        listUsers();
        QVERIFY(label("selRcode").isEmpty());
    }

    // Each row pairs a button that acts on the selected person with the message it gives when
    // nobody is selected. A new button of that kind belongs in this table.
    void selectionNeeded_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("photo delete") << "btDelXiaoHui"
                                      << "请选择欲删除照片的用户！";
        QTest::newRow("photo upload") << "btUpXiaoHui"
                                      << "请选择欲上传照片的用户！";
        QTest::newRow("picture path") << "btUpdtImgSrc"
                                      << "请选择用户！";
        QTest::newRow("invalid") << "btselRshixiao"
                                 << "请选择欲设置失效的用户！";
        QTest::newRow("valid") << "btselRyouxiao"
                               << "请选择欲设置有效的用户！";
        QTest::newRow("delete") << "btDelSelReader"
                                << "请选择欲删除的用户！";
        QTest::newRow("initial password") << "btselChushiMima"
                                          << "请选择用户！";
        QTest::newRow("new password") << "btUpdSelReaderPwd"
                                      << "请选择用户！";
        QTest::newRow("scope") << "btUptSelRange"
                               << "请选择欲修改查阅范围的用户！";
    }
    // The selection panel keeps its controls where they are, whatever it shows: a person with long
    // texts, a short one, or nobody.
    void selectionPanelKeepsItsPlace()
    {
        const QString longName(60, QChar(0x957F));
        // The person has to exist before the listing below. The user name, name, scope and picture
        // path are all long, so each text shown in the panel gets its chance to push a control
        // aside.
        addUser(QStringLiteral("r6-") + QString(40, QLatin1Char('x')), 4, longName, "1",
                {{"编号", "R06"},
                 {"查阅范围", QStringLiteral("姓名=") + longName},
                 {"图片", QStringLiteral("userimgs/") + QString(80, QLatin1Char('p')) + QStringLiteral(".png")}});
        // Maps object names to rectangles in the tab's coordinates, for visible controls only.
        // Labels are left out because their contents, and so their sizes, may differ from person
        // to person.
        const auto places = [this] {
            QMap<QString, QRect> found;
            for (QWidget *control : tab().findChildren<QWidget *>()) {
                if (!control->objectName().isEmpty() && control->isVisible() &&
                    (qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control) ||
                     qobject_cast<QGroupBox *>(control) || control->objectName() == QStringLiteral("dataGridUser")))
                    found.insert(control->objectName(), QRect(control->mapTo(&tab(), QPoint(0, 0)), control->size()));
            }
            return found;
        };
        listReaders();
        // Layout changes are carried out through posted events, so they are processed before each
        // measurement. Otherwise the old places would be measured.
        QApplication::processEvents();
        const QMap<QString, QRect> empty = places();
        QVERIFY(empty.contains(QStringLiteral("btUpXiaoHui")));
        // The long person comes first and the short one second, so the panel also has to hold its
        // place when the texts shrink again.
        for (const QString &name : {QStringLiteral("r6-") + QString(40, QLatin1Char('x')), QStringLiteral("r2")}) {
            selectReader(name);
            QApplication::processEvents();
            const QMap<QString, QRect> shown = places();
            // A control that has disappeared yields an empty rectangle from value() and so counts
            // as moved. The comparison of the whole maps at the end would also notice an added
            // control.
            for (auto it = empty.cbegin(); it != empty.cend(); ++it)
                QVERIFY2(shown.value(it.key()) == it.value(),
                         qPrintable(QStringLiteral("%1 moved with %2").arg(it.key(), name)));
        }
        click("btQuxiaoSelectU");
        QApplication::processEvents();
        QCOMPARE(places(), empty);
    }

    void selectionNeeded()
    {
        QFETCH(QString, button);
        QFETCH(QString, text);
        // The list is filled but no row is clicked, so the message is about the missing selection
        // and not about an empty grid.
        listReaders();
        child<QPushButton>(tab(), button)->click();
        // Exactly one message means that the handler stopped at the missing selection and asked no
        // confirmation afterwards.
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(last().title, QStringLiteral("选择用户"));
        QCOMPARE(last().text, text);
        QVERIFY(events().isEmpty());
    }

    // Walks through the checks before the question, then both answers to it. The state is read
    // from the database after "no" and after "yes", because the message alone would not prove a
    // change.
    void oneValidity()
    {
        // Only readers.
        selectUser(QStringLiteral("fuzhu"));
        click("btselRshixiao");
        QCOMPARE(last().text, QStringLiteral("只能对权限为4的用户（即读者）设置有效或失效。"));
        // Already invalid.
        selectReader(QStringLiteral("r3"));
        click("btselRshixiao");
        QCOMPARE(last().title, QStringLiteral("不需设置失效"));
        // No keeps everything.
        answer(false);
        click("btselRyouxiao");
        QCOMPARE(last().title, QStringLiteral("设置所选用户有效确认"));
        QCOMPARE(column(m_readers.at(2), "有效").toString(), QStringLiteral("0"));
        answer(true);
        click("btselRyouxiao");
        QCOMPARE(last().text, QStringLiteral("已设置有效，请刷新查看读者或用户查看实际设置结果。"));
        QCOMPARE(column(m_readers.at(2), "有效").toString(), QStringLiteral("1"));
        // The panel shows the new value at once, although the grid has to be listed again to show
        // it.
        QCOMPARE(label("lbselRyouxiao"), QStringLiteral("1"));
        QCOMPARE(events(), (QList<QStringList>{{"用户有效", "设置用户名[r3]有效", "2", "用户(guanli)"}}));
        // A value other than "0" and "1" passes both tests.
        selectReader(QStringLiteral("r4"));
        answer(true);
        click("btselRshixiao");
        QCOMPARE(column(m_readers.at(3), "有效").toString(), QStringLiteral("0"));
    }

    void batchOperationsNeedReaders()
    {
        // Nothing has been listed yet, so the check for an empty grid answers before the one for
        // the level.
        click("btPiliangShixiao");
        QCOMPARE(last().text, QStringLiteral("查看的用户表没有用户或读者。"));
        listUsers();
        answer(true);
        click("btPiliangShixiao");
        QCOMPARE(last().text, QStringLiteral("只能对权限为4的用户（即读者）设置失效。"));
        click("btPiliangDelUsers");
        QCOMPARE(last().text, QStringLiteral("批量删除时，只能删除权限为4的无效用户（即读者）。"));
        click("btUptAllRange");
        QCOMPARE(last().text, QStringLiteral("只能对权限为4的用户（即读者）批量修改查阅范围。"));
        // The six are setter, guanli, fuzhu, r1, r2 and r5. The count matches the start, so none
        // of the refused batch operations changed a validity.
        QCOMPARE(count("select count(*) from users where 有效 = '1'"), 6);
        QVERIFY(events().isEmpty());
    }

    void batchInvalidCountsListed()
    {
        // The filter narrows the batch as well: it acts on the listed readers r1 and r3, not on
        // the whole table.
        child<QComboBox>(tab(), "cbListDepart")->setCurrentText(QStringLiteral("办公室"));
        listReaders();
        QCOMPARE(label("lbNumReaders"), QStringLiteral("2"));
        answer(true);
        click("btPiliangShixiao");
        // n is the number listed, the already invalid r3 included.
        QCOMPARE(last().text, QStringLiteral("已批量设置[2]名读者失效。"));
        // The two are r1, just changed, and r3. r4 is invalid as well, but its value is empty and
        // does not equal '0'. r2, in another department, keeps its "1".
        QCOMPARE(count("select count(*) from users where 有效 = '0'"), 2);
        QCOMPARE(column(m_readers.at(1), "有效").toString(), QStringLiteral("1"));
        QCOMPARE(events().last().at(1), QStringLiteral("批量设置[2]名读者失效。"));
    }

    void deleteOnePerson()
    {
        // The system setter stays.
        selectUser(QStringLiteral("setter"));
        click("btDelSelReader");
        QCOMPARE(last().text, QStringLiteral("不能删除系统设置员用户。"));
        // The only valid item administrator stays, also beside an invalid one.
        addUser(QStringLiteral("old-admin"), 2, QString(), "0");
        selectUser(QStringLiteral("guanli"));
        click("btDelSelReader");
        QCOMPARE(last().text, QStringLiteral("至少需要保留一个项目管理员权限的用户名。可新建后再删除原有的。"));
        QCOMPARE(count("select count(*) from users where 用户名 = 'guanli'"), 1);

        // A reader with fingerprints and a picture file: all go; a file another person names stays.
        QVERIFY(writePicture(QStringLiteral("static/userimgs/own.png")));
        QVERIFY(writePicture(QStringLiteral("static/userimgs/shared.png")));
        store::DBHelper db;
        db.update2(QStringLiteral("update users set 图片 = 'userimgs/own.png' where id = ?"), {m_readers.at(0)});
        // r2 and r5 name the same file. Deleting r2 later must leave it, because r5's row still
        // points to it.
        db.update2(QStringLiteral("update users set 图片 = 'userimgs/shared.png' where id in (?, ?)"),
                   {m_readers.at(1), m_readers.at(4)});
        // One fingerprint row each for r1 and r2. After r1 is deleted the total must be 1, which
        // shows that the deletion is limited to that person's id.
        db.insert(QStringLiteral("insert into zhiwens (uid, fingerprint_template) values (?, ?)"),
                  {m_readers.at(0), QByteArray("tpl")});
        db.insert(QStringLiteral("insert into zhiwens (uid, fingerprint_template) values (?, ?)"),
                  {m_readers.at(1), QByteArray("tpl")});
        selectReader(QStringLiteral("r1"));
        // The first round says no and checks that the row is still there. The second says yes and
        // checks the row, the fingerprints, the file, the counter and the event.
        answer(false);
        click("btDelSelReader");
        QCOMPARE(last().text,
                 QStringLiteral(
                     "点击确定将删除所选的用户(及其图片和指纹)，删除后将无法恢复，请慎重处理。确定要删除用户(r1)吗？"));
        QCOMPARE(count("select count(*) from users where id = ?", {m_readers.at(0)}), 1);
        answer(true);
        click("btDelSelReader");
        QCOMPARE(count("select count(*) from users where id = ?", {m_readers.at(0)}), 0);
        QCOMPARE(count("select count(*) from zhiwens where uid = ?", {m_readers.at(0)}), 0);
        QCOMPARE(count("select count(*) from zhiwens"), 1);
        QVERIFY(!QFile::exists(QStringLiteral("static/userimgs/own.png")));
        QCOMPARE(label("lbNumReaders"), QStringLiteral("4")); // listed again
        QCOMPARE(events().last(), (QStringList{"删除用户", "删除用户名[r1]的用户", "2", "用户(guanli)"}));

        selectReader(QStringLiteral("r2"));
        answer(true);
        click("btDelSelReader");
        QVERIFY(QFile::exists(QStringLiteral("static/userimgs/shared.png")));

        // With a second valid administrator, one of them can go.
        addUser(QStringLiteral("guanli2"), 2);
        selectUser(QStringLiteral("guanli2"));
        answer(true);
        click("btDelSelReader");
        QCOMPARE(count("select count(*) from users where 用户名 = 'guanli2'"), 0);
        // Four remain: setter, guanli, fuzhu and the invalid old-admin.
        QCOMPARE(label("lbNumUsers"), QStringLiteral("4"));
    }

    void deleteNeverRemovesFilesOutsideStatic()
    {
        QVERIFY(writePicture(QStringLiteral("outside.png")));
        // Stored paths start from static, so this one climbs out to outside.png beside it. The
        // person is deleted all the same, and just the file is left alone.
        QVERIFY(store::DBHelper().update2(QStringLiteral("update users set 图片 = '../outside.png' where id = ?"),
                                          {m_readers.at(0)}) == 1);
        selectReader(QStringLiteral("r1"));
        answer(true);
        click("btDelSelReader");
        QCOMPARE(count("select count(*) from users where id = ?", {m_readers.at(0)}), 0);
        QVERIFY(QFile::exists(QStringLiteral("outside.png")));
    }

    void batchDeleteInvalid()
    {
        // With the valid readers r1, r2 and r5 listed there is nothing to delete, although r3 and
        // r4 are in the table. The batch looks at the listing, not at the database as a whole.
        child<QRadioButton>(tab(), "rbyouxiaoReaders")->setChecked(true);
        listReaders();
        answer(true);
        click("btPiliangDelUsers");
        QCOMPARE(last().title, QStringLiteral("删除错误"));
        QCOMPARE(last().text, QStringLiteral("上表中没有无效读者。"));

        QVERIFY(writePicture(QStringLiteral("static/userimgs/r3.png")));
        store::DBHelper().update2(QStringLiteral("update users set 图片 = 'userimgs/r3.png' where id = ?"),
                                  {m_readers.at(2)});
        child<QRadioButton>(tab(), "rballReaders")->setChecked(true);
        listReaders();
        answer(true);
        click("btPiliangDelUsers");
        // The two are r3 with "0" and r4 with an empty value, so deletion uses the same meaning of
        // invalid as the filter. r1, r2 and r5 are left, which gives the 3 below.
        QCOMPARE(last().text, QStringLiteral("已批量删除[2]名失效读者。"));
        QCOMPARE(count("select count(*) from users where 权限 = 4"), 3);
        QVERIFY(!QFile::exists(QStringLiteral("static/userimgs/r3.png")));
        QCOMPARE(label("lbNumReaders"), QStringLiteral("3"));
        QCOMPARE(events().last().at(1), QStringLiteral("批量删除[2]名失效读者。"));
    }

    void passwords()
    {
        selectReader(QStringLiteral("r2"));
        // No answer is queued here, because an empty password is refused before the question is
        // asked.
        click("btUpdSelReaderPwd");
        QCOMPARE(last().text, QStringLiteral("新密码不能为空！"));
        // The blanks around the password are trimmed before it is digested: the stored value has
        // to equal the digest of "新密码1".
        child<QLineEdit>(tab(), "txtRNewPwd")->setText(QStringLiteral("  新密码1 "));
        answer(true);
        click("btUpdSelReaderPwd");
        QCOMPARE(last().text, QStringLiteral("已修改用户名[r2]新密码。"));
        QCOMPARE(column(m_readers.at(1), "密码").toString(), records::passwordDigest(QStringLiteral("新密码1")));
        QVERIFY(child<QLineEdit>(tab(), "txtRNewPwd")->text().isEmpty());

        answer(true);
        click("btselChushiMima");
        QCOMPARE(last().text, QStringLiteral("已恢复用户名[r2]的初始密码。"));
        // Restoring copies the stored initial value, so the two columns are compared with each
        // other and the test needs no plain initial password.
        QCOMPARE(column(m_readers.at(1), "密码"), column(m_readers.at(1), "初始密码"));
        QCOMPARE(events().mid(events().size() - 2),
                 (QList<QStringList>{{"修改新密码", "修改用户名[r2]新密码", "2", "用户(guanli)"},
                                     {"恢复初始密码", "恢复用户名[r2]的初始密码", "2", "用户(guanli)"}}));

        // The system setter's account is not an item administrator's to take over.
        const QVariant setterPassword = column(m_setter, "密码");
        selectUser(QStringLiteral("setter"));
        child<QLineEdit>(tab(), "txtRNewPwd")->setText(QStringLiteral("taken"));
        // A "yes" is queued although a refusal is expected, so the unchanged password cannot be
        // explained by a declined question. The comparison with the value saved beforehand is the
        // real proof.
        answer(true);
        click("btUpdSelReaderPwd");
        QCOMPARE(last().text, QStringLiteral("不能修改系统设置员的密码。"));
        answer(true);
        click("btselChushiMima");
        QCOMPARE(last().text, QStringLiteral("不能修改系统设置员的密码。"));
        QCOMPARE(column(m_setter, "密码"), setterPassword);
    }

    void scopes()
    {
        // r3 is refused for being invalid and guanli for the level, with a separate message for
        // each. Both refusals come without a queued answer.
        selectReader(QStringLiteral("r3"));
        click("btUptSelRange");
        QCOMPARE(last().text, QStringLiteral("对无效用户，不需修改查阅范围。"));
        selectUser(QStringLiteral("guanli"));
        click("btUptSelRange");
        QCOMPARE(last().text, QStringLiteral("不能对权限为1或2的用户修改查阅范围。"));

        selectReader(QStringLiteral("r2"));
        // The blanks are trimmed before storing, and the panel shows the new scope without another
        // listing.
        child<QLineEdit>(tab(), "txtSelectRange")->setText(QStringLiteral(" 投票=二区 "));
        answer(true);
        click("btUptSelRange");
        QCOMPARE(column(m_readers.at(1), "查阅范围").toString(), QStringLiteral("投票=二区"));
        QCOMPARE(label("tbSelectRange"), QStringLiteral("投票=二区"));
        QCOMPARE(events().last().at(1), QStringLiteral("修改用户名[r2]查阅范围"));

        // All listed: only the valid ones change.
        listReaders();
        child<QLineEdit>(tab(), "txtSelectRange")->setText(QStringLiteral("投票=三区"));
        answer(true);
        click("btUptAllRange");
        // Of the five listed readers r1, r2 and r5 are valid, hence 3. batchInvalidCountsListed()
        // differs here: its message counts the listed readers, this one the changed ones.
        QCOMPARE(last().text, QStringLiteral("已批量修改[3]名读者的查阅范围。"));
        QCOMPARE(count("select count(*) from users where 查阅范围 = '投票=三区'"), 3);
        QCOMPARE(column(m_readers.at(2), "查阅范围").toString(), QString());
    }

    // An empty message stands for a successful upload. photoUpload() builds the file from the
    // kind, and a kind without a branch of its own is treated as the oversized file.
    void photoUpload_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("png") << "png"
                             << "";
        QTest::newRow("large jpeg is scaled down") << "big"
                                                   << "";
        QTest::newRow("text named .png") << "text"
                                         << "所选文件不是可以读取的图片(jpg、png、gif)，不能上传。";
        QTest::newRow("truncated png") << "truncated"
                                       << "所选文件不是可以读取的图片(jpg、png、gif)，不能上传。";
        QTest::newRow("over 10 MB") << "huge"
                                    << "所选图片文件大于10MB，不能上传。";
    }
    void photoUpload()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // The file is called chosen.png for every kind, so the name says nothing about the content
        // and the result depends on the bytes read.
        const QString chosen = m_work->file(QStringLiteral("chosen.png"));
        if (kind == QLatin1String("png")) {
            QVERIFY(writePicture(chosen));
        } else if (kind == QLatin1String("big")) {
            // JPEG data under a .png name, with a width of 3000 above the limit of 2000 that is
            // checked on the stored photo.
            QVERIFY(writePicture(chosen, "JPG", {3000, 1500}));
        } else {
            QFile file(chosen);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("text")) {
                file.write("not a picture at all");
            } else if (kind == QLatin1String("truncated")) {
                QVERIFY(writePicture(m_work->file(QStringLiteral("full.png"))));
                QFile full(m_work->file(QStringLiteral("full.png")));
                QVERIFY(full.open(QIODevice::ReadOnly));
                // The first 40 bytes keep the start of a real PNG but not a whole picture, so
                // looking at the signature alone would let it through.
                file.write(full.readAll().left(40));
            } else {
                // 11 × 1024 × 1024 is 11534336 bytes, above 10 MB. The resized file is no picture
                // either, so the expected message also shows that the size is checked before the
                // content.
                QVERIFY(file.resize(11ll * 1024 * 1024));
            }
        }
        // The reader's picture (a camera photo, say), and its path.
        QVERIFY(writePicture(QStringLiteral("static/userimgs/former.png")));
        store::DBHelper().update2(QStringLiteral("update users set 图片 = 'userimgs/former.png' where id = ?"),
                                  {m_readers.at(0)});
        selectReader(QStringLiteral("r1"));
        answer(true);
        // The file dialog takes its reply from the paths queue, which is separate from the yes or
        // no answers. Both are filled before the click.
        m_dialogs->paths.enqueue(chosen);
        click("btUpXiaoHui");
        // The picture and its file stay whatever the upload gives, and no file is written.
        QCOMPARE(column(m_readers.at(0), "图片").toString(), QStringLiteral("userimgs/former.png"));
        QVERIFY(QFile::exists(QStringLiteral("static/userimgs/former.png")));
        // The folder must hold former.png and nothing else, since the upload goes into the 照片
        // column and not into a file.
        QCOMPARE(QDir(QStringLiteral("static/userimgs")).entryList(QDir::Files), QStringList{"former.png"});
        if (!message.isEmpty()) {
            QCOMPARE(last().text, message);
            QVERIFY(column(m_readers.at(0), "照片").isNull());
            QVERIFY(events().isEmpty());
            return;
        }
        // The decoded picture as JPEG becomes the photo.
        const QByteArray bytes = column(m_readers.at(0), "照片").toByteArray();
        QImage image;
        // Reading the bytes explicitly as JPG proves that the PNG was converted and not stored as
        // it came.
        QVERIFY(image.loadFromData(bytes, "JPG"));
        QVERIFY(image.width() <= 2000 && image.height() <= 2000);
        QVERIFY(!child<QLabel>(tab(), "xuexiao_img")->pixmap().isNull());
        QCOMPARE(child<QLineEdit>(tab(), "txt_srcImg")->text(), QStringLiteral("userimgs/former.png"));
        QCOMPARE(events(), (QList<QStringList>{{"上传照片", "上传用户名[r1]的照片", "2", "用户(guanli)"}}));

        // Deleting the photo empties 照片 only.
        answer(true);
        click("btDelXiaoHui");
        QVERIFY(column(m_readers.at(0), "照片").isNull());
        QVERIFY(child<QLabel>(tab(), "xuexiao_img")->pixmap().isNull());
        // The second click has no answer queued: without a photo the handler reports that nothing
        // needs deleting. The last event is still the one from the first deletion, so the refusal
        // added none after it.
        click("btDelXiaoHui");
        QCOMPARE(last().text, QStringLiteral("所选用户无照片，不需删除。"));
        QCOMPARE(events().last().at(0), QStringLiteral("删除照片"));
    }

    void picturePath_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("backslashes") << " imgs\\r1.png "
                                     << "imgs/r1.png";
        QTest::newRow("empty allowed") << ""
                                       << "";
        // QString() is null, while "" in the other rows gives an empty but non-null string.
        // picturePath() tells refusal from a stored empty path by this difference alone, so the
        // two must not be swapped.
        QTest::newRow("climbing out") << "..\\..\\secret.png" << QString();
        QTest::newRow("absolute") << "/etc/passwd" << QString();
        QTest::newRow("drive") << "C:\\Users\\a.png" << QString();
    }
    void picturePath()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        const bool refused = stored.isNull();
        selectReader(QStringLiteral("r1"));
        child<QLineEdit>(tab(), "txt_srcImg")->setText(typed);
        answer(true);
        click("btUpdtImgSrc");
        if (refused) {
            QCOMPARE(last().kind, QStringLiteral("critical"));
            // r1 starts without a picture path, so an empty column means that the refused text was
            // not stored.
            QVERIFY(column(m_readers.at(0), "图片").toString().isEmpty());
            QVERIFY(events().isEmpty());
            return;
        }
        QCOMPARE(column(m_readers.at(0), "图片").toString(), stored);
        // The row with the empty path stores what was there before and is still recorded as a
        // change.
        QCOMPARE(events(), (QList<QStringList>{{"修改图片位置", "修改用户名[r1]的图片位置", "2", "用户(guanli)"}}));
    }

    void reportOfTheSelectedPerson()
    {
        auto *report = child<QPushButton>(tab(), "btSelUserBaobiao");
        QVERIFY(!report->isEnabled()); // nobody selected
        // The spy has to exist before the click, as it records only the signals emitted after it
        // was made.
        QSignalSpy asked(&tab(), &people::UsersTab::userReportRequested);
        selectReader(QStringLiteral("r2"));
        QVERIFY(report->isEnabled());
        report->click();
        QCOMPARE(asked.size(), 1);
        // The signal carries the database id as text, not the user name.
        QCOMPARE(asked.at(0).at(0).toString(), QString::number(m_readers.at(1)));
        click("btQuxiaoSelectU");
        QVERIFY(!report->isEnabled());
        // Every listing clears the selection as well.
        selectReader(QStringLiteral("r2"));
        listUsers();
        QVERIFY(!report->isEnabled());
    }

    void importWindowOpensModally()
    {
        QString opened;
        // click() does not return while the modal window is open, so the timer is started first
        // and fires inside the window's own event loop. There it notes the title and rejects the
        // dialog, which lets the click return. If no dialog is open, opened stays empty and the
        // comparison fails.
        QTimer::singleShot(0, this, [&opened] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                opened = dialog->windowTitle();
                dialog->reject();
            }
        });
        click("btAddReadersXls");
        QCOMPARE(opened, QStringLiteral("Tessera_ 从xls添加或修改用户"));
    }

    void busyDatabaseChangesNothing()
    {
        // Listing and selecting need the database, so they are done before the lock is taken.
        selectReader(QStringLiteral("r2"));
        {
            // The inner block limits how long the lock is held: its destructor runs before the
            // column and the events are read below. While it lives, a change and a listing both
            // have to end in the busy message.
            testing::HeldLock lock;
            QVERIFY(lock.held());
            answer(true);
            click("btselRshixiao");
            QCOMPARE(last().text, store::busyMessage());
            listReaders();
            QCOMPARE(last().text, store::busyMessage());
        }
        QCOMPARE(column(m_readers.at(1), "有效").toString(), QStringLiteral("1"));
        QVERIFY(events().isEmpty());
    }
};

// Supplies main() with a QApplication, which widgets need. The include after it brings in the
// generated meta-object code, required here because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_MAIN(TestUsersTab)
#include "tst_userstab.moc"

/*
 * Drives the WinZhiwenSet window the way a user would, by pressing its buttons and grid rows, and
 * checks the labels, status text, grid and database rows that result. A software reader supplies
 * finger presses, scripted dialogs give queued answers, and a video file stands in for the camera.
 * The tests share the fixture members: init fills a fresh work folder and database with people,
 * and cleanup takes it down again. A test first puts its rows, files and factories in place, then
 * calls open(); finger actions also need connectReader(), and those about one person need that
 * person selected.
 */
#include "FingerDoubles.h"
#include "ScriptedDialogs.h"
#include "TestVideo.h"
#include "TestWorkDir.h"

#include "desktop/ElidedLabel.h"
#include "devices/FingerCache.h"
#include "devices/WinZhiwenSet.h"
#include "hardware/Camera.h"
#include "records/GlobalSetting.h"
#include "records/User.h"
#include "store/AppConfig.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

#include "Controls.h"

using testing::child;
using testing::SoftReader;

namespace {

// Inserts a person and finds the new id through 用户名, so that name must be unique within a test.
// init treats an id of 0 as a failed insert.
qint64 addUser(const store::DBHelper &db, const QString &userName, const QString &name, int level,
               const QString &number, const QString &department, const QString &valid = QStringLiteral("1"))
{
    db.insert(QStringLiteral("insert into users (用户名,姓名,权限,编号,部门,有效,类别,性别) values (?,?,?,?,?,?,?,?)"),
              {userName, name, qint64(level), number, department, valid, QStringLiteral("职工"), QStringLiteral("男")});
    return db.selecttop2(QStringLiteral("select id from users where 用户名 = ?"), {userName}).toLongLong();
}

} // namespace

// Qt Test runs init before and cleanup after each test function, and again for each row of a _data
// table, so every row starts with its own database and window.
class TestWinZhiwenSet : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the window goes before the reader and the work
    // folder it uses. cleanup follows the same order.
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Set by install() in init and not deleted here; cleanup withdraws it by installing a null
    // pointer.
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<SoftReader> m_reader;
    // Stays empty until a test calls open(), so w() and the helpers built on it may not be used
    // before that.
    std::unique_ptr<devices::WinZhiwenSet> m_window;
    store::DBHelper m_db;
    qint64 m_admin = 0, m_reader1 = 0, m_reader2 = 0;

    devices::WinZhiwenSet &w() { return *m_window; }
    // Kept out of init because many tests must add rows, set limits or install a camera factory
    // before the window exists. A failed QVERIFY in a helper leaves only the helper; the calling
    // test runs on.
    void open()
    {
        m_window = std::make_unique<devices::WinZhiwenSet>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void click(const char *name) { child<QPushButton>(w(), QString::fromLatin1(name))->click(); }
    void check(const char *name) { child<QRadioButton>(w(), QString::fromLatin1(name))->setChecked(true); }
    // Looks the widget up as a QLabel and then asks whether it is an ElidedLabel, since an elided
    // label may display a shortened text. fullText() lets long paths and messages be compared
    // whole.
    QString label(const char *name)
    {
        QLabel *found = child<QLabel>(w(), QString::fromLatin1(name));
        if (auto *elided = qobject_cast<desktop::ElidedLabel *>(found))
            return elided->fullText();
        return found->text();
    }
    QString status() { return child<QTextEdit>(w(), "textEditStatus")->toPlainText(); }
    QTableView *grid() { return child<QTableView>(w(), "dataGridUser"); }
    // Finds the column by its header text, so tests do not depend on column positions. The texts
    // come in grid order, which listing() relies on to check sorting. An unknown header gives an
    // empty list, the same as a grid without rows.
    QStringList column(const QString &header)
    {
        QStringList texts;
        QAbstractItemModel *model = grid()->model();
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == header)
                for (int r = 0; r < model->rowCount(); ++r)
                    texts << model->index(r, c).data().toString();
        return texts;
    }
    // Lists everyone and presses the row button "选择" of the user with that 编号.
    void select(const QString &number)
    {
        check("rbAll");
        click("btShowReaders");
        // indexOf takes the first match and gives −1 when the number is not listed. An empty
        // number finds the first person without 编号, which enrolmentEventOfAPersonWithoutNumber
        // uses.
        const int row = int(column(QStringLiteral("编号")).indexOf(number));
        QVERIFY2(row >= 0, qPrintable(number));
        QAbstractItemModel *model = grid()->model();
        // The row button sits in the last column; its caption is read from Qt::UserRole + 1 to
        // make sure the click lands on the right kind of cell.
        const QModelIndex button = model->index(row, model->columnCount() - 1);
        QCOMPARE(button.data(Qt::UserRole + 1).toString(), QStringLiteral("选择"));
        // Needed before visualRect: the click is given in viewport coordinates, and a row scrolled
        // out of view has no point there that a mouse could hit.
        grid()->scrollTo(button);
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(button).center());
        QCOMPARE(label("tbReaderCode"), number);
    }
    // The label is compared right after the click, without waiting, so connecting must be complete
    // when the button's handler returns.
    void connectReader()
    {
        click("btLoadZWYi");
        QCOMPARE(label("tbzwState"), QStringLiteral("指纹仪已打开"));
    }
    // Three presses of one finger through an enrolment started by button.
    void enrolPresses(const char *button, QList<QPair<int, int>> presses)
    {
        // The click must come before the first press, because presses count only while an
        // enrolment is running.
        click(button);
        const QStringList expected = {QStringLiteral("开始第2次采集。"), QStringLiteral("开始第3次采集。")};
        for (int i = 0; i < presses.size(); ++i) {
            m_reader->press(presses.at(i).first, presses.at(i).second);
            // Waits for the window to ask for the next press before giving it: after press 1 for
            // the second prompt, after press 2 for the third. The unstable quality message is
            // accepted as well, so that failing enrolments can use this helper. Nothing is awaited
            // after the third press; the caller waits for the outcome it expects.
            if (i < 2)
                QTRY_VERIFY2(status().contains(expected.at(i)) || status().contains(QStringLiteral("质量不稳定")),
                             qPrintable(status()));
        }
    }
    // For queries that yield a single number; parameters are bound in the order of the question
    // marks.
    qint64 count(const QString &sql, const store::Params &params = {})
    {
        return m_db.selecttop2(sql, params).toLongLong();
    }
    // The column name is put into the SQL text because a name cannot be bound as a parameter, so
    // pass only fixed names. NULL and an empty text both compare equal to QString() here.
    QString userColumn(qint64 id, const char *column)
    {
        return m_db.selecttop2(QStringLiteral("select %1 from users where id = ?").arg(QString::fromUtf8(column)), {id})
            .toString();
    }

private slots:
    void init()
    {
        // Must come first: the database helper and the relative paths used below belong to this
        // folder.
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_db = store::DBHelper(); // the work folder's database
        QDir().mkpath(QStringLiteral("static"));
        m_dialogs = testing::ScriptedDialogs::install();
        m_reader = std::make_unique<SoftReader>();
        // A static setting that outlives a window, so it is set again for every test. The first
        // value limits the wait for a press; enrolmentWithoutAFirstPress lowers it to reach the
        // timeout.
        devices::WinZhiwenSet::setEnrolmentLimits({3000, 0});
        // The cache does not belong to a window, so without this, templates from the previous
        // test's database could still be matched or counted.
        devices::clearTemplateCache();
        // The signed-in user is shared state too. Event rows name this user, as in the description
        // 用户(guanli) that the enrolment test looks for.
        records::User::current().用户名 = QStringLiteral("guanli");
        records::User::current().权限 = QStringLiteral("2");
        m_admin = addUser(m_db, QStringLiteral("guanli"), QStringLiteral("管理员"), 2, QStringLiteral("A001"),
                          QStringLiteral("办公室"));
        m_reader1 = addUser(m_db, QStringLiteral("reader1"), QStringLiteral("张小三"), 4, QStringLiteral("R001"),
                            QStringLiteral("办公室"));
        // R002 is the one marked not valid (有效 0) and the only one in 人事处, which the validity and
        // department rows of listing_data depend on.
        m_reader2 = addUser(m_db, QStringLiteral("reader2"), QStringLiteral("李四"), 4, QStringLiteral("R002"),
                            QStringLiteral("人事处"), QStringLiteral("0"));
        // Level 1 is left out of the window's list, so S001 appears in no expected result and the
        // grid shows three people by default.
        addUser(m_db, QStringLiteral("admin"), QStringLiteral("系统设置员"), 1, QStringLiteral("S001"),
                QStringLiteral("办公室"));
        QVERIFY(m_admin && m_reader1 && m_reader2);
    }
    void cleanup()
    {
        // The window goes first, as it may still hold the reader. The check that follows proves
        // that destroying it gives the reader back, whatever the test left open.
        m_window.reset();
        QVERIFY(!devices::LRUFinger::inUse());
        m_reader.reset();
        // The factories capture values of the finished test, such as a video path in its work
        // folder, so they must not serve the next one.
        hardware::Camera::installFactory({});
        desktop::Dialogs::install(nullptr);
        records::User::current().clear();
        m_work.reset();
    }

    // Checks the order of the two conditions: a missing reader is reported before a missing
    // person. With neither present, 验证 asks for the connection; once connected, the same button
    // asks for a person.
    void actionsNeedReaderAndUser()
    {
        open();
        QCOMPARE(label("tbzwState"), QStringLiteral("未连接"));
        click("btYanzheng");
        QCOMPARE(status(), QStringLiteral("请先点击 加载指纹数 进行指纹仪的连接。"));
        connectReader();
        QCOMPARE(label("lbLoadZwNum"), QStringLiteral("0"));
        QVERIFY(status().contains(QStringLiteral("指纹设备打开成功")));
        // Connecting appends to the status, so the success line and the closing line are both
        // there and are checked with contains and endsWith.
        QVERIFY(status().endsWith(QStringLiteral("指纹仪已打开")));
        const QList<QPair<const char *, QString>> refusals = {
            {"btYanzheng", QStringLiteral("请先选择要验证的用户")},
            {"btDengji", QStringLiteral("请先选择要登记的用户")},
            {"btReDengji", QStringLiteral("请先选择要重新登记的用户")},
        };
        // Whole texts are compared, so each refusal must replace the previous status and not add
        // to it.
        for (const auto &[button, text] : refusals) {
            click(button);
            QCOMPARE(status(), text);
        }
        click("btCloseZWYi");
        QCOMPARE(label("tbzwState"), QStringLiteral("指纹仪未连接"));
        QCOMPARE(status(), QStringLiteral("指纹仪未连接"));
        QVERIFY(!devices::LRUFinger::inUse());
        // Identification needs no selected person, hence its absence from the list above, but it
        // does need the reader, which has just been closed.
        click("btShibie");
        QCOMPARE(status(), QStringLiteral("请先点击 加载指纹数 进行指纹仪的连接。"));
    }

    // One long test because each stage builds on the last: the stored template is verified,
    // identified, replaced and finally deleted, and the selected person carries over between the
    // steps.
    void enrolVerifyIdentifyDelete()
    {
        open();
        connectReader();
        select(QStringLiteral("R001"));
        QCOMPARE(label("tbZwRState"), QStringLiteral("未采集指纹"));

        // Enrolment: three presses of finger 1.
        enrolPresses("btDengji", {{1, 1}, {1, 2}, {1, 3}});
        QTRY_VERIFY2(status().contains(QStringLiteral("【张小三】指纹登记成功")), qPrintable(status()));
        QVERIFY(status().contains(QStringLiteral("3次质量平均分: ")));
        QCOMPARE(label("tbBtState"), QStringLiteral("登记"));
        QCOMPARE(count(QStringLiteral("select count(*) from zhiwens where uid = ?"), {m_reader1}), 1);
        // Kept so that re-enrolment can be shown to have changed the bytes.
        const QByteArray stored =
            m_db.selecttop2(QStringLiteral("select fingerprint_template from zhiwens where uid = ?"), {m_reader1})
                .toByteArray();
        QVERIFY(!stored.isEmpty() && stored.size() <= 512);
        QCOMPARE(userColumn(m_reader1, "指纹"), QStringLiteral("有"));
        QCOMPARE(label("lbLoadZwNum"), QStringLiteral("1"));
        QCOMPARE(label("tbZwRState"), QStringLiteral("已采集指纹"));
        // Rows are A001, R001, R002. The mark of R001 changes without a new search, so the window
        // must refresh the grid itself.
        QCOMPARE(column(QStringLiteral("指纹")), (QStringList{"无", "有", "无"}));
        QCOMPARE(count(QStringLiteral("select count(*) from AlarmInfo where alarmname = '登记指纹' and "
                                      "description = '用户(guanli)'")),
                 1);

        // Verification: the same finger, then another one.
        click("btYanzheng");
        QCOMPARE(label("tbBtState"), QStringLiteral("验证"));
        // The first number is the finger, the second tells its presses apart. Press 4 was not
        // among the enrolled 1 to 3, so the match cannot come from identical input.
        m_reader->press(1, 4);
        QTRY_VERIFY2(status().contains(QStringLiteral("验证成功 (分数: ")), qPrintable(status()));
        QVERIFY(status().contains(QStringLiteral("采集完成")));
        // A second verification has to be started by its own click before finger 2 is tried.
        click("btYanzheng");
        m_reader->press(2, 1);
        QTRY_VERIFY2(status().contains(QStringLiteral("验证失败 (分数: ")), qPrintable(status()));

        // Identification selects the person of the finger; an unknown finger asks again.
        click("btShibie");
        // Starting an identification clears the selected person, so the R001 seen later can come
        // only from the match.
        QCOMPARE(label("tbReaderCode"), QString());
        m_reader->press(3, 1);
        QTRY_VERIFY2(status().contains(QStringLiteral("未找到匹配的指纹\n请按手指进行识别")), qPrintable(status()));
        // No new click here: after an unknown finger the identification is still running and takes
        // the next press.
        m_reader->press(1, 2);
        QTRY_COMPARE(label("tbReaderCode"), QStringLiteral("R001"));
        QVERIFY(status().contains(QStringLiteral("识别成功，用户id: %1 (分数: ").arg(m_reader1)));

        // Re-enrolment replaces the one template.
        enrolPresses("btReDengji", {{1, 2}, {1, 3}, {1, 4}});
        QTRY_VERIFY2(status().contains(QStringLiteral("【张小三】指纹重新登记成功")), qPrintable(status()));
        QCOMPARE(count(QStringLiteral("select count(*) from zhiwens")), 1);
        QVERIFY(m_db.selecttop2(QStringLiteral("select fingerprint_template from zhiwens where uid = ?"), {m_reader1})
                    .toByteArray() != stored);
        QCOMPARE(label("lbLoadZwNum"), QStringLiteral("1"));

        // Deleting: No keeps it; Yes removes row, mark and cache, and the finger no longer identifies.
        m_dialogs->answers.enqueue(false);
        click("btDelZhiwen");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("确定删除所选读者的指纹吗?"));
        QCOMPARE(count(QStringLiteral("select count(*) from zhiwens")), 1);
        m_dialogs->answers.enqueue(true);
        click("btDelZhiwen");
        // After Yes the window shows a second dialog with the result, so last() is now that
        // message and not the question.
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("information"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("已删除读者【张小三】的指纹！"));
        QCOMPARE(count(QStringLiteral("select count(*) from zhiwens")), 0);
        QCOMPARE(userColumn(m_reader1, "指纹"), QString());
        QCOMPARE(label("lbLoadZwNum"), QStringLiteral("0"));
        QCOMPARE(label("tbZwRState"), QStringLiteral("未采集指纹"));
        // With no template left the window only informs and asks nothing, so no answer is queued.
        click("btDelZhiwen");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("删除指纹"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("该读者没有采集指纹，不需删除。"));
        // Shows that the cached template went along with the row. It also clears the selection,
        // which the last step needs to delete with nobody chosen.
        click("btShibie");
        m_reader->press(1, 1);
        QTRY_VERIFY2(status().contains(QStringLiteral("未找到匹配的指纹")), qPrintable(status()));
        QCOMPARE(label("tbReaderCode"), QString());

        click("btDelZhiwen");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择欲删除指纹的读者！"));
    }

    void unstableEnrolmentKeepsNothing()
    {
        open();
        connectReader();
        select(QStringLiteral("R002"));
        // Finger 2 in the second press does not agree with finger 1 in the first, which brings the
        // unstable quality message and ends the enrolment without a row or a mark.
        enrolPresses("btDengji", {{1, 1}, {2, 1}, {1, 2}});
        QTRY_VERIFY2(status().contains(QStringLiteral("未能完成三次采集")), qPrintable(status()));
        QVERIFY(status().contains(QStringLiteral("质量不稳定，请重新采集")));
        QCOMPARE(count(QStringLiteral("select count(*) from zhiwens")), 0);
        QCOMPARE(userColumn(m_reader2, "指纹"), QString());
    }

    // The first press is waited for no longer than any other: without it the enrolment ends.
    void enrolmentWithoutAFirstPress()
    {
        // A shorter limit than the 3000 of init, so the timeout arrives well within the waiting
        // time of QTRY_VERIFY2.
        devices::WinZhiwenSet::setEnrolmentLimits({300, 0});
        open();
        connectReader();
        select(QStringLiteral("R001"));
        click("btDengji");
        QTRY_VERIFY2(status().contains(QStringLiteral("操作超时，请重试\n未能完成三次采集")), qPrintable(status()));
        // A press after that enrols nothing.
        for (int n = 1; n <= 3; ++n)
            m_reader->press(1, n);
        // Runs the event loop so that an enrolment wrongly still active would have time to write.
        // Counting at once could pass too early.
        QTest::qWait(300);
        QCOMPARE(count(QStringLiteral("select count(*) from zhiwens")), 0);
        QCOMPARE(userColumn(m_reader1, "指纹"), QString());
    }

    // The event row of a person without 编号 names the person alone.
    void enrolmentEventOfAPersonWithoutNumber()
    {
        const qint64 id =
            addUser(m_db, QStringLiteral("reader3"), QStringLiteral("王五"), 4, QString(), QStringLiteral("办公室"));
        open();
        connectReader();
        // The other listed people all have a number, so the empty one finds 王五.
        select(QString());
        enrolPresses("btDengji", {{1, 1}, {1, 2}, {1, 3}});
        QTRY_VERIFY2(status().contains(QStringLiteral("【王五】指纹登记成功")), qPrintable(status()));
        QCOMPARE(count(QStringLiteral("select count(*) from zhiwens where uid = ?"), {id}), 1);
        // The whole text is compared, so an empty pair of brackets or a stray separator in place
        // of the number would fail. The database is new, so this is the only such event.
        QCOMPARE(m_db.selecttop2(QStringLiteral("select jsrecord from AlarmInfo where alarmname = '登记指纹'"), {})
                     .toString(),
                 QStringLiteral("【王五】指纹已登记。"));
    }

    // Stored templates that are not the engine's (cut short, too long) never match and never
    // stop the ones that do.
    void templatesOfTheWrongSize()
    {
        // Three bytes, far too short, stored before the window connects because connecting loads
        // the templates.
        m_db.insert(QStringLiteral("insert into zhiwens (uid,fingerprint_template) values (?,?)"),
                    {m_admin, QByteArray("FT\x01")});
        // 900 bytes, more than the 512 that the enrolment test allows for a template.
        m_db.insert(QStringLiteral("insert into zhiwens (uid,fingerprint_template) values (?,?)"),
                    {m_reader2, QByteArray(900, 'x')});
        // Stores a usable template of finger 5 for R001 directly, without going through the
        // window.
        QVERIFY(SoftReader::enrol(m_db, m_reader1, 5));
        open();
        connectReader();
        // The two unusable rows are counted as well: 2 + 1 = 3.
        QCOMPARE(label("lbLoadZwNum"), QStringLiteral("3"));
        click("btShibie");
        m_reader->press(5, 3);
        QTRY_COMPARE(label("tbReaderCode"), QStringLiteral("R001"));
    }

    // Expected numbers rest on the people of init plus R003, which listing() adds with 有效 and 指纹
    // unset, and on R001 being enrolled there. That is why R003 is expected under both invalid and
    // not enrolled.
    void listing_data()
    {
        QTest::addColumn<QStringList>("radios");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("everyone above level 1")
            << QStringList{} << QString() << 1 << QStringList{"A001", "R001", "R002", "R003"};
        QTest::newRow("valid") << QStringList{"rbyouxiaoReaders"} << QString() << 1 << QStringList{"A001", "R001"};
        QTest::newRow("invalid or unset")
            << QStringList{"rbwuxiaoReaders"} << QString() << 1 << QStringList{"R002", "R003"};
        QTest::newRow("enrolled") << QStringList{"rbYiCaiji"} << QString() << 1 << QStringList{"R001"};
        QTest::newRow("not enrolled") << QStringList{"rbWeiCaiji"} << QString() << 1
                                      << QStringList{"A001", "R002", "R003"};
        // The blanks around the number must be dropped, or nothing would match R002.
        QTest::newRow("by number") << QStringList{"rbAnCode"} << QStringLiteral(" R002 ") << 1 << QStringList{"R002"};
        // The two blanks between 张 and 三 stand for any text, so the pattern finds 张小三.
        QTest::newRow("by name, blanks as wildcards")
            << QStringList{"rbAnName"} << QStringLiteral("张  三") << 1 << QStringList{"R001"};
        // The department is not part of this table: listing() sets the combo box to 人事处 for every
        // row.
        QTest::newRow("by department") << QStringList{"rbAnDepart"} << QString() << 1 << QStringList{"R002"};
        QTest::newRow("descending") << QStringList{"rbZDnixu"} << QString() << 1
                                    << QStringList{"R003", "R002", "R001", "A001"};
    }
    void listing()
    {
        QFETCH(QStringList, radios);
        QFETCH(QString, text);
        QFETCH(int, order);
        QFETCH(QStringList, numbers);
        QVERIFY(SoftReader::enrol(m_db, m_reader1, 1));
        const qint64 unset = addUser(m_db, QStringLiteral("reader3"), QStringLiteral("王五"), 4, QStringLiteral("R003"),
                                     QStringLiteral("财务处"));
        // addUser writes "1" into 有效, so NULL has to be set afterwards. It stands for people who
        // never had a value, who must not drop out of both filters.
        m_db.update2(QStringLiteral("update users set 有效 = NULL, 指纹 = NULL where id = ?"), {unset});
        open();
        child<QComboBox>(w(), "cbOrderbyZD")->setCurrentIndex(order);
        // Set even where the department is not the criterion: the other rows then show that it is
        // ignored unless rbAnDepart is checked.
        child<QComboBox>(w(), "cbListDepart")->setCurrentText(QStringLiteral("人事处"));
        for (const QString &radio : radios)
            check(radio.toLatin1().constData());
        child<QLineEdit>(w(), "txtCodeName")->setText(text);
        // Rows with a text search by the Return key and the others by the button, so both ways of
        // starting a search are covered.
        if (!text.isEmpty())
            QTest::keyClick(child<QLineEdit>(w(), "txtCodeName"), Qt::Key_Return);
        else
            click("btShowReaders");
        // Compares order as well as content; the descending row has the same people as the first
        // one, reversed.
        QCOMPARE(column(QStringLiteral("编号")), numbers);
        QCOMPARE(label("lbNumReaders"), QString::number(numbers.size()));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void searchTextsMayNotBeEmpty()
    {
        open();
        for (const auto &[radio, text] : {std::pair{"rbAnCode", QStringLiteral("选择按编号查询，编号不能为空。")},
                                          std::pair{"rbAnName", QStringLiteral("选择按姓名查询，姓名不能为空。")}}) {
            check(radio);
            // Blanks alone count as empty, so the check must look at the trimmed text.
            child<QLineEdit>(w(), "txtCodeName")->setText(QStringLiteral("   "));
            click("btShowReaders");
            QCOMPARE(m_dialogs->last().title, QStringLiteral("错误"));
            QCOMPARE(m_dialogs->last().text, text);
        }
        // Return in the text searches only for those two kinds.
        check("rbAll");
        m_dialogs->shown.clear();
        QTest::keyClick(child<QLineEdit>(w(), "txtCodeName"), Qt::Key_Return);
        // Still 0 because no search has run since the window opened; a search with rbAll would
        // have listed three people.
        QCOMPARE(label("lbNumReaders"), QStringLiteral("0"));
    }

    // The frame is 640 wide and the width kept is 640 × ratio / 100 without its fraction: 56.4
    // gives 360.96, so 360. For 70 the exact result is 448, which a product just below it in
    // floating point would cut to 447.
    void photoKeepsTheMiddleOfTheFrame_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("width");
        QTest::newRow("initial 56.4") << 56.4 << 360;
        QTest::newRow("whole frame") << 100.0 << 640;
        QTest::newRow("narrowest") << 30.0 << 192;
        QTest::newRow("70, no rounding down to 447") << 70.0 << 448;
    }
    void photoKeepsTheMiddleOfTheFrame()
    {
        QFETCH(double, ratio);
        QFETCH(int, width);
        const QString video = m_work->file(QStringLiteral("camera.avi"));
        QVERIFY(testing::writeRampVideo(video));
        // The factory is installed before the window opens, and the path is captured by value
        // because the lambda is called later.
        hardware::Camera::installFactory([video] { return hardware::videoFileCamera(video); });
        open();
        select(QStringLiteral("R001"));
        auto *spin = child<QDoubleSpinBox>(w(), "numericRatio");
        QCOMPARE(spin->value(), 56.4);
        spin->setValue(ratio);
        // Setting the spin box to the value it already has emits no change signal, so the 56.4 row
        // gets no status text.
        if (ratio != 56.4)
            QCOMPARE(label("cam_status"), QStringLiteral("当前截取比例: %1%").arg(QString::number(ratio, 'f', 1)));
        click("btCamOpen");
        QCOMPARE(label("cam_status"), QStringLiteral("摄像头已打开"));
        // A photo needs a frame, and the first one arrives some time after the camera has opened.
        QTRY_VERIFY(!child<QLabel>(w(), "camera_label")->pixmap().isNull());
        click("btPaizhao");
        const QString file = QDir::current().absoluteFilePath(QStringLiteral("static/userimgs/R001.jpg"));
        QCOMPARE(label("cam_status"), QStringLiteral("已保存: ") + QDir::toNativeSeparators(file));
        // The database holds the path relative to static, with a forward slash, while the status
        // shows the absolute path in the platform's own style.
        QCOMPARE(userColumn(m_reader1, "图片"), QStringLiteral("userimgs/R001.jpg"));
        QCOMPARE(label("tbReaderPath"), QStringLiteral("userimgs/R001.jpg"));
        QVERIFY(!child<QLabel>(w(), "lbReaderImg")->pixmap().isNull());
        const QImage photo(file);
        QCOMPARE(photo.size(), QSize(width, 480));
        // The strip comes from the middle: its edges have the grey of columns margin and margin + width − 1.
        const int margin = (640 - width) / 2;
        // The test video brightens from 0 at column 0 to 255 at column 639, so the grey of a pixel
        // tells which column it came from.
        const auto grey = [](int column) { return 255.0 * column / 639; };
        // Reads one pixel inside the edge and allows 12 levels for losses in video and JPEG
        // coding. For width 360 about 56 is expected; a strip cut from the left edge would give
        // about 0 and fail.
        QVERIFY(qAbs(qGray(photo.pixel(1, 240)) - grey(margin + 1)) < 12);
        QVERIFY(qAbs(qGray(photo.pixel(width - 2, 240)) - grey(margin + width - 2)) < 12);
        QCOMPARE(count(QStringLiteral("select count(*) from AlarmInfo where alarmname = '拍摄照片'")), 1);
    }

    // Goes through the refusals in the order the window checks them: no person, no number, a
    // number unfit for a file name, no frame, and a folder that cannot be made.
    void photoRefusals()
    {
        const QString video = m_work->file(QStringLiteral("camera.avi"));
        QVERIFY(testing::writeRampVideo(video));
        hardware::Camera::installFactory([video] { return hardware::videoFileCamera(video); });
        const qint64 unnamed =
            addUser(m_db, QStringLiteral("reader4"), QStringLiteral("赵六"), 4, QString(), QStringLiteral("办公室"));
        // Used as a file name under static/userimgs, this number would lead to lib/dagldb.jpg; the
        // last line of the test checks that no such file appears.
        const qint64 climbing = addUser(m_db, QStringLiteral("reader5"), QStringLiteral("孙七"), 4,
                                        QStringLiteral("../../lib/dagldb"), QStringLiteral("办公室"));
        open();
        click("btPaizhao");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("warning"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择要拍照的用户"));
        // Selects by id, so the grid need not be filled and the number, empty here, plays no part.
        w().selectUser(QString::number(unnamed));
        click("btPaizhao");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("所选用户的编号不能为空"));
        w().selectUser(QString::number(climbing));
        click("btPaizhao");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("警告"));
        QVERIFY(m_dialogs->last().text.contains(QStringLiteral("不能用于文件名")));

        // No frame yet, then paused: nothing is written.
        select(QStringLiteral("R001"));
        click("btPaizhao");
        QCOMPARE(label("cam_status"), QStringLiteral("错误: 没有可用的图像帧"));
        click("btCamClose"); // no camera open: the button does nothing
        QCOMPARE(label("cam_status"), QStringLiteral("错误: 没有可用的图像帧"));
        QCOMPARE(child<QPushButton>(w(), "btCamClose")->text(), QStringLiteral("暂停"));
        click("btCamOpen");
        // Waits for a picture first, so that the empty label after pausing shows the pause removed
        // it.
        QTRY_VERIFY(!child<QLabel>(w(), "camera_label")->pixmap().isNull());
        // One button pauses and resumes, and its caption names what the next click will do: 继续
        // while paused, 暂停 while running.
        click("btCamClose");
        QCOMPARE(child<QPushButton>(w(), "btCamClose")->text(), QStringLiteral("继续"));
        QCOMPARE(label("cam_status"), QStringLiteral("摄像头已暂停"));
        QVERIFY(child<QLabel>(w(), "camera_label")->pixmap().isNull());
        // While paused the photo button leaves even the status unchanged, which is why the old
        // text is expected again.
        click("btPaizhao");
        QCOMPARE(label("cam_status"), QStringLiteral("摄像头已暂停"));
        QVERIFY(!QFile::exists(QStringLiteral("static/userimgs/R001.jpg")));
        click("btCamClose");
        QCOMPARE(label("cam_status"), QStringLiteral("摄像头继续"));
        QCOMPARE(child<QPushButton>(w(), "btCamClose")->text(), QStringLiteral("暂停"));

        // A static folder where the photo folder cannot be made.
        QFile blocker(QStringLiteral("static/userimgs"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        click("btPaizhao");
        QVERIFY2(label("cam_status").startsWith(QStringLiteral("错误: 无法写入图片文件")),
                 qPrintable(label("cam_status")));
        // The path may be recorded only after the file is written; a failed write leaves the
        // column empty.
        QCOMPARE(userColumn(m_reader1, "图片"), QString());
        QVERIFY(!QFile::exists(QStringLiteral("lib/dagldb.jpg")));
    }

    void cameraThatDoesNotOpen()
    {
        // The named video does not exist, so the camera object is created but its open() fails.
        hardware::Camera::installFactory([] { return hardware::videoFileCamera(QStringLiteral("no-camera.avi")); });
        open();
        click("btCamOpen");
        QCOMPARE(label("cam_status"), QStringLiteral("无法打开摄像头"));
        // With no open camera there is nothing to pause, so the caption must not change to 继续.
        click("btCamClose");
        QCOMPARE(child<QPushButton>(w(), "btCamClose")->text(), QStringLiteral("暂停"));
    }

    void deletingPhotos()
    {
        QDir().mkpath(QStringLiteral("static/userimgs"));
        QImage picture(40, 50, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QVERIFY(picture.save(QStringLiteral("static/userimgs/R001.jpg")));
        QVERIFY(picture.save(QStringLiteral("static/userimgs/A001.jpg")));
        // Two people share one file; the third names one that does not exist.
        m_db.update(QStringLiteral("update users set 图片 = 'userimgs/R001.jpg' where 编号 in ('R001', 'R002')"));
        // The doubled backslash is one in the stored text. The window shows this path with a
        // forward slash, and the file was saved above so that it can be displayed and kept.
        m_db.update(QStringLiteral("update users set 图片 = 'userimgs\\A001.jpg' where 编号 = 'A001'"));
        open();
        select(QStringLiteral("R001"));
        QCOMPARE(label("tbReaderPath"), QStringLiteral("userimgs/R001.jpg"));
        QVERIFY(!child<QLabel>(w(), "lbReaderImg")->pixmap().isNull());
        m_dialogs->answers.enqueue(true);
        click("btDelImg");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("已删除读者【张小三】的图片！"));
        QCOMPARE(userColumn(m_reader1, "图片"), QString());
        // R002 still names this file, so only the column of R001 is cleared. The file goes when
        // R002, its last user, loses the picture further down.
        QVERIFY(QFile::exists(QStringLiteral("static/userimgs/R001.jpg")));
        QCOMPARE(label("tbReaderPath"), QStringLiteral("无图片"));
        // Nothing is asked when there is no picture, so no answer is queued.
        click("btDelImg");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("该读者没有图片，不需删除。"));

        select(QStringLiteral("R002"));
        m_dialogs->answers.enqueue(true);
        click("btDelImg");
        QVERIFY(!QFile::exists(QStringLiteral("static/userimgs/R001.jpg")));

        select(QStringLiteral("A001"));
        QCOMPARE(label("tbReaderPath"), QStringLiteral("userimgs/A001.jpg"));
        m_dialogs->answers.enqueue(false);
        click("btDelImg");
        QVERIFY(QFile::exists(QStringLiteral("static/userimgs/A001.jpg")));
        // No leaves the stored text as it was, backslash included; only the display converts it.
        QCOMPARE(userColumn(m_admin, "图片"), QStringLiteral("userimgs\\A001.jpg"));
        // Two confirmed deletions, R001 and R002. The refused one and the one without a picture
        // leave no event.
        QCOMPARE(count(QStringLiteral("select count(*) from AlarmInfo where alarmname = '删除照片'")), 2);

        // An empty id clears the selection.
        w().selectUser(QString());
        click("btDelImg");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("删除图片"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择欲删除图片的读者！"));
    }

    void engineFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("no engine library") << 0 << QStringLiteral("初始化指纹设备失败: 未找到指纹引擎库");
        QTest::newRow("device does not open") << 1 << QStringLiteral("指纹设备打开失败\n");
        QTest::newRow("device does not link") << 2 << QStringLiteral("指纹设备打开成功\n指纹链接失败\n");
    }
    void engineFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, statusText);
        if (kind == 0) {
            // Takes the test loader away and sets a configured path to a file that is not there,
            // so the missing library is met on the way a real one would be loaded.
            devices::installEngineLoader({});
            store::AppConfig::store(QStringLiteral("fingerprint/engine_path"),
                                    QStringLiteral("lib/win_32/fpengine.dll"));
        } else {
            devices::installEngineLoader([kind](QString *) -> std::unique_ptr<hardware::FingerEngine> {
                auto engine = std::make_unique<testing::ScriptedEngine>();
                // Kind 1 fails at opening; kind 2 opens and then fails at linking, so its status
                // holds the success line of the first step too.
                engine->opens = kind != 1;
                engine->links = false;
                return engine;
            });
        }
        open();
        click("btLoadZWYi");
        QCOMPARE(label("tbzwState"), QStringLiteral("指纹仪未连接"));
        // trimmed() removes the closing line break of the expected text, so it matches whether or
        // not more lines follow; the break between two lines stays.
        QVERIFY2(status().startsWith(statusText.trimmed()), qPrintable(status()));
        // A failed start must leave the window unconnected, so actions are refused as if the
        // button had never been pressed.
        click("btDengji");
        QCOMPARE(status(), QStringLiteral("请先点击 加载指纹数 进行指纹仪的连接。"));
    }

    void noticeOpensWithTheViewer()
    {
        // Records what would be opened, so no viewer is started.
        testing::RecordingDesktop *desktop = testing::RecordingDesktop::install();
        open();
        click("btGerenxinxi");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("错误"));
        QVERIFY(desktop->opened.isEmpty());
        QFile notice(QStringLiteral("lib/个人信息保护重要提示.pdf"));
        // An empty file is enough, as the test checks only which path is handed over.
        QVERIFY(notice.open(QIODevice::WriteOnly));
        notice.close();
        click("btGerenxinxi");
        QCOMPARE(desktop->opened.size(), 1);
        QCOMPARE(desktop->opened.first().toLocalFile(), QFileInfo(notice).absoluteFilePath());
        // Withdrawn here because cleanup resets the dialogs but not the desktop.
        desktop::Desktop::install(nullptr);
    }

    void closingReleasesReaderAndCamera()
    {
        int released = 0;
        const QString video = m_work->file(QStringLiteral("camera.avi"));
        QVERIFY(testing::writeRampVideo(video));
        // Passes every call on to the video file camera and counts the releases. The counter lives
        // in the test because the window owns the camera and may destroy it before the count is
        // read.
        class CountingCamera final : public hardware::Camera {
        public:
            CountingCamera(QString file, int *released) : m_inner(hardware::videoFileCamera(file)), m_released(released)
            {
            }
            bool open(int index, QString *error) override { return m_inner->open(index, error); }
            bool isOpened() const override { return m_inner->isOpened(); }
            bool read(QImage *frame) override { return m_inner->read(frame); }
            void release() override
            {
                ++*m_released;
                m_inner->release();
            }

        private:
            std::unique_ptr<hardware::Camera> m_inner;
            int *m_released;
        };
        // The counter is captured by reference, so this factory may be used only while the test
        // function runs.
        hardware::Camera::installFactory(
            [video, &released] { return std::make_unique<CountingCamera>(video, &released); });
        open();
        connectReader();
        click("btCamOpen");
        QVERIFY(devices::LRUFinger::inUse());
        // Closes the window without destroying it: the reader must be free at once, not only when
        // cleanup deletes the window.
        w().close();
        QVERIFY(!devices::LRUFinger::inUse());
        // A repeated release is allowed, so only the lower bound is checked.
        QVERIFY(released >= 1);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file follows because a
// class with Q_OBJECT defined in a .cpp file needs its generated code compiled into that same
// file.
QTEST_MAIN(TestWinZhiwenSet)
#include "tst_winzhiwenset.moc"

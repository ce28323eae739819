/*
 * Drives the sequence settings window through its buttons and checks what ends up in the database,
 * on the screen and in the recorded events. Every test starts in a new work directory holding two
 * sequences of three values, with scripted dialogs in place and an administrator logged in. A test
 * queues the file paths and answers first, then clicks, then reads the last dialog and the stored
 * rows. The window is built on first use, so a test can change the login or the data before it
 * opens. The test with 900 names calls the replacing function directly, without a window.
 */
#include "HeldLock.h"
#include "ItemFixture.h"
#include "ScriptedDialogs.h"
#include "SettingsTestSupport.h"
#include "TestWorkDir.h"

#include "formats/workbook/Workbook.h"
#include "records/MyHelper.h"
#include "settings/Sequences.h"
#include "settings/WinXulieSet.h"
#include "store/DBHelper.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QtTest>

using settingstest::click;
using settingstest::events;
using testing::child;

namespace {

// Name → values in 序列顺序 order, as every reader of the sequences sees them.
QMap<QString, QStringList> sequences()
{
    // A new helper on each call makes the result come from the database, not from anything the
    // window still holds.
    return settings::readSequences(store::DBHelper()).value.values;
}

// Title row of the test sheets; its order is also the column order of the rows below it: name,
// value, position.
const QStringList kTitles = {QStringLiteral("序列名"), QStringLiteral("序列值"), QStringLiteral("序列顺序")};

} // namespace

// Qt Test calls init before and cleanup after every test slot, and again for each row of a _data
// slot, so no test sees rows, dialogs or a window left by another.
class TestWinXulieSet : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Returned by install() and not deleted here; each init replaces it, so answers queued in one
    // test do not reach the next.
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<settings::WinXulieSet> m_window;

    settings::WinXulieSet &w()
    {
        // Built on the first call, so a test can still clear the login or prepare files before the
        // window's constructor runs.
        if (!m_window)
            m_window = std::make_unique<settings::WinXulieSet>();
        return *m_window;
    }
    QString writeSheet(const QList<QStringList> &rows, const QString &name = QStringLiteral("序列.xlsx"))
    {
        const QString path = m_work->file(name);
        // Tests reuse the default name, so an earlier sheet is removed first. A failed write gives
        // back an empty path instead of the path of an old file.
        QFile::remove(path);
        return formats::writeXlsx(path, rows) ? path : QString();
    }
    // Browses the sheet and presses the update button, answering Yes.
    void update(const QString &path)
    {
        // Each reply is queued before the click that needs it, because the dialog is answered
        // while the click is being handled.
        m_dialogs->paths.enqueue(path);
        click(w(), "btBrowserXulieMoban");
        m_dialogs->answers.enqueue(true);
        click(w(), "btUpdtXulieShunxu");
    }

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        // When a check fails in init, Qt Test skips the test slot, so no test runs without its
        // directory and its two sequences.
        QVERIFY(m_work->ok());
        store::DBHelper db;
        QVERIFY(testing::addSequence(db, QStringLiteral("密级"), {"绝密", "机密", "秘密"}));
        QVERIFY(testing::addSequence(db, QStringLiteral("职称"), {"正高", "副高", "中级"}));
        m_dialogs = testing::ScriptedDialogs::install();
        settingstest::loginAdministrator();
        // The helper is one shared instance that outlives a test. Without this reset, a test
        // expecting the flag to stay false could see a true left by an earlier one.
        records::myHelper::instance().isUpdateMain = false;
    }
    void cleanup()
    {
        // The window goes first, while the dialogs, the user and the directory it may use still
        // exist; the directory goes last.
        m_window.reset();
        desktop::Dialogs::install(nullptr);
        records::User::current().clear();
        m_work.reset();
    }

    // Follows one template the whole way: browse, preview, refuse, accept, then show the result in
    // the window. The sheet mixes rows out of order, padded text and a blank row, so sorting,
    // trimming and skipping are checked together.
    void templateRoundTrip()
    {
        QCOMPARE(w().windowTitle(), QStringLiteral("Tessera_序列表设置"));
        QCOMPARE(child<QLabel>(w(), "lbXulieNum")->text(), QStringLiteral("2"));
        QCOMPARE(child<QComboBox>(w(), "cmbXLName")->itemText(0), QStringLiteral("-选择序列-"));

        // 密级 with two values replaces its three; 等级 is new, with positions past 9; 职称 stays.
        QList<QStringList> sheet{kTitles, {"密级", "机密", "2"}, {"密级", " 绝密 ", "1"}, {"", "", ""}};
        QStringList grades;
        for (int i = 1; i <= 11; ++i) {
            // Eleven positions reveal sorting by text, which would put 10 and 11 before 2.
            sheet.append({QStringLiteral("等级"), QStringLiteral("第%1级").arg(i), QString::number(i)});
            grades << QStringLiteral("第%1级").arg(i);
        }
        m_dialogs->paths.enqueue(writeSheet(sheet));
        click(w(), "btBrowserXulieMoban");
        QTableView *preview = child<QTableView>(w(), "dataGrid5");
        // Three rows above plus eleven grades make 14: the title row is taken as header, while the
        // blank row still counts in the preview and is left out only when storing.
        QCOMPARE(preview->model()->rowCount(), 14);
        QCOMPARE(preview->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("序列值"));
        QCOMPARE(events(), QStringList());

        // No answer is queued, so the confirmation counts as No and the three old values must
        // still be there.
        click(w(), "btUpdtXulieShunxu"); // No
        QCOMPARE(m_dialogs->last().title, QStringLiteral("更新序列表确认"));
        QCOMPARE(sequences().value(QStringLiteral("密级")).size(), 3);

        m_dialogs->answers.enqueue(true);
        click(w(), "btUpdtXulieShunxu");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("information"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("更新序列表"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("已更新序列表。"));
        const QMap<QString, QStringList> stored = sequences();
        // The sheet has 机密 at position 2 before " 绝密 " at position 1. Stored, they come back by
        // position and without the spaces, and 秘密, missing from the sheet, is gone.
        QCOMPARE(stored.value(QStringLiteral("密级")), (QStringList{"绝密", "机密"}));
        QCOMPARE(stored.value(QStringLiteral("等级")), grades);
        QCOMPARE(stored.value(QStringLiteral("职称")), (QStringList{"正高", "副高", "中级"}));
        // Positions must be stored as integers although the sheet delivers text; the ordering of
        // 等级 up to 11 depends on it.
        QCOMPARE(store::DBHelper().selecttop(QStringLiteral("select typeof(序列顺序) from xulies limit 1")).toString(),
                 QStringLiteral("integer"));
        // One event for the whole update, and none for the attempt answered with No.
        QCOMPARE(events(), QStringList{"更新序列表/用户(guanli)/已更新序列表。/2"});
        QVERIFY(records::myHelper::instance().isUpdateMain);

        // The window lists what is stored now, and the template shown is gone with its preview.
        QCOMPARE(child<QLabel>(w(), "lbXulieNum")->text(), QStringLiteral("3"));
        QCOMPARE(preview->model()->rowCount(), 0);
        QVERIFY(w().heldTemplate().isEmpty());

        // Showing a sequence: every column of its rows in order.
        auto *names = child<QComboBox>(w(), "cmbXLName");
        names->setCurrentText(QStringLiteral("等级"));
        QCOMPARE(child<QLabel>(w(), "lbSelXulieNum")->text(), QStringLiteral("11"));
        QTableView *rows = child<QTableView>(w(), "dataGridXulie");
        QCOMPARE(rows->model()->rowCount(), 11);
        // Row 10 is the eleventh value. The value sits in column 2 here, not in column 1 as in the
        // template preview.
        QCOMPARE(rows->model()->index(10, 2).data().toString(), QStringLiteral("第11级"));
        // Index 0 is the prompt entry, not a sequence, so choosing it empties the grid and sets
        // the count to 0.
        names->setCurrentIndex(0);
        QCOMPARE(rows->model()->rowCount(), 0);
        QCOMPARE(child<QLabel>(w(), "lbSelXulieNum")->text(), QStringLiteral("0"));
    }

    // Templates that cannot be stored leave every sequence as it was.
    void refusedTemplates_data()
    {
        QTest::addColumn<QList<QStringList>>("sheet");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        const QString noData = QStringLiteral("请浏览模板.xlsx或模板.xlsx没有数据。");
        // A sheet without usable rows is reported as information, with the same text as when no
        // file was browsed; the malformed sheets below are critical.
        QTest::newRow("only titles") << QList<QStringList>{kTitles} << "information" << noData;
        QTest::newRow("titles and blank rows")
            << QList<QStringList>{kTitles, {"", "", ""}, {" ", "", ""}} << "information" << noData;
        // The first three columns are valid here, so the extra fourth column alone must cause the
        // refusal.
        QTest::newRow("four columns") << QList<QStringList>{{"序列名", "序列值", "序列顺序", "备注"},
                                                            {"密级", "公开", "4", "新增"}}
                                      << "critical"
                                      << "序列模板应为三列：序列名、序列值、序列顺序。未更新序列表。";
        QTest::newRow("two columns") << QList<QStringList>{{"序列名", "序列值"}, {"密级", "公开"}} << "critical"
                                     << "序列模板应为三列：序列名、序列值、序列顺序。未更新序列表。";
        // Row numbers in the messages count the title row as 1, so the second data row is row 3.
        // The valid row 2 before it must not be stored either.
        QTest::newRow("position not a number")
            << QList<QStringList>{kTitles, {"密级", "公开", "4"}, {"密级", "内部", "第五"}} << "critical"
            << "第3行的序列顺序不是整数。未更新序列表。";
        // 4.5 must be refused, not cut or rounded to 4.
        QTest::newRow("position with a fraction") << QList<QStringList>{kTitles, {"密级", "公开", "4.5"}} << "critical"
                                                  << "第2行的序列顺序不是整数。未更新序列表。";
        // A name of one space counts as missing. The row is not skipped as blank, because its
        // value and position are filled.
        QTest::newRow("no name") << QList<QStringList>{kTitles, {"密级", "公开", "4"}, {" ", "内部", "5"}} << "critical"
                                 << "第3行没有序列名。未更新序列表。";
    }
    // Runs once per row above. The whole map is compared before and after, so a partial write to
    // any sequence would show, and neither an event nor the update flag may remain.
    void refusedTemplates()
    {
        QFETCH(QList<QStringList>, sheet);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const QMap<QString, QStringList> before = sequences();
        update(writeSheet(sheet));
        QCOMPARE(m_dialogs->last().kind, kind);
        QCOMPARE(m_dialogs->last().title, QStringLiteral("错误"));
        QCOMPARE(m_dialogs->last().text, text);
        QCOMPARE(sequences(), before);
        QVERIFY(events().isEmpty());
        QVERIFY(!records::myHelper::instance().isUpdateMain);
    }

    // Covers the two ways to have no template: nothing browsed yet, and a file that cannot be read
    // as a workbook.
    void noTemplateOrNoWorkbook()
    {
        click(w(), "btUpdtXulieShunxu");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请浏览模板.xlsx或模板.xlsx没有数据。"));
        QFile text(m_work->file("序列.xlsx"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        // Plain text under an .xlsx name gets past the file name, so the failure has to come from
        // reading the content.
        text.write("密级,绝密,1\n");
        text.close();
        m_dialogs->paths.enqueue(text.fileName());
        click(w(), "btBrowserXulieMoban");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("无法读取您选择的表格文件：")));
        QVERIFY(w().heldTemplate().isEmpty());
    }

    // The template is browsed before the lock is taken, so that the update itself is what meets
    // the busy database.
    void busyDatabaseKeepsEverything()
    {
        const QMap<QString, QStringList> before = sequences();
        m_dialogs->paths.enqueue(writeSheet({kTitles, {"密级", "公开", "1"}}));
        click(w(), "btBrowserXulieMoban");
        {
            testing::HeldLock lock;
            QVERIFY(lock.held());
            m_dialogs->answers.enqueue(true);
            click(w(), "btUpdtXulieShunxu");
        }
        // The message joins the window's own sentence with the store's text for a busy database.
        // The lock's block has ended by now, so the rows can be read back.
        QCOMPARE(m_dialogs->last().text, QStringLiteral("更新序列表失败，未作更改。") + store::busyMessage());
        QCOMPARE(sequences(), before);
        QVERIFY(events().isEmpty());
    }

    // Takes the delete button through its outcomes in turn: nothing selected, answered No,
    // database locked, and deleted.
    void deleteSequence()
    {
        click(w(), "btDelSelXulie");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("选择序列"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择要删除的序列。"));

        auto *names = child<QComboBox>(w(), "cmbXLName");
        names->setCurrentText(QStringLiteral("密级"));
        QCOMPARE(child<QLabel>(w(), "lbSelXulieNum")->text(), QStringLiteral("3"));
        click(w(), "btDelSelXulie"); // No
        QCOMPARE(m_dialogs->last().text, QStringLiteral("确定要删除选择的序列吗?"));
        QVERIFY(sequences().contains(QStringLiteral("密级")));

        {
            testing::HeldLock lock;
            m_dialogs->answers.enqueue(true);
            click(w(), "btDelSelXulie");
        }
        QCOMPARE(m_dialogs->last().title, QStringLiteral("删除序列错误"));
        QVERIFY(sequences().contains(QStringLiteral("密级")));

        // The sequence is not selected again after the failed attempt, so the failure must have
        // kept the selection.
        m_dialogs->answers.enqueue(true);
        click(w(), "btDelSelXulie");
        QCOMPARE(sequences().keys(), QStringList{"职称"});
        QCOMPARE(events(), QStringList{"删除序列/用户(guanli)/删除序列:密级/2"});
        QVERIFY(records::myHelper::instance().isUpdateMain);
        // The prompt entry and 职称 remain, with the prompt selected.
        QCOMPARE(names->count(), 2);
        QCOMPARE(names->currentIndex(), 0);

        // After the reload nothing is shown, so nothing can be deleted.
        click(w(), "btDelSelXulie");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择要删除的序列。"));
    }

    // More names than one delete statement takes: every old value goes all the same.
    void manySequencesReplacedWhole()
    {
        store::DBHelper db;
        QList<settings::SequenceRow> rows;
        store::Batch old;
        for (int n = 0; n < 900; ++n) {
            const QString name = QStringLiteral("岗位序列%1").arg(n, 4, 10, QLatin1Char('0'));
            // Two old values per name but one new one, so an old row that survived would make a
            // list longer than expected. Padding to four digits turns 7 into 岗位序列0007.
            old << QVariantList{name, QStringLiteral("旧甲"), 1} << QVariantList{name, QStringLiteral("旧乙"), 2};
            rows.append({name, QStringLiteral("新值%1").arg(n), 1});
        }
        QCOMPARE(db.insertmany(QStringLiteral("insert into xulies (序列名,序列值,序列顺序) values (?,?,?)"), old),
                 1800);
        const store::Checked<qint64> stored = settings::replaceSequences(db, rows, QStringLiteral("guanli"));
        QVERIFY(stored.ok());
        QCOMPARE(stored.value, 900);
        const QMap<QString, QStringList> now = sequences();
        // The 900 names here plus 密级 and 职称 from init, which the new rows do not mention and which
        // therefore stay.
        QCOMPARE(now.size(), 902);
        // The first and the last name are checked, as they fall into different delete statements
        // when the names are split.
        QCOMPARE(now.value(QStringLiteral("岗位序列0000")), QStringList{"新值0"});
        QCOMPARE(now.value(QStringLiteral("岗位序列0899")), QStringList{"新值899"});
        QCOMPARE(now.value(QStringLiteral("职称")).size(), 3);
        QCOMPARE(events(), QStringList{"更新序列表/用户(guanli)/已更新序列表。/2"});
    }

    void onlyTheAdministratorChanges()
    {
        // Logged out before the window is first built. The Yes queued by update() means that the
        // missing login, not an unanswered question, stops the change.
        records::User::current().clear();
        update(writeSheet({kTitles, {"密级", "公开", "1"}}));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("需要项目管理员在主界面登录后才能更改序列。"));
        QCOMPARE(sequences().value(QStringLiteral("密级")).size(), 3);
    }
};

// Starts a full QApplication, which the widgets of the window need.
QTEST_MAIN(TestWinXulieSet)
#include "tst_winxulieset.moc"

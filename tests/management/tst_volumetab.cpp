/*
 * Each test runs in a fresh work directory and works the volume tab through its real buttons and
 * grid, then compares the dialogs, the labels and the rows left in the database. Tests that need
 * volumes call createVolumes before openTab, because the tab reads its field model while it is
 * being opened. A click on a grid cell selects a volume and the state buttons then act on that
 * selection, so the order of clicks matters. The import test goes through a whole MainWindow
 * instead of a lone tab.
 */
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "formats/workbook/Workbook.h"
#include "items/TableDefinition.h"
#include "management/VolumeTab.h"
#include "records/GlobalSetting.h"
#include "records/User.h"
#include "search/ResultModel.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>

#include "Controls.h"

using testing::child;

namespace {

// Defines the volume table through the table creation, from a 4-row template.
bool createVolumes(bool withReview = true)
{
    // Each column after the first describes one field and each row one property of it: name, type,
    // length and role. The fourth row ties a field to its role, so 标识 under 案卷号 is why the tab
    // later names 案卷号 as the identifier.
    items::SheetRows templ = {{"字段名", "", "案卷号", "题名", "密级", "有效", "文件"},
                              {"数据类型", "", "字符", "字符", "字符", "字符", "字符"},
                              {"类型长度", "", "20", "100", "10", "2", "100"},
                              {"特定类型", "", "标识", "", "密级", "有效", "链接"}};
    if (withReview) {
        const QStringList review = {"审核", "字符", "10", "审核"};
        // Entry r belongs to template row r, so the review field becomes an eighth column with its
        // name, type, length and role in the right rows.
        for (int r = 0; r < 4; ++r)
            templ[r].append(review.at(r));
    }
    const store::DBHelper db;
    if (items::createTable(db, items::TableKind::Anjuan, templ, QStringLiteral("guanli")).status !=
        items::CreateResult::Created)
        return false;
    const QString insert =
        withReview ? QStringLiteral("INSERT INTO anjuan (案卷号,题名,密级,有效,文件,审核) VALUES (?,?,?,?,?,?)")
                   : QStringLiteral("INSERT INTO anjuan (案卷号,题名,密级,有效,文件) VALUES (?,?,?,?,?)");
    // Inserted in this order into a new table, the rows get the ids 1, 2 and 3 that later tests
    // rely on. They differ on purpose: AJ1 links to an existing file, AJ2 to a missing one, and
    // AJ3 has no link but markup in its title. QVariant() stores NULL, which is not the same as
    // the empty text in AJ1.
    store::Batch rows = {{"AJ1", "题名一", "", "1", "docs/a.txt", "已审核"},
                         {"AJ2", "题名二", "秘密", "0", "docs/none.txt", QVariant()},
                         {"AJ3", "<i>三</i>", QVariant(), QVariant(), QVariant(), "待审核"}};
    // Without the review field the statement has five placeholders, so the sixth value of every
    // row has to go.
    if (!withReview) {
        for (QVariantList &row : rows)
            row.removeLast();
    }
    return db.insertmany(insert, rows) == 3;
}

// The first value of the result as a number; a value that does not convert reads as 0.
qint64 count(const QString &sql, const QVariantList &params = {})
{
    return store::DBHelper().selecttop2(sql, params).toLongLong();
}

} // namespace

class TestVolumeTab : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The work directory comes first, since the relative paths below and the database are
        // meant to belong to this test alone.
        m_dir = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_dir->ok());
        m_dialogs = testing::ScriptedDialogs::install();
        // The tab takes the acting user from this global record; listSelectAndChangeStates finds
        // the name again in 审核人.
        records::User::current().用户名 = QStringLiteral("guanli");
        // Links in the table are relative to static, so the cell docs/a.txt means
        // static/docs/a.txt. The file stays empty because the link check needs nothing but its
        // existence.
        QVERIFY(QDir().mkpath(QStringLiteral("static/docs")));
        QFile file(QStringLiteral("static/docs/a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    void cleanup()
    {
        // The tab goes before the dialogs and the directory it works with, and the global user is
        // cleared so that the next test does not inherit it.
        m_tab.reset();
        desktop::Dialogs::install(nullptr);
        records::User::current().clear();
        m_dir.reset();
    }

    void withoutTableNothingIsListed()
    {
        openTab();
        click("btSelNowAnjuan");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("卷库表不存在。请联系系统管理员添加卷库表。"));
        QCOMPARE(label("lbAnjuanNum"), QStringLiteral("0"));
        QVERIFY(!grid().model());
        // Nothing is listed, so nothing can be selected, and the secrecy button asks for a
        // selection instead of reporting the missing table again.
        click("btSelANJUANMIJI");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择要设置密级状态的卷库。"));
    }

    void listSelectAndChangeStates()
    {
        QVERIFY(createVolumes());
        openTab();
        QCOMPARE(label("lbANJUANBIAOSHI"), QStringLiteral("案卷号"));
        QCOMPARE(label("lbANJUANSHENHE"), QStringLiteral("审核"));
        QCOMPARE(label("lbANJUANLIANJIE"), QStringLiteral("文件"));
        click("btSelNowAnjuan");
        QCOMPARE(label("lbAnjuanNum"), QStringLiteral("3"));
        QCOMPARE(grid().model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("选择"));
        // Column 0 is a button column: its caption comes from a role of its own, and a click on
        // that cell selects the row.
        QCOMPARE(grid().model()->index(1, 0).data(search::ResultModel::ButtonTextRole).toString(),
                 QStringLiteral("选择"));

        // Secrecy: an empty text makes the volume non-secret; the grid shows the change.
        testing::clickCell(grid(), 1, 0);
        // Grid rows count from 0 and ids from 1, so row 1 is the volume with id 2.
        QCOMPARE(label("lbSelANJUANId"), QStringLiteral("2"));
        QCOMPARE(label("lbSelANJUANBIAOSHI"), QStringLiteral("AJ2"));
        QCOMPARE(label("lbSelANJUANMIJI"), QStringLiteral("秘密"));
        QCOMPARE(label("lbSelANJUANYouxiao"), QStringLiteral("0"));
        QCOMPARE(label("lbSelANJUANSHENHE"), QString());
        click("btSelANJUANMIJI");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("设置密级状态"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("设置卷库[AJ2][秘密]密级为："));
        // The comparison with '' also proves that an empty text was written, as NULL would not
        // match it.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM anjuan WHERE id = 2 AND 密级 = '' AND 审核人 = 'guanli'")),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM AlarmInfo WHERE alarmname = '设置卷库密级状态' AND "
                                      "jsrecord = '设置卷库[AJ2][秘密]密级为：' AND level = '1'")),
                 1);
        // A finished change drops the selection, which is why the next step has to click the cell
        // again.
        QCOMPARE(label("lbSelANJUANId"), QString());
        // The position is looked up by header text, so the check does not depend on how many
        // columns stand before 密级.
        const int secrecyColumn =
            int(static_cast<search::ResultModel *>(grid().model())->headers().indexOf(QStringLiteral("密级")));
        QCOMPARE(grid().model()->index(1, secrecyColumn).data().toString(), QString());

        // Validity.
        testing::clickCell(grid(), 1, 0);
        child<QRadioButton>(*m_tab, "rbANJUANYouxiao")->setChecked(true);
        click("btSelANJUANYouxiao");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("设置卷库有效状态"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("设置卷库[AJ2][0]有效状态为：1"));

        // Review: the same value needs no change, another one is written.
        testing::clickCell(grid(), 2, 0);
        // AJ3 already has 待审核, so choosing it again must end in the notice without a write.
        child<QRadioButton>(*m_tab, "rbANJUANShenheDai")->setChecked(true);
        click("btSelANJUANSHENHE");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("不需修改"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("与原审核结果相同，不需修改。"));
        // The refused change kept the selection, so the second choice needs no new click in the
        // grid.
        child<QRadioButton>(*m_tab, "rbANJUANShenheWei")->setChecked(true);
        click("btSelANJUANSHENHE");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("审核卷库"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("审核[AJ3][待审核]为：未通过"));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM AlarmInfo WHERE alarmname = '审核卷库' AND "
                                      "jsrecord = '审核卷库[AJ3][待审核]为：未通过'")),
                 1);
        // One event each for secrecy, validity and review makes 3; the review that changed nothing
        // added none.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM AlarmInfo")), 3);
    }

    void missingRoleIsNamed()
    {
        QVERIFY(createVolumes(false));
        openTab();
        click("btSelNowAnjuan");
        // A volume is selected first, so that the refusal can only come from the missing review
        // field and not from a missing selection.
        testing::clickCell(grid(), 0, 0);
        click("btSelANJUANSHENHE");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("卷库表没有[审核]字段，不能设置审核状态。"));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM AlarmInfo")), 0);
    }

    void linkCheckAndCancel()
    {
        QVERIFY(createVolumes());
        openTab();
        click("btSelNowAnjuan");
        click("btSelAnjuanLianjie");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择要验证链接的卷库。"));
        testing::clickCell(grid(), 1, 0);
        click("btSelAnjuanLianjie");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("链接"));
        // The message counts the broken links, here 1, and the anchor carries the row id 2 as its
        // target, while the visible text shows identifier, field and stored path.
        QCOMPARE(
            m_dialogs->last().text,
            QStringLiteral("下列链接无效：[1]处。<br/><br/><span><a style=\"color: red\" href=\"2\">案卷号[AJ2]</a>"
                           "</span>的[文件][docs/none.txt]链接无效。<br/>"));
        testing::clickCell(grid(), 0, 0);
        click("btSelAnjuanLianjie");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("链接均有效。"));
        // Cancelling empties the selection itself and not just the labels: the link check that
        // follows asks for a volume again.
        click("btSelANJUANQuxiao");
        QCOMPARE(label("lbSelANJUANId"), QString());
        QCOMPARE(label("lbSelANJUANBIAOSHI"), QString());
        click("btSelAnjuanLianjie");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择要验证链接的卷库。"));
    }

    void deletionKeepsTheRowAndLogsIt()
    {
        QVERIFY(createVolumes());
        openTab();
        click("btSelNowAnjuan");
        click("btDelSelANJUAN");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("选择卷库"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择欲删除的卷库！"));
        testing::clickCell(grid(), 2, 0);
        // The answer is queued after the click without a selection, so it is there for the
        // confirmation of the real deletion.
        m_dialogs->answers.enqueue(true);
        click("btDelSelANJUAN");
        QCOMPARE(label("lbAnjuanNum"), QStringLiteral("2"));
        // The deleted row survives as JSON with its markup unchanged. The cast lets LIKE compare
        // it as text whatever type the column stores.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM deleted_rows WHERE table_name = 'anjuan' AND row_id = 3 "
                                      "AND identifier = 'AJ3' AND CAST(row_json AS TEXT) LIKE '%<i>三</i>%'")),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM AlarmInfo WHERE alarmname = '删除卷库' AND level = '2' AND "
                                      "jsrecord = '删除卷库[AJ3](id=3)，原记录已保留在deleted_rows表中。'")),
                 1);
    }

    void importReloadsTheListing()
    {
        QVERIFY(createVolumes());
        app::MainWindow window;
        window.setTerminator([] {});
        window.applyLevel(2);
        // Set once more after the window is built and its level applied, so the import runs under
        // this name whatever those steps did to the current user.
        records::User::current().用户名 = QStringLiteral("guanli");
        QCOMPARE(child<QLabel>(window, "lbANJUANBIAOSHI")->text(), QStringLiteral("案卷号"));
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("卷库.xlsx"));
        // AJ4 is new and AJ1 exists, so the import adds one row and updates another: 3 + 1 = 4
        // rows expected below.
        QVERIFY(formats::writeXlsx(path, {{"案卷号", "题名"}, {"AJ4", "题名四"}, {"AJ1", "新题名"}}));
        // Path and confirmation must wait in their queues before the click, because the import
        // asks for both while the click is being handled.
        m_dialogs->paths.enqueue(path);
        m_dialogs->answers.enqueue(true);
        QTest::mouseClick(child<QPushButton>(window, "btXlsAddUpdtANJUAN"), Qt::LeftButton);
        QCOMPARE(m_dialogs->last().title, QStringLiteral("添加或更新卷库"));
        QCOMPARE(child<QLabel>(window, "lbAnjuanNum")->text(), QStringLiteral("4"));
        // The listing button was never pressed in this test, so these four rows prove that the
        // import itself filled the grid.
        QCOMPARE(child<QTableView>(window, "dataGridANJUAN")->model()->rowCount(), 4);
    }

private:
    std::unique_ptr<testing::TestWorkDir> m_dir;
    testing::ScriptedDialogs *m_dialogs = nullptr;
    // Empty until openTab runs; click, label and grid all dereference it, so a test has to open
    // the tab first.
    std::unique_ptr<management::VolumeTab> m_tab;

    // The field model is loaded before the tab is shown. A failing QVERIFY returns from this
    // helper alone, though the test is still marked as failed.
    void openTab()
    {
        m_tab = std::make_unique<management::VolumeTab>();
        m_tab->loadFieldModel();
        m_tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_tab.get()));
    }
    void click(const char *name) { QTest::mouseClick(child<QPushButton>(*m_tab, name), Qt::LeftButton); }
    QString label(const char *name) { return child<QLabel>(*m_tab, name)->text(); }
    QTableView &grid() { return *child<QTableView>(*m_tab, "dataGridANJUAN"); }
};

QTEST_MAIN(TestVolumeTab)
#include "tst_volumetab.moc"

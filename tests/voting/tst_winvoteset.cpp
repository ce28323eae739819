// The vote definition window: zones, ballots from templates, the ballot preview, changes and
// deletions with their refusals, questions and event rows, and the published dictionaries.

#include "Controls.h"
#include "DatabaseCopies.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"
#include "VotingFixture.h"

#include "desktop/ElidedLabel.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "search/MyTableView.h"
#include "voting/WinVoteSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

using testing::child;
using votingtest::count;
using votingtest::text;

class TestWinVoteSet : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<voting::WinVoteSet> m_window;

    voting::WinVoteSet &w() { return *m_window; }
    void open()
    {
        m_window = std::make_unique<voting::WinVoteSet>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void click(const char *name) { child<QPushButton>(w(), QString::fromLatin1(name))->click(); }
    QString label(const char *name)
    {
        QLabel *found = child<QLabel>(w(), QString::fromLatin1(name));
        auto *elided = qobject_cast<desktop::ElidedLabel *>(found);
        return elided ? elided->fullText() : found->text();
    }
    void type(const char *name, const QString &value)
    {
        child<QLineEdit>(w(), QString::fromLatin1(name))->setText(value);
    }
    testing::ScriptedDialogs::Shown last() const { return m_dialogs->last(); }
    QTableView *grid(const char *name) { return child<QTableView>(w(), QString::fromLatin1(name)); }
    void chooseZone(const QString &zone)
    {
        const int row = int(testing::gridColumn(*grid("tableViewXuanqu"), QStringLiteral("选区")).indexOf(zone));
        QVERIFY2(row >= 0, qPrintable(zone));
        testing::clickCell(*grid("tableViewXuanqu"), row);
        QCOMPARE(label("lbXqName"), zone);
    }
    void showBallot(const QString &zone, const QString &title)
    {
        chooseZone(zone);
        const int row = int(testing::gridColumn(*grid("tableViewAllVote"), QStringLiteral("标题")).indexOf(title));
        QVERIFY2(row >= 0, qPrintable(title));
        testing::clickCell(*grid("tableViewAllVote"), row);
        QCOMPARE(label("lbVoteTitle"), title);
    }
    QString templateFile(const QList<QStringList> &rows)
    {
        static int n = 0;
        const QString path = m_work->file(QStringLiteral("选票%1.xlsx").arg(++n));
        return formats::writeXlsx(path, rows) ? path : QString();
    }
    void chooseBallotZone(const QString &zone)
    {
        auto *zones = child<QComboBox>(w(), "cmbVoteXuanqu");
        zones->setCurrentIndex(zones->findText(zone));
    }

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
        records::User::current().用户名 = QStringLiteral("guanli");
        records::User::current().权限 = QStringLiteral("2");
        store::DBHelper().insertmany(QStringLiteral("insert into departs (单位名称,单位代码) values (?,?)"),
                                     {{"人事处", "D02"}, {"办公室", "D01"}});
    }
    void cleanup()
    {
        m_window.reset();
        desktop::Dialogs::install(nullptr);
        m_work.reset();
    }

    void zones()
    {
        open();
        QCOMPARE(w().windowTitle(), QStringLiteral("Tessera_选票设置 "));
        auto *departs = child<QComboBox>(w(), "cmbVoteDepart");
        QCOMPARE(departs->count(), 3);
        QCOMPARE(departs->itemText(0), QStringLiteral("选择单位"));
        QCOMPARE(departs->itemText(1), QStringLiteral("办公室")); // by 单位代码
        QTest::keyClick(departs, Qt::Key_Down);
        QCOMPARE(child<QLineEdit>(w(), "txtNewVoteName")->text(), QStringLiteral("办公室"));

        type("txtNewVoteName", QStringLiteral("  "));
        click("btAddVoteXuanqu");
        QCOMPARE(last().title, QStringLiteral("取消"));
        QCOMPARE(last().text, QStringLiteral("选区名称不能为空。"));

        type("txtNewVoteName", QStringLiteral(" 办公室 "));
        click("btAddVoteXuanqu"); // answered No
        QCOMPARE(last().kind, QStringLiteral("question"));
        QCOMPARE(last().text, QStringLiteral("确定要添加选区吗?"));
        QCOMPARE(count(QStringLiteral("select count(*) from votexuanqu")), 0);

        m_dialogs->answers.enqueue(true);
        click("btAddVoteXuanqu");
        QCOMPARE(testing::gridColumn(*grid("tableViewXuanqu"), QStringLiteral("选区")), QStringList{"办公室"});
        QCOMPARE(label("lbXuanquNum"), QStringLiteral("1"));
        QCOMPARE(text(QStringLiteral("select 投票状态 || '|' || 超时 || '|' || 投票方式 || '|' || 全部选票 || '|' || "
                                     "投票中选票 from votexuanqu")),
                 QStringLiteral("未开始投票|0|无记名投票||"));
        QCOMPARE(votingtest::events(), QStringList{"添加选区|用户(guanli)|添加选区：[办公室]。|2"});
        QCOMPARE(records::SharedState::votes()->dicAllXuanqu.value(QStringLiteral("办公室")),
                 (QStringList{"未开始投票", "0", "无记名投票", "", ""}));
        QVERIFY(records::SharedState::votes()->dicXquVidings.value(QStringLiteral("办公室")).isEmpty());
        auto *ballotZones = child<QComboBox>(w(), "cmbVoteXuanqu");
        QCOMPARE(ballotZones->itemText(0), QStringLiteral("-选择选区-"));
        QCOMPARE(ballotZones->itemText(1), QStringLiteral("办公室"));

        // A name that exists is refused, however long.
        const QString longName = QString(300, QChar(0x533A));
        for (int round = 0; round < 2; ++round) {
            type("txtNewVoteName", round == 0 ? QStringLiteral("办公室") : longName);
            m_dialogs->answers.enqueue(true);
            click("btAddVoteXuanqu");
        }
        type("txtNewVoteName", longName);
        click("btAddVoteXuanqu");
        QCOMPARE(last().text, QStringLiteral("该选区已存在,不能添加。"));
        QCOMPARE(count(QStringLiteral("select count(*) from votexuanqu")), 2);
    }

    void addBallot()
    {
        votingtest::addZone(QStringLiteral("一区"));
        open();
        const qsizetype events = votingtest::events().size();
        // The checks, in their order, before anything is asked.
        click("btAddVoteTbl");
        QCOMPARE(last().text, QStringLiteral("请选择选区。"));
        chooseBallotZone(QStringLiteral("一区"));
        click("btAddVoteTbl");
        QCOMPARE(last().text, QStringLiteral("选票标题不能为空。"));
        type("txtVoteTitle", QStringLiteral(" 民主测评 "));
        child<QSpinBox>(w(), "spinBoxVoteCode")->setValue(3);
        child<QPlainTextEdit>(w(), "textEditVoteShuoM")->setPlainText(QStringLiteral("每行选一项"));
        click("btAddVoteTbl"); // answered No: no file dialog
        QCOMPARE(last().text, QStringLiteral("确定要添加新选票吗?"));
        m_dialogs->paths.enqueue(templateFile({{"序号", "候选人"}, {"1", "王伟"}}));
        m_dialogs->answers.enqueue(true);
        click("btAddVoteTbl");
        QCOMPARE(last().title, QStringLiteral("错误"));
        QCOMPARE(last().text, QStringLiteral("您选择的文件中不存在 序号 字段或 计数 字段，不能添加选票。"));
        m_dialogs->answers.enqueue(true); // and the file dialog cancelled
        click("btAddVoteTbl");
        QCOMPARE(last().kind, QStringLiteral("question"));
        QCOMPARE(count(QStringLiteral("select count(*) from voteadmin")), 0);

        m_dialogs->paths.enqueue(templateFile(votingtest::candidateSheet()));
        m_dialogs->answers.enqueue(true);
        click("btAddVoteTbl");
        QCOMPARE(last().title, QStringLiteral("添加选票"));
        QCOMPARE(last().text, QStringLiteral("选票添加成功。"));
        const store::Rows admin = store::DBHelper().select(
            QStringLiteral("select vid,选区,顺序,标题,字段名称,字段类型,说明,投票状态,不重复列号,投票方式,行数 "
                           "from voteadmin"));
        QCOMPARE(admin.size(), 2);
        const qint64 vid = admin.at(1).value(0).toLongLong();
        QCOMPARE(
            admin.at(1).mid(1),
            (QVariantList{"一区", 3, "民主测评", "序号,候选人,计数,同意,反对,弃权,优秀,另选他人,意见",
                          "无,无,无,单选,单选,单选,多选,文本,文本", "每行选一项", "未开始投票", "9", "无记名投票", 3}));
        QCOMPARE(text(QStringLiteral("select group_concat(hang || ':' || A2 || ':' || A4, ' ') from "
                                     "(select * from voteitems where vid = ? order by hang)"),
                      {vid}),
                 QStringLiteral("1:王伟:〖单选按钮〗 2:李娜:〖单选按钮〗 3:张敏:〖单选按钮〗"));
        QCOMPARE(text(QStringLiteral("select 全部选票 from votexuanqu")), QString::number(vid));
        QCOMPARE(votingtest::events().mid(events),
                 QStringList{"添加选票 |用户(guanli)|添加[一区]的选票[民主测评]。|2"});

        // The same title again in that zone; a ballot shown blocks adding.
        m_dialogs->answers.enqueue(true);
        click("btAddVoteTbl");
        QCOMPARE(last().text, QStringLiteral("已存在相同 选区和标题 的选票，不能添加。"));
        showBallot(QStringLiteral("一区"), QStringLiteral("民主测评"));
        type("txtVoteTitle", QStringLiteral("另一张"));
        click("btAddVoteTbl");
        QCOMPARE(last().text, QStringLiteral("先取消选择后，才能添加新的选票。"));
    }

    void ballotPreview()
    {
        votingtest::addZone(QStringLiteral("一区"));
        votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("民主测评"));
        open();
        showBallot(QStringLiteral("一区"), QStringLiteral("民主测评"));
        QCOMPARE(label("lbVoteDepart"), QStringLiteral("一区"));
        QCOMPARE(label("lbVoteNoRepeatTxt"), QStringLiteral("9"));
        QCOMPARE(label("lbVoteNoRepeatTxtName"), QStringLiteral("另选他人"));
        QCOMPARE(label("lbVoteState"), QStringLiteral("未开始投票"));
        QVERIFY(child<QLabel>(w(), "lbVoteState")->styleSheet().contains(QStringLiteral("red")));
        QCOMPARE(label("lbVoteHangNum"), QStringLiteral("3"));

        QTableView *preview = grid("tableViewVoteItem");
        QCOMPARE(preview->model()->rowCount(), 3);
        QCOMPARE(preview->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("iid"));
        QCOMPARE(preview->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("同意"));
        QCOMPARE(preview->model()->index(0, 3).data().toString(), QStringLiteral("王伟"));
        const auto radio = [&](int row, int column) {
            return preview->indexWidget(preview->model()->index(row, column))->findChild<QRadioButton *>();
        };
        // In every row the last radio button is on; choosing another turns it off.
        for (int row = 0; row < 3; ++row)
            QVERIFY(!radio(row, 5)->isChecked() && !radio(row, 6)->isChecked() && radio(row, 7)->isChecked());
        radio(1, 5)->click();
        QVERIFY(radio(1, 5)->isChecked() && !radio(1, 7)->isChecked());
        QVERIFY(radio(0, 7)->isChecked());
        QVERIFY(preview->indexWidget(preview->model()->index(0, 8))->findChild<QCheckBox *>());
        QVERIFY(qobject_cast<QLineEdit *>(preview->indexWidget(preview->model()->index(0, 9))));

        click("btSelQuxiao");
        QCOMPARE(label("lbVoteId"), QString());
        QCOMPARE(preview->model()->rowCount(), 0);
    }

    void changes()
    {
        votingtest::addZone(QStringLiteral("一区"));
        const qint64 first =
            votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("甲"), votingtest::candidateSheet(), 1);
        const qint64 second =
            votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("乙"), votingtest::candidateSheet(), 2);
        open();
        click("btUpdtVoteCode");
        QCOMPARE(last().text, QStringLiteral("请选择要修改的选票。"));

        showBallot(QStringLiteral("一区"), QStringLiteral("甲"));
        child<QSpinBox>(w(), "spinBoxVoteCode")->setValue(1);
        click("btUpdtVoteCode");
        QCOMPARE(last().text, QStringLiteral("顺序与原顺序相同，不需修改。"));
        child<QSpinBox>(w(), "spinBoxVoteCode")->setValue(5);
        click("btUpdtVoteCode");
        QCOMPARE(text(QStringLiteral("select 全部选票 from votexuanqu")),
                 QStringLiteral("%1,%2").arg(second).arg(first));

        showBallot(QStringLiteral("一区"), QStringLiteral("甲"));
        type("txtVoteTitle", QStringLiteral(" 甲 "));
        click("btUpdtVoteTitle");
        QCOMPARE(last().text, QStringLiteral("标题与原标题相同，不需修改。"));
        type("txtVoteTitle", QStringLiteral("丙"));
        click("btUpdtVoteTitle");
        child<QPlainTextEdit>(w(), "textEditVoteShuoM")->setPlainText(QStringLiteral("新的说明"));
        showBallot(QStringLiteral("一区"), QStringLiteral("丙"));
        click("btUpdtVoteShuoM");
        QCOMPARE(
            text(QStringLiteral("select 标题 || '|' || 说明 || '|' || 顺序 from voteadmin where vid = ?"), {first}),
            QStringLiteral("丙|新的说明|5"));

        // A ballot in a vote, or paused, cannot change.
        votingtest::startZone(QStringLiteral("一区"), {first});
        showBallot(QStringLiteral("一区"), QStringLiteral("丙"));
        const QString refusal = QStringLiteral("不能修改 正在投票中 或 已暂停投票 的选票。");
        for (const char *button : {"btUpdtVoteCode", "btUpdtVoteTitle", "btUpdtVoteShuoM"}) {
            m_dialogs->shown.clear();
            click(button);
            QCOMPARE(last().text, refusal);
        }
        QCOMPARE(text(QStringLiteral("select 标题 from voteadmin where vid = ?"), {first}), QStringLiteral("丙"));
        // No event rows for these changes.
        QCOMPARE(count(QStringLiteral("select count(*) from AlarmInfo where alarmname not in "
                                      "('添加选区', '添加选票 ', '1张选票开始投票')")),
                 0);
    }

    void deleteBallots()
    {
        votingtest::addZone(QStringLiteral("一区"));
        const qint64 first =
            votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("甲"), votingtest::candidateSheet(), 1);
        const qint64 second =
            votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("乙"), votingtest::candidateSheet(), 2);
        const store::DBHelper db;
        db.insert(QStringLiteral("insert into votejieguo (vid, iid, A1) values (?, 1, '1')"), {first});
        open();
        click("btDelSelVote");
        QCOMPARE(last().text, QStringLiteral("请选择要删除的选票。"));

        votingtest::startZone(QStringLiteral("一区"), {second});
        showBallot(QStringLiteral("一区"), QStringLiteral("乙"));
        click("btDelSelVote");
        QCOMPARE(last().text, QStringLiteral("不能删除 正在投票中 或 已暂停投票 的选票。"));

        // A ballot not in the vote goes, even in a zone that votes; its results stay.
        showBallot(QStringLiteral("一区"), QStringLiteral("甲"));
        click("btDelSelVote"); // answered No
        QCOMPARE(last().text, QStringLiteral("确定删除所选择的选票吗?"));
        QCOMPARE(count(QStringLiteral("select count(*) from voteadmin")), 2);
        m_dialogs->answers.enqueue(true);
        click("btDelSelVote");
        QCOMPARE(count(QStringLiteral("select count(*) from voteadmin where vid = ?"), {first}), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from voteitems where vid = ?"), {first}), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from votejieguo where vid = ?"), {first}), 1);
        QCOMPARE(text(QStringLiteral("select 全部选票 from votexuanqu")), QString::number(second));
        QCOMPARE(votingtest::events().last(), QStringLiteral("删除选票 |用户(guanli)|删除[一区]中的选票[甲]。|2"));

        // The zone's last ballot: the list stays as it was.
        voting::endZone(db, QStringLiteral("一区"), false, QStringLiteral("guanli"));
        showBallot(QStringLiteral("一区"), QStringLiteral("乙"));
        m_dialogs->answers.enqueue(true);
        click("btDelSelVote");
        QCOMPARE(count(QStringLiteral("select count(*) from voteadmin")), 0);
        QCOMPARE(text(QStringLiteral("select 全部选票 from votexuanqu")), QString::number(second));
    }

    void deleteZone()
    {
        votingtest::addZone(QStringLiteral("一区"));
        votingtest::addZone(QStringLiteral("二区"));
        const qint64 voting = votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("甲"));
        const qint64 gone = votingtest::addBallot(QStringLiteral("二区"), QStringLiteral("乙"));
        const store::DBHelper db;
        db.insert(QStringLiteral("insert into votejieguo (vid, iid) values (?, 1)"), {gone});
        db.insert(QStringLiteral("insert into voteuser (选区, vid, 标题, uid) values ('二区', ?, '乙', '7')"), {gone});
        votingtest::startZone(QStringLiteral("一区"), {voting});
        open();
        QVERIFY(records::SharedState::votes()->dicAllVote.contains(QString::number(gone)));
        click("btClearAllVote");
        QCOMPARE(last().text, QStringLiteral("请选择要删除的选区。"));

        chooseZone(QStringLiteral("一区"));
        click("btClearAllVote");
        QCOMPARE(last().title, QStringLiteral("取消删除选区"));
        QCOMPARE(last().text,
                 QStringLiteral("不能删除 正在投票中 或 已暂停投票 的选区。可以逐个删除该选区中的非投票状态的选票。"));

        chooseZone(QStringLiteral("二区"));
        click("btClearAllVote"); // answered No
        QCOMPARE(last().text,
                 QStringLiteral("将删除所选选区的全部选票的全部信息以及投票结果信息！确定删除所选选区吗?"));
        {
            // A file where the backup folder belongs: without a copy nothing is deleted.
            QFile blocker(QStringLiteral("lib/backup"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            m_dialogs->answers.enqueue(true);
            click("btClearAllVote");
            QVERIFY2(last().text.startsWith(QStringLiteral("删除选区失败。无法备份数据库，没有做任何修改。")),
                     qPrintable(last().text));
            QCOMPARE(count(QStringLiteral("select count(*) from votexuanqu where 选区 = '二区'")), 1);
            QVERIFY(QFile::remove(QStringLiteral("lib/backup")));
        }
        m_dialogs->answers.enqueue(true);
        click("btClearAllVote");
        const QStringList copies = testing::backupCopies();
        QCOMPARE(copies.size(), 1);
        const testing::RestoredCopy restored(QStringLiteral("lib/backup/") + copies.first());
        QCOMPARE(store::DBHelper(restored.database())
                     .selecttop2(QStringLiteral("select count(*) from votejieguo where vid = ?"), {gone})
                     .toLongLong(),
                 1);
        QCOMPARE(testing::gridColumn(*grid("tableViewXuanqu"), QStringLiteral("选区")), QStringList{"一区"});
        for (const char *table : {"voteadmin", "voteitems", "votejieguo"})
            QCOMPARE(
                count(QStringLiteral("select count(*) from %1 where vid = ?").arg(QString::fromLatin1(table)), {gone}),
                0);
        QCOMPARE(count(QStringLiteral("select count(*) from voteuser")), 1);
        QCOMPARE(votingtest::events().last(), QStringLiteral("删除选区|用户(guanli)| 删除选区 [二区]及其选票。|2"));
        QVERIFY(!records::SharedState::votes()->dicAllVote.contains(QString::number(gone)));
        QVERIFY(!records::SharedState::votes()->dicAllXuanqu.contains(QStringLiteral("二区")));
    }

    void loadAllVoteOnOpening()
    {
        votingtest::addZone(QStringLiteral("一区"));
        votingtest::addZone(QStringLiteral("空区"));
        QList<QStringList> eleven{{"序号", "计数", "人"}};
        for (int i = 1; i <= 11; ++i)
            eleven << QStringList{QString::number(i), "", QStringLiteral("人%1").arg(i)};
        const qint64 a = votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("甲"), eleven, 2);
        const qint64 b =
            votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("乙"), votingtest::candidateSheet(), 1);
        store::DBHelper().update2(QStringLiteral("update votexuanqu set 全部选票 = ?"), {QStringLiteral("99")});
        open();
        QCOMPARE(text(QStringLiteral("select 全部选票 from votexuanqu where 选区 = '一区'")),
                 QStringLiteral("%1,%2").arg(b).arg(a));
        QCOMPARE(text(QStringLiteral("select 全部选票 from votexuanqu where 选区 = '空区'")), QStringLiteral("99"));
        const auto votes = records::SharedState::votes();
        QCOMPARE(votes->dicAllXuanqu.value(QStringLiteral("一区")).value(3), QStringLiteral("%1,%2").arg(b).arg(a));
        const records::Vote vote = votes->dicAllVote.value(QString::number(a));
        QCOMPARE(vote.名称列表, (QStringList{"iid", "vid", "序号", "计数", "人"}));
        QCOMPARE(vote.选票内容.size(), 11);
        QCOMPARE(vote.选票内容.at(9).value(4), QStringLiteral("人10")); // numeric order of the rows
        QCOMPARE(vote.有效, QStringLiteral("未开始投票"));
        QCOMPARE(vote.时间, QStringLiteral("无记名投票"));
    }
};

QTEST_MAIN(TestWinVoteSet)
#include "tst_winvoteset.moc"

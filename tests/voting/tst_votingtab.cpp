// The voting tab: zone widgets and their count-down, choosing a zone and its ballots, the modes,
// start, pause, stop, re-timing and time-out with their writes and event rows, the published
// dictionaries, the browser preview and the doors to the other windows.

#include "Controls.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"
#include "VotingFixture.h"

#include "desktop/ElidedLabel.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "voting/VotingTab.h"
#include "voting/ZoneWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

using testing::child;
using votingtest::count;
using votingtest::text;

// Each test works the tab through its named widgets, as a person would, and then compares up to
// four places that must agree: the widgets, the rows of votexuanqu and voteadmin, the event rows
// and the published dictionaries in SharedState.
class TestVotingTab : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Both pointers belong to the installed services and are good only between init and cleanup.
    testing::ScriptedDialogs *m_dialogs = nullptr;
    testing::RecordingDesktop *m_desktop = nullptr;
    std::unique_ptr<voting::VotingTab> m_tab;
    // The vids of the two ballots of 一区, in the order of their 顺序.
    qint64 m_first = 0;
    qint64 m_second = 0;

    voting::VotingTab &tab() { return *m_tab; }
    void click(const char *name) { child<QPushButton>(tab(), QString::fromLatin1(name))->click(); }
    // An elided label may show a shortened text, so its full text is compared instead.
    QString label(const char *name)
    {
        QLabel *found = child<QLabel>(tab(), QString::fromLatin1(name));
        auto *elided = qobject_cast<desktop::ElidedLabel *>(found);
        return elided ? elided->fullText() : found->text();
    }
    testing::ScriptedDialogs::Shown last() const { return m_dialogs->last(); }
    // Looked up anew on each call, because a refresh or a start rebuilds the zones. A missing
    // widget ends the whole run, as there is nothing to return.
    voting::MyXuanqu *zone(const QString &name = QStringLiteral("一区"))
    {
        voting::MyXuanqu *widget = tab().zoneWidgets().value(name);
        if (!widget)
            qFatal("no widget of zone %s", qPrintable(name));
        return widget;
    }
    // A failed compare in here leaves only this helper: the test is marked as failed but carries
    // on.
    void choose(const QString &name = QStringLiteral("一区"))
    {
        zone(name)->findChild<QPushButton *>()->click();
        QCOMPARE(label("lbSelXuanqu"), name);
    }
    // Answers the next question with Yes and presses the button.
    void confirm(const char *name)
    {
        // Queued before the click, since the question is asked and answered while click() runs.
        m_dialogs->answers.enqueue(true);
        click(name);
    }
    // Starts all ballots of 一区 with the mode and minutes set in the tab. Afterwards no zone is
    // chosen, so a test has to call choose() again before its next step.
    void start()
    {
        choose();
        child<QCheckBox>(tab(), "cbAllVote")->setChecked(true);
        confirm("btStartVote");
    }
    // The zone's row as "state|minutes|mode|vids", for instance 正在投票中|60|无记名投票|1,2. A null in one
    // of the columns makes the whole text empty.
    QString zoneRow(const QString &name = QStringLiteral("一区"))
    {
        return text(QStringLiteral("select 投票状态 || '|' || 超时 || '|' || 投票方式 || '|' || 投票中选票 from "
                                   "votexuanqu where 选区 = ?"),
                    {name});
    }
    // State and mode of the ballots of 一区, joined by commas. The inner select sorts them, so the
    // first part belongs to 甲 and the second to 乙.
    QString ballotStates()
    {
        return text(QStringLiteral("select group_concat(投票状态 || '/' || 投票方式, ',') from "
                                   "(select * from voteadmin where 选区 = '一区' order by 顺序)"));
    }

private slots:
    void init()
    {
        // Comes first: it resets the shared state and the current user, and the zones and ballots
        // below need its database.
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
        m_desktop = testing::RecordingDesktop::install();
        // Set after the work folder has cleared the user; the event rows then name 用户(guanli).
        records::User::current().用户名 = QStringLiteral("guanli");
        votingtest::addZone(QStringLiteral("一区"));
        votingtest::addZone(QStringLiteral("二区"));
        m_first = votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("甲"), votingtest::candidateSheet(), 1);
        // The title holds markup and the explanation an ampersand, so the preview test can tell
        // escaped text from raw.
        m_second = votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("<b>乙</b>"),
                                         votingtest::candidateSheet(), 2, QStringLiteral("说明&解释"));
        m_tab = std::make_unique<voting::VotingTab>();
        m_tab->show();
        m_tab->rebuild();
    }
    void cleanup()
    {
        // The tab goes first, while the services and the folder it works with are still there; the
        // folder goes last.
        m_tab.reset();
        desktop::Dialogs::install(nullptr);
        desktop::Desktop::install(nullptr);
        m_work.reset();
    }

    void rebuildFromStoredZones()
    {
        const store::DBHelper db;
        // The list names the second ballot before the first, against their 顺序, so the compares
        // below show that the dictionaries keep the stored order.
        db.update2(QStringLiteral("update votexuanqu set 投票状态 = ?, 超时 = 90, 投票方式 = ?, 投票中选票 = ? "
                                  "where 选区 = '一区'"),
                   {voting::kVoting, voting::kNameOptional, QStringLiteral("%1,%2").arg(m_second).arg(m_first)});
        db.update2(QStringLiteral("update votexuanqu set 投票状态 = ?, 超时 = 45 where 选区 = '二区'"),
                   {voting::kPaused});
        // A time-out that is no number (a server's integer column holds none: no time-out there).
        db.insert(QStringLiteral("insert into votexuanqu (选区,投票状态,超时,投票方式) values ('三区', ?, ?, ?)"),
                  {voting::kEnded, db.onServer() ? QVariant() : QVariant(QStringLiteral("NaN")), voting::kAnonymous});
        // The rows were changed behind the tab's back; the refresh has to read them again.
        click("btFresh1");
        QCOMPARE(label("lbAllXuanquNum"), QStringLiteral("3"));
        QCOMPARE(zone()->timeText(), QStringLiteral("01:30:00"));
        QVERIFY(zone()->voting());
        // 90 minutes are 5400 seconds. The paused zone likewise shows its 45 minutes as 2700, but
        // does not run.
        QCOMPARE(zone()->remaining(), 5400);
        QCOMPARE(zone(QStringLiteral("二区"))->timeText(), QStringLiteral("00:45:00"));
        QVERIFY(!zone(QStringLiteral("二区"))->voting());
        QCOMPARE(zone(QStringLiteral("二区"))->remaining(), 2700);
        QCOMPARE(zone(QStringLiteral("三区"))->remaining(), 0);
        QCOMPARE(zone(QStringLiteral("三区"))->timeText(), QStringLiteral("00:00:00"));

        const auto votes = records::SharedState::votes();
        const records::ZoneVoting voting = votes->dicXquVidings.value(QStringLiteral("一区"));
        QCOMPARE(voting.投票方式, voting::kNameOptional);
        QCOMPARE(voting.vids, (QStringList{QString::number(m_second), QString::number(m_first)}));
        QCOMPARE(voting.titles, (QStringList{"<b>乙</b>", "甲"}));
        // A paused zone has no ballots to vote on, so its entry is empty.
        QVERIFY(votes->dicXquVidings.value(QStringLiteral("二区")).isEmpty());
        // The time-out that is no number is published as an empty text, while the widget above
        // counts it as 0.
        QCOMPARE(votes->dicAllXuanqu.value(QStringLiteral("三区")),
                 (QStringList{voting::kEnded, "", voting::kAnonymous, "", ""}));
        QCOMPARE(votes->dicAllVote.size(), 2);

        // After 59 seconds the stored minutes follow the count-down (on a database several desks
        // share, the serving process keeps them).
        for (int i = 0; i < voting::MyXuanqu::kSaveEvery; ++i)
            zone()->tick();
        // 5400 less 59 seconds is 5341, or 01:29:01. In whole minutes that is 89, the value stored
        // where the tab itself keeps the time.
        QCOMPARE(zone()->timeText(), QStringLiteral("01:29:01"));
        QCOMPARE(text(QStringLiteral("select 超时 from votexuanqu where 选区 = '一区'")),
                 voting::tabsCountDown(store::DBHelper()) ? QStringLiteral("89") : QStringLiteral("90"));
    }

    void chooseZoneAndBallots()
    {
        // No zone is chosen yet, so the tab asks for one and no answer is taken from the queue.
        click("btStartVote");
        QCOMPARE(last().title, QStringLiteral("选择选区"));
        QCOMPARE(last().text, QStringLiteral("请选择开始投票的选区！"));
        choose();
        QCOMPARE(label("lbVoteState"), voting::kNotStarted);
        QCOMPARE(tab().ballotEntries().size(), 2);
        QCOMPARE(tab().ballotEntries().at(1)->checkBox()->toolTip(),
                 QStringLiteral("%1【一区】<b>乙</b>").arg(m_second));
        QCOMPARE(label("lbSelVoteNum"), QStringLiteral("0"));
        auto *all = child<QCheckBox>(tab(), "cbAllVote");
        all->setChecked(true);
        QCOMPARE(label("lbSelVoteNum"), QStringLiteral("2"));
        // Unticking one ballot must leave the box for all ticked; otherwise unticking that box
        // below would be no change and the count would stay at 1.
        tab().ballotEntries().at(0)->checkBox()->setChecked(false);
        QCOMPARE(label("lbSelVoteNum"), QStringLiteral("1"));
        all->setChecked(false);
        QCOMPARE(label("lbSelVoteNum"), QStringLiteral("0"));

        click("btStartVote"); // answered No
        QCOMPARE(last().title, QStringLiteral("取消操作"));
        QCOMPARE(last().text, QStringLiteral("已取消操作。"));
        // Whether a ballot is ticked is checked only after the Yes, so the error follows the
        // question.
        confirm("btStartVote");
        QCOMPARE(last().title, QStringLiteral("错误"));
        QCOMPARE(last().text, QStringLiteral("选区[一区]没有选择投票的选票！"));
        // The refused start wrote nothing: the time-out is still 0 and the list after the last bar
        // is empty.
        QCOMPARE(zoneRow(), QStringLiteral("未开始投票|0|无记名投票|"));

        click("btQuxiaoXuanqu");
        QCOMPARE(label("lbSelXuanqu"), QString());
        // With the choice taken back, the message names the action that was tried, here the pause.
        click("btPauseVote");
        QCOMPARE(last().text, QStringLiteral("请选择暂停投票的选区！"));
    }

    // "全选/全不选" speaks for the ballots on show: when they go, it is unticked with them.
    void selectAllUntickedWithTheBallots()
    {
        auto *all = child<QCheckBox>(tab(), "cbAllVote");
        choose();
        all->setChecked(true);
        // The refresh drops the chosen zone, and its ballots go with it.
        click("btFresh1");
        QVERIFY(tab().ballotEntries().isEmpty());
        QVERIFY(!all->isChecked());
        QCOMPARE(label("lbSelVoteNum"), QStringLiteral("0"));

        // A start rebuilds the zones too.
        start();
        // The label is empty again because the start dropped the choice as well.
        QCOMPARE(label("lbVoteState"), QString());
        QVERIFY(!all->isChecked());

        // A zone without ballots shows none, and nothing ticked.
        choose();
        all->setChecked(true);
        choose(QStringLiteral("二区"));
        QVERIFY(tab().ballotEntries().isEmpty());
        QVERIFY(!all->isChecked());
    }

    void startPauseRestartStop()
    {
        start();
        const QString vids = QStringLiteral("%1,%2").arg(m_first).arg(m_second);
        QCOMPARE(zoneRow(), QStringLiteral("正在投票中|60|无记名投票|") + vids);
        QCOMPARE(ballotStates(), QStringLiteral("正在投票中/无记名投票,正在投票中/无记名投票"));
        // The event row holds the count of ballots, the user, the zone with its mode, and the
        // titles one to a line. Titles stand there as stored, with their markup.
        QCOMPARE(votingtest::events().last(),
                 QStringLiteral("2张选票开始投票|用户(guanli)|一区(无记名投票)：\n甲\n<b>乙</b>|1"));
        QVERIFY(zone()->voting());
        QCOMPARE(zone()->remaining(), 3600);
        QCOMPARE(records::SharedState::votes()->dicXquVidings.value(QStringLiteral("一区")).vids.size(), 2);
        QCOMPARE(label("lbSelXuanqu"), QString()); // the rebuild clears the choice

        // 3600 less 70 seconds leaves 3530, which is 58 minutes and 50 seconds; the pause stores
        // the 58 whole minutes.
        for (int i = 0; i < 70; ++i)
            zone()->tick();
        choose();
        confirm("btPauseVote");
        QCOMPARE(zoneRow(), QStringLiteral("已暂停投票|58|无记名投票|") + vids);
        QCOMPARE(ballotStates(), QStringLiteral("已暂停投票/无记名投票,已暂停投票/无记名投票"));
        QCOMPARE(votingtest::events().last(),
                 QStringLiteral("2张选票暂停投票|用户(guanli)|一区(无记名投票)：\n甲\n<b>乙</b>|1"));
        // Pausing must take the zone out of the published dictionary, or its ballots would still
        // be listed as open.
        QVERIFY(records::SharedState::votes()->dicXquVidings.value(QStringLiteral("一区")).isEmpty());
        QVERIFY(!zone()->voting());
        // The seconds outlive the rebuild after the pause. Read back from the stored 58 minutes,
        // the time would be 3480.
        QCOMPARE(zone()->remaining(), 3530);

        // Restarting goes on from the time left; the paused ballots are ticked already.
        choose();
        QCOMPARE(label("lbSelVoteNum"), QStringLiteral("2"));
        confirm("btStartVote");
        QCOMPARE(zone()->remaining(), 3530);
        QCOMPARE(zoneRow(), QStringLiteral("正在投票中|58|无记名投票|") + vids);

        // Stopping and restarting begins again at the chosen minutes.
        choose();
        // Unlike a pause, a stop sets the minutes to 0 and empties the zone's list of vids; the
        // ballots keep their mode.
        confirm("btStopVote");
        QCOMPARE(zoneRow(), QStringLiteral("已结束投票|0|无记名投票|"));
        QCOMPARE(ballotStates(), QStringLiteral("已结束投票/无记名投票,已结束投票/无记名投票"));
        QCOMPARE(votingtest::events().last(), QStringLiteral("2张选票停止投票|用户(guanli)|一区：\n甲\n<b>乙</b>|1"));
        QCOMPARE(zone()->remaining(), 0);
        child<QSpinBox>(tab(), "spinBoxVoteChaoshi")->setValue(30);
        choose();
        // Both boxes are set outright, so the new list does not depend on what was ticked when the
        // zone was chosen.
        tab().ballotEntries().at(1)->setChecked(true);
        tab().ballotEntries().at(0)->setChecked(false);
        confirm("btStartVote");
        // The 30 minutes of the spin box count now, as the stop left no time to go on from.
        QCOMPARE(zone()->remaining(), 1800);
        QCOMPARE(zoneRow(), QStringLiteral("正在投票中|30|无记名投票|%1").arg(m_second));
        // A ballot left out of the new list keeps its own state.
        QCOMPARE(ballotStates(), QStringLiteral("已结束投票/无记名投票,正在投票中/无记名投票"));
    }

    void modes()
    {
        auto *required = child<QRadioButton>(tab(), "rbXuJiming");
        // After the No, the button that was set before must be set again, or the tab would show a
        // mode that is not in force.
        required->click(); // answered No
        QCOMPARE(last().title, QStringLiteral("确认需记名投票方式"));
        QVERIFY(child<QRadioButton>(tab(), "rbWuJiming")->isChecked());
        QCOMPARE(label("lbVoteFangshi1"), QStringLiteral("无记名投票"));
        // This mode takes effect with no answer queued, so it needs no Yes.
        child<QRadioButton>(tab(), "rbKeJiming")->click();
        QCOMPARE(label("lbVoteFangshi1"), QStringLiteral("可记名投票"));
        // Used up by the click on the next line; start() queues a Yes of its own.
        m_dialogs->answers.enqueue(true);
        required->click();
        QCOMPARE(label("lbVoteFangshi1"), QStringLiteral("需记名投票"));
        start();
        QVERIFY(zoneRow().startsWith(QStringLiteral("正在投票中|60|需记名投票|")));
        QCOMPARE(ballotStates(), QStringLiteral("正在投票中/需记名投票,正在投票中/需记名投票"));
        QCOMPARE(records::SharedState::votes()->dicXquVidings.value(QStringLiteral("一区")).投票方式,
                 voting::kNameRequired);
    }

    void resetAndTimeOut()
    {
        start();
        choose();
        child<QSpinBox>(tab(), "spinBoxVoteChaoshi")->setValue(1);
        // The refused reset leaves the running time alone; the same button with a Yes then sets it
        // to 60 seconds.
        click("btReVoteChaoshi"); // answered No
        QCOMPARE(last().text, QStringLiteral("已取消操作。"));
        confirm("btReVoteChaoshi");
        QCOMPARE(zone()->remaining(), 60);
        QVERIFY(zoneRow().startsWith(QStringLiteral("正在投票中|1|")));
        QCOMPARE(votingtest::events().last(),
                 QStringLiteral("投票计时重置|用户(guanli)|一区 投票计时重置为：1分钟。|1"));

        // Running out of time can rebuild the zones and delete this widget in the middle of the
        // loop. The QPointer then turns null and the loop ends.
        QPointer<voting::MyXuanqu> counting = zone();
        for (int i = 0; i < 60 && counting; ++i)
            counting->tick();
        const store::DBHelper db;
        if (!voting::tabsCountDown(db)) {
            // A database several desks share: the tab shows the time run out and leaves the vote to
            // the serving process's count-down, seen at the next refresh.
            QVERIFY(counting);
            QCOMPARE(counting->timeText(), QStringLiteral("00:00:00"));
            QVERIFY(zoneRow().startsWith(QStringLiteral("正在投票中|1|")));
            // The zone is at its last minute, so this one call ends it and returns its name. The
            // refresh after it brings the tab up to date, and the checks below hold for both kinds
            // of database.
            QCOMPARE(voting::countDownOneMinute(db).value, QStringList{QStringLiteral("一区")});
            click("btFresh1");
        }
        QCOMPARE(zoneRow(), QStringLiteral("已结束投票|0|无记名投票|"));
        QCOMPARE(ballotStates(), QStringLiteral("已结束投票/无记名投票,已结束投票/无记名投票"));
        // A time-out has no user behind it, so the event says 计时停止 where a stop by hand names the
        // user.
        QCOMPARE(votingtest::events().last(), QStringLiteral("2张选票结束投票|计时停止|一区：\n甲\n<b>乙</b>|1"));
        QCOMPARE(zone()->state(), voting::kEnded);
        QVERIFY(records::SharedState::votes()->dicXquVidings.value(QStringLiteral("一区")).isEmpty());
    }

    // The serving process's count-down of a shared database: each minute one less for every
    // running zone, a zone at its last minute ends as a time-out; paused and ended zones keep theirs.
    void countDownByTheServingProcess()
    {
        const store::DBHelper db;
        QVERIFY(voting::startZone(db, QStringLiteral("一区"), 2, voting::kAnonymous,
                                  QStringLiteral("%1,%2").arg(m_first).arg(m_second), QStringLiteral("guanli")));
        QVERIFY(db.update2(QStringLiteral("update votexuanqu set 投票状态 = ?, 超时 = 30 where 选区 = '二区'"),
                           {voting::kPaused}) == 1);
        // From 2 minutes to 1: no zone ended, so the list of ended zones is empty although a row
        // was changed.
        auto counted = voting::countDownOneMinute(db);
        QVERIFY(counted.ok());
        QVERIFY(counted.value.isEmpty());
        QVERIFY(zoneRow().startsWith(QStringLiteral("正在投票中|1|")));
        // From 1 minute to the end: the zone is returned, its list is emptied and its ballots end
        // with it.
        counted = voting::countDownOneMinute(db);
        QCOMPARE(counted.value, QStringList{QStringLiteral("一区")});
        QCOMPARE(zoneRow(), QStringLiteral("已结束投票|0|无记名投票|"));
        QCOMPARE(ballotStates(), QStringLiteral("已结束投票/无记名投票,已结束投票/无记名投票"));
        QCOMPARE(votingtest::events().last(), QStringLiteral("2张选票结束投票|计时停止|一区：\n甲\n<b>乙</b>|1"));
        QVERIFY(zoneRow(QStringLiteral("二区")).startsWith(voting::kPaused + QStringLiteral("|30|")));
        // With one zone ended and the other paused, a further minute finds nothing to count.
        QVERIFY(voting::countDownOneMinute(db).value.isEmpty());
    }

    void preview()
    {
        choose();
        // A zone is chosen but no ballot ticked, so the tab asks for one and opens nothing.
        click("btShowVote");
        QCOMPARE(last().text, QStringLiteral("请选择选票！"));
        child<QCheckBox>(tab(), "cbAllVote")->setChecked(true);
        click("btShowVote");
        QCOMPARE(m_desktop->opened.size(), 1);
        const QString path = m_desktop->opened.first().toLocalFile();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(file.readAll());
        // Closed before the wait below, as an open file cannot be deleted on every platform.
        file.close();
        QVERIFY(page.contains(QStringLiteral("<title>浏览器中显示的HTML</title>")));
        QVERIFY(page.contains(QStringLiteral("选区：一区<br><br>甲<br>")));
        QVERIFY(page.contains(QStringLiteral("&lt;b&gt;乙&lt;/b&gt;<br>")));
        // Checked as well as the escaped form, since a page could hold both.
        QVERIFY(!page.contains(QStringLiteral("<b>乙</b>")));
        QVERIFY(page.contains(QStringLiteral("说明&amp;解释<br><br>")));
        QVERIFY(page.contains(QStringLiteral("<th>iid</th><th>vid</th><th>序号</th>")));
        // Three single-choice columns for three candidates on two ballots: 3 x 3 x 2 = 18.
        QCOMPARE(page.count(QStringLiteral("type=\"radio\"")), 18);
        QVERIFY(page.contains(QStringLiteral("测试按钮")) && page.contains(QStringLiteral("不记名投票")));
        // The file goes once the browser has had time to read it.
        QVERIFY(QFile::exists(path));
        // Three seconds more than the lifetime, to allow for a slow run.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path), voting::VotingTab::kPreviewLifetimeMs + 3000);
    }

    void otherWindows()
    {
        // For the voters the tab only sends a signal and opens no window itself, so the signal is
        // what is counted.
        QSignalSpy voters(&tab(), &voting::VotingTab::voteUserRequested);
        click("btToVoteUser");
        QCOMPARE(voters.count(), 1);
        // Hidden windows are left out, because a closed window may still exist for a while.
        const auto titles = [] {
            QStringList found;
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->isVisible())
                    found << window->windowTitle();
            }
            return found;
        };
        click("btToVoteSet");
        click("btShowVoteJg");
        // The title ends in a space, and the list compares whole texts, so the space must stay
        // here.
        QTRY_VERIFY(titles().contains(QStringLiteral("Tessera_选票设置 ")));
        QVERIFY(titles().contains(QStringLiteral("Tessera_投票结果")));
        // Pressed again, the open window comes forward instead of a second one.
        click("btToVoteSet");
        QCOMPARE(titles().count(QStringLiteral("Tessera_选票设置 ")), 1);
        tab().closeWindows();
        QTRY_VERIFY(!titles().contains(QStringLiteral("Tessera_选票设置 ")));
        QVERIFY(!titles().contains(QStringLiteral("Tessera_投票结果")));
    }
};

// The tests show real widgets, so they need a full QApplication.
QTEST_MAIN(TestVotingTab)
#include "tst_votingtab.moc"

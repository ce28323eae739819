// The vote result window: ballots with results, result and voter tables, the summary and its
// fields, deleting results, paged pictures with seal and watermark (checked by their pixels) and
// xlsx exports read back.

#include "Controls.h"
#include "DatabaseCopies.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"
#include "VotingFixture.h"

#include "desktop/ElidedLabel.h"
#include "formats/workbook/Workbook.h"
#include "records/User.h"
#include "voting/ResultPictures.h"
#include "voting/WinVoteShow.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

using testing::child;
using votingtest::count;

namespace {

// The limits leave room for blending: pure red at 70 % opacity over white becomes about (255, 77,
// 77) and still passes, while white fails on green and black text fails on red.
bool reddish(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 140 && qBlue(pixel) < 140;
}

// Pixels that differ between two pictures of one size, counted per quarter (top left, top right,
// bottom left, bottom right), within the rectangle.
QList<int> differences(const QImage &a, const QImage &b, const QRect &within)
{
    QList<int> quarters(4, 0);
    // Both pictures are brought to one format first, so a page loaded from a PNG and one drawn in
    // memory are compared by colour and not by how they are stored.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <=.
    // For 100 by 100 pixels at the origin the centre is 49, so columns 0 to 49 count as left and
    // 50 to 99 as right. The rectangle must lie inside both pictures, since pixel() has no valid
    // colour outside them.
    for (int row = within.top(); row <= within.bottom(); ++row)
        for (int column = within.left(); column <= within.right(); ++column)
            if (x.pixel(column, row) != y.pixel(column, row))
                ++quarters[(row > within.center().y() ? 2 : 0) + (column > within.center().x() ? 1 : 0)];
    return quarters;
}

} // namespace

// Each test starts from the votes stored by init() and opens the window itself, so it can add more
// votes beforehand. Later checks in a test build on the window state left by earlier clicks, so
// their order matters. Dialogs are scripted: answers and file paths must be queued before the
// click that asks for them.
class TestWinVoteShow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Set by init() and not deleted here. cleanup() takes the scripted dialogs out of use through
    // Dialogs::install(nullptr), so use the pointer only within a test.
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<voting::WinVoteShow> m_window;
    qint64 m_vid = 0;
    // The iid values of the voted ballot's candidates in order of hang. vote() pairs index 0 to 2
    // with its own list of names, so init() must fill this before the first vote.
    QList<qint64> m_rows;

    // Usable only after open(), because init() does not create the window.
    voting::WinVoteShow &w() { return *m_window; }
    void open()
    {
        m_window = std::make_unique<voting::WinVoteShow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void click(const char *name) { child<QPushButton>(w(), QString::fromLatin1(name))->click(); }
    QString label(const char *name)
    {
        QLabel *found = child<QLabel>(w(), QString::fromLatin1(name));
        // An ElidedLabel is asked for its full text, so the comparisons do not depend on how much
        // of a title fits the label.
        auto *elided = qobject_cast<desktop::ElidedLabel *>(found);
        return elided ? elided->fullText() : found->text();
    }
    testing::ScriptedDialogs::Shown last() const { return m_dialogs->last(); }
    // Searched anew on each call, because the radio buttons change with the data: fifteen for a
    // ballot with voters, none once the voters are gone. Do not keep these pointers across
    // chooseBallot().
    QList<QRadioButton *> fields() { return child<QWidget>(w(), "PnlCBSelVote")->findChildren<QRadioButton *>(); }
    void chooseBallot(const QString &title)
    {
        QTableView *ballots = child<QTableView>(w(), "tableViewShowVote");
        // indexOf() gives -1 for a title that is not listed, and the check below then reports the
        // title instead of clicking an invalid row. The label check at the end shows that the
        // click reached the window; its fixed prefix ties this helper to ballots of zone 一区.
        const int row = int(testing::gridColumn(*ballots, QStringLiteral("标题")).indexOf(title));
        QVERIFY2(row >= 0, qPrintable(title));
        testing::clickCell(*ballots, row);
        QCOMPARE(label("tbSelTitle1"), QStringLiteral("[一区]") + title);
    }
    void pickField(const QString &name)
    {
        for (QRadioButton *radio : fields()) {
            // Matches the "field" property rather than the visible text. Returning from inside the
            // loop means QFAIL is reached for an unknown field only.
            if (radio->property("field").toString() == name)
                return radio->click();
        }
        QFAIL(qPrintable(name));
    }
    // One voter's answers to the three candidates: choices (同意/反对/弃权 as 0, 1, 2), ticks and
    // the recommended names.
    void vote(const QString &voter, const QList<int> &choices, const QList<bool> &ticks, const QStringList &names,
              const QStringList &opinions = {"", "", ""})
    {
        const store::DBHelper db;
        const QStringList people = {"王伟", "李娜", "张敏"};
        for (int r = 0; r < 3; ++r) {
            // uid, 投票人 and 投票时间 stay empty in the result rows; the voter is stored only in
            // voteuser below. The last three values here are A1 to A3: row number, candidate and
            // an empty 计数.
            QVariantList values{m_vid,     m_rows.at(r),           QString(),    QString(),
                                QString(), QString::number(r + 1), people.at(r), QString()};
            // Spreads one choice over A4 to A6 so that exactly one of them is 1: choice 1 gives 0,
            // 1, 0, which is 反对.
            for (int c = 0; c < 3; ++c)
                values << (choices.at(r) == c ? QStringLiteral("1") : QStringLiteral("0"));
            values << (ticks.at(r) ? QStringLiteral("1") : QStringLiteral("0")) << names.at(r) << opinions.at(r);
            db.insert(QStringLiteral("insert into votejieguo (vid,iid,uid,投票人,投票时间,A1,A2,A3,A4,A5,A6,A7,A8,A9) "
                                     "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                      values);
        }
        db.insert(QStringLiteral("insert into voteuser (选区,vid,标题,uid,投票人,时间) values "
                                 "('一区',?,'民主测评',?,'','2025-03-04 10:00:00')"),
                  {m_vid, voter});
    }
    QString saveAs(const QString &name)
    {
        const QString path = m_work->file(name);
        // The next file dialog takes this path, so call saveAs() right before the click that
        // exports.
        m_dialogs->paths.enqueue(path);
        return path;
    }

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
        // The event lines checked in pictures() and exports() carry this name as 用户(guanli).
        records::User::current().用户名 = QStringLiteral("guanli");
        votingtest::addZone(QStringLiteral("一区"));
        m_vid = votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("民主测评"));
        // A ballot without votes. The window must leave it out of its list, which
        // ballotsAndTables() checks.
        votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("无人投票"), votingtest::candidateSheet(), 2);
        const store::Rows rows =
            store::DBHelper().select2(QStringLiteral("select iid from voteitems where vid = ? order by hang"), {m_vid});
        // Qt Test runs all test functions on one object, so rows of the previous test must go
        // first. The loop starts at 1 because row 0 of the answer is not a candidate.
        m_rows.clear();
        for (qsizetype r = 1; r < rows.size(); ++r)
            m_rows << rows.at(r).value(0).toLongLong();
        // 赵六 and 赵 六, like 孙八 and its form with an ideographic space, differ only in blanks, so
        // summary() can tell ignoring blanks from keeping them. The opinions 00123 and 123456789
        // serve the number check in exports().
        vote(QStringLiteral("11"), {0, 0, 1}, {true, false, false}, {"赵六", "", ""}, {"00123", "", "好"});
        vote(QStringLiteral("12"), {0, 1, 1}, {true, true, false}, {"赵 六", "钱七", ""}, {"123456789", "", ""});
        vote(QStringLiteral("13"), {0, 2, 0}, {false, false, false}, {"", "", "孙\u3000八"});
        vote(QStringLiteral("14"), {1, 0, 2}, {true, false, true}, {"孙八", "", ""});
    }
    void cleanup()
    {
        // The window goes first, while the dialogs and the work folder it may use still exist.
        m_window.reset();
        desktop::Dialogs::install(nullptr);
        m_work.reset();
    }

    void ballotsAndTables()
    {
        open();
        QCOMPARE(w().windowTitle(), QStringLiteral("Tessera_投票结果"));
        QTableView *ballots = child<QTableView>(w(), "tableViewShowVote");
        QCOMPARE(testing::gridColumn(*ballots, QStringLiteral("标题")), QStringList{"民主测评"});
        chooseBallot(QStringLiteral("民主测评"));
        QCOMPARE(label("tbXqCode"), QStringLiteral("一区"));
        QCOMPARE(label("tbVid"), QString::number(m_vid));
        QCOMPARE(w().results().headers, (QStringList{"jid", "vid", "iid", "uid", "投票人", "投票时间", "序号", "候选人",
                                                     "计数", "同意", "反对", "弃权", "优秀", "另选他人", "意见"}));
        // Four voters times three candidates.
        QCOMPARE(w().results().rows.size(), 12);
        QCOMPARE(w().results().rows.first().value(2), QString::number(m_rows.first())); // by iid
        QCOMPARE(label("lbJieguoNum"), QStringLiteral("12"));
        QCOMPARE(w().voters().rows.size(), 4);
        QCOMPARE(label("lbJieguoNum_2"), QStringLiteral("4"));
        // One radio button for each of the fifteen column headers.
        QCOMPARE(fields().size(), 15);
        QCOMPARE(child<QTableView>(w(), "tableViewjieguo")->editTriggers(), QAbstractItemView::NoEditTriggers);

        // Results without voters: the table, but no fields to count by.
        store::DBHelper().delete_(QStringLiteral("delete from voteuser"));
        // The voters were deleted directly in the database, so the window has to reload its
        // ballots and have one chosen again before its tables can show the change.
        click("btFresh1");
        chooseBallot(QStringLiteral("民主测评"));
        QCOMPARE(w().results().rows.size(), 12);
        QVERIFY(fields().isEmpty());
        QCOMPARE(label("lbJieguoNum"), QString());
    }

    void summary()
    {
        open();
        chooseBallot(QStringLiteral("民主测评"));
        click("btSetTongjiZD");
        QCOMPARE(last().text, QStringLiteral("请选择统计字段！"));
        click("btTongji");
        QCOMPARE(last().text, QStringLiteral("统计字段不能为 空 ，也不能为 计数"));
        pickField(QStringLiteral("计数"));
        click("btSetTongjiZD");
        click("btTongji");
        QCOMPARE(last().text, QStringLiteral("统计字段不能为 空 ，也不能为 计数"));

        // By ballot row: 计数 is the number of voters, each choice column its count.
        pickField(QStringLiteral("iid"));
        click("btSetTongjiZD");
        QCOMPARE(label("lbTongjiZD"), QStringLiteral("iid"));
        click("btTongji");
        QCOMPARE(label("lbTongjiNum"), QStringLiteral("3"));
        QList<QStringList> counts;
        for (const QStringList &row : w().summary().rows)
            counts << row.mid(7); // 候选人 … 意见
        // The numbers follow from the votes in init(). For 王伟 the choices are 0, 0, 0, 1, so 同意 is
        // 3 and 反对 is 1. The text columns count their non-empty entries: three names and two
        // opinions.
        QCOMPARE(counts, (QList<QStringList>{{"王伟", "4", "3", "1", "0", "3", "3", "2"},
                                             {"李娜", "4", "2", "1", "1", "1", "1", "0"},
                                             {"张敏", "4", "1", "2", "1", "1", "1", "1"}}));

        // A display field of free text shows its first row's text instead of a count.
        pickField(QStringLiteral("jid"));
        // The refused jid does not enter the list of display fields, and the second click for 另选他人
        // below does not add it twice; the label then reads 另选他人,意见.
        click("btSetShowZD");
        QCOMPARE(last().text, QStringLiteral("显示字段请设置为〖文本〗字段，如推荐姓名等。jid、vid、iid、uid "
                                             "以及其它类型字段 请尽量避免。"));
        pickField(QStringLiteral("另选他人"));
        click("btSetShowZD");
        click("btSetShowZD");
        pickField(QStringLiteral("意见"));
        click("btSetShowZD");
        QCOMPARE(label("lbShowZD"), QStringLiteral("另选他人,意见"));
        click("btTongji");
        // Columns 13 and 14 held the counts 3 and 2 for 王伟 before. As display fields they hold the
        // texts from voter 11, the first row of the group.
        QCOMPARE(w().summary().rows.at(0).mid(13), (QStringList{"赵六", "00123"}));

        // By recommended name, blanks ignored: each distinct name is a row, in order of first vote.
        click("btQuxiaoShowZD");
        QCOMPARE(label("lbShowZD"), QString());
        pickField(QStringLiteral("另选他人"));
        // The one picked radio button serves both clicks. Without 另选他人 as a display field too,
        // column 13 would hold a count and not the name read below.
        click("btSetShowZD");
        click("btSetTongjiZD");
        click("btTongji");
        QStringList names;
        for (const QStringList &row : w().summary().rows)
            names << row.at(13) + QLatin1Char(':') + row.at(8);
        // The order is that of the result table, which is sorted by iid: 赵六, the empty name and 孙八
        // come from the first candidate's rows, 钱七 from the second's. The counts add up to all 12
        // rows: 2 + 7 + 2 + 1.
        QCOMPARE(names, (QStringList{"赵六:2", ":7", "孙八:2", "钱七:1"}));
        // Blanks kept: "赵 六" is a name of its own.
        child<QCheckBox>(w(), "cbNoKong")->setChecked(false);
        click("btTongji");
        // The six are 赵六, 赵 六, the empty name, 孙八, 孙八 with the ideographic space, and 钱七.
        QCOMPARE(label("lbTongjiNum"), QStringLiteral("6"));
    }

    void deleteResults()
    {
        open();
        click("btSelVidJieguo");
        QCOMPARE(last().title, QStringLiteral("无投票记录"));
        QCOMPARE(last().text, QStringLiteral("没有需要删除的投票记录！"));
        chooseBallot(QStringLiteral("民主测评"));
        click("btSelVidJieguo"); // answered No
        QCOMPARE(last().text,
                 QStringLiteral("将同时删除选票([一区]民主测评)的投票结果记录及投票人记录！确定要删除吗?"));
        QCOMPARE(count(QStringLiteral("select count(*) from votejieguo")), 12);
        {
            // A file where the backup folder belongs: without a copy nothing is deleted.
            QFile blocker(QStringLiteral("lib/backup"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            // The question is answered with yes this time, so the refusal can only come from the
            // failed backup.
            m_dialogs->answers.enqueue(true);
            click("btSelVidJieguo");
            QCOMPARE(last().title, QStringLiteral("错误"));
            QVERIFY2(last().text.startsWith(QStringLiteral("删除投票记录失败。无法备份数据库，没有做任何修改。")),
                     qPrintable(last().text));
            QCOMPARE(count(QStringLiteral("select count(*) from votejieguo")), 12);
            // The file must go again, or the next deletion would be refused in the same way.
            QVERIFY(QFile::remove(QStringLiteral("lib/backup")));
        }
        m_dialogs->answers.enqueue(true);
        click("btSelVidJieguo");
        const QStringList copies = testing::backupCopies();
        QCOMPARE(copies.size(), 1);
        // The copy is opened as a database of its own. Finding all 12 rows in it shows that it was
        // made before the deletion and not after.
        const testing::RestoredCopy restored(QStringLiteral("lib/backup/") + copies.first());
        QCOMPARE(store::DBHelper(restored.database())
                     .selecttop(QStringLiteral("select count(*) from votejieguo"))
                     .toLongLong(),
                 12);
        QCOMPARE(count(QStringLiteral("select count(*) from votejieguo")), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from voteuser")), 0);
        QCOMPARE(child<QTableView>(w(), "tableViewShowVote")->model()->rowCount(), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from AlarmInfo where alarmname like '%删除%'")), 0);
    }

    void pictures()
    {
        // 120 result rows at 50 a page: three pictures, the last of 20 rows.
        for (int i = 0; i < 36; ++i)
            vote(QStringLiteral("%1").arg(100 + i), {0, 1, 2}, {false, false, false}, {"", "", ""});
        // The 36 extra voters add 108 rows to the 12 from init(). They are stored before the
        // ballot is chosen, so both tables load them.
        open();
        click("btCapture");
        QCOMPARE(last().text, QStringLiteral("表中没有数据，不能截图。"));
        chooseBallot(QStringLiteral("民主测评"));
        child<QRadioButton>(w(), "rbSealpath")->click();
        click("btCapture");
        QCOMPARE(last().title, QStringLiteral("图章错误"));
        QCOMPARE(last().text, QStringLiteral("图章文件不能为空!"));
        child<QRadioButton>(w(), "rbXuanqu")->click();
        QCOMPARE(w().results().rows.size(), 120);

        const QString path = saveAs(QStringLiteral("结果.png"));
        click("btCapture");
        QCOMPARE(m_dialogs->saveDialogs.last().caption, QStringLiteral("投票结果表截图保存"));
        QVERIFY(m_dialogs->saveDialogs.last().proposed.endsWith(QStringLiteral("/投票结果表截图-[一区]民主测评.png")));
        QCOMPARE(m_dialogs->saveDialogs.last().filter, QStringLiteral("PNG Images (*.png)"));
        // Takes off ".png". pageFile() builds the name of each page from this base and a page
        // number that starts at 1, so the message names the base and not a single file.
        const QString base = path.chopped(4);
        QCOMPARE(last().title, QStringLiteral("截图保存"));
        QCOMPARE(last().text, QStringLiteral("已保存为：") + base);
        QImage pages[3];
        for (int p = 0; p < 3; ++p)
            QVERIFY(pages[p].load(voting::pageFile(base, p + 1)));
        QVERIFY(!QFile::exists(voting::pageFile(base, 4)));
        QCOMPARE(pages[0].width(), pages[2].width());
        QVERIFY(pages[0].height() - pages[2].height() >= 30 * 20); // 50 rows and 20 rows of at least 20 pixels
        // The test changes only the kind of seal up to here, so the position, size and watermark
        // numbers are the window's starting values.
        QCOMPARE(votingtest::events().last(),
                 QStringLiteral("投票结果表截图|用户(guanli)|[一区]民主测评:\n盖章[选区],位置[左上],大小[150]。"
                                "\n水印[有]旋转[30]透明度[0.15]最小间距[100]|2"));

        // The zone seal at the top left, 150 pixels wide at 70 % opacity: its red star in the middle,
        // its ring around it.
        const QImage &first = pages[0];
        // The seal begins at (20, 10), so its middle lies at (95, 85).
        QVERIFY(reddish(first.pixel(20 + 75, 10 + 75)));
        // Counts the columns across the seal where the pixel 4 or 5 rows below its top is reddish.
        // Looking at two rows tolerates a ring that lies one pixel higher or lower.
        int ring = 0;
        for (int x = 20; x < 20 + 150; ++x)
            ring += reddish(first.pixel(x, 10 + 4)) || reddish(first.pixel(x, 10 + 5));
        QVERIFY2(ring > 10, qPrintable(QString::number(ring)));
        QVERIFY(!reddish(first.pixel(first.width() - 30, first.height() - 30)));
        // The watermark: the same page drawn bare differs in every quarter outside the seal.
        const QImage bare =
            voting::tablePage(w().results().headers, w().results().rows, 0, 50, 150, w().font(),
                              voting::fittedColumns(w().results().headers, w().results().rows, w().font()));
        // The comparison goes pixel by pixel and needs equal sizes, so the marks must not enlarge
        // the page.
        QCOMPARE(bare.size(), first.size());
        // Begins at row 200, below the seal that ends near row 160, so the differences counted
        // come from the watermark.
        const QList<int> marked = differences(first, bare, QRect(0, 200, first.width(), first.height() - 200));
        for (int quarter : marked)
            QVERIFY2(quarter > 200, qPrintable(QString::number(quarter)));

        // Without watermark and seal the pages are the bare table.
        child<QCheckBox>(w(), "cbWatermark")->setChecked(false);
        child<QRadioButton>(w(), "rbNoSeal")->click();
        const QString plain = saveAs(QStringLiteral("无章.png"));
        click("btCapture");
        QImage unmarked;
        QVERIFY(unmarked.load(voting::pageFile(plain.chopped(4), 1)));
        // PNG keeps pixels exactly, so not a single difference is allowed.
        QCOMPARE(differences(unmarked, bare, unmarked.rect()), (QList<int>{0, 0, 0, 0}));
        QVERIFY(votingtest::events().last().endsWith(QStringLiteral("盖章[无],位置[左上],大小[150]。\n水印[无]|2")));

        // A seal picture at the bottom right, fully opaque.
        QImage seal(60, 60, QImage::Format_RGB32);
        // One plain colour keeps its exact value when scaled from 60 to 100 pixels and drawn fully
        // opaque, and blue cannot be mistaken for the red zone seal.
        seal.fill(QColor(0, 0, 255));
        QVERIFY(seal.save(m_work->file(QStringLiteral("章.png"))));
        // Meant for the file dialog behind btBrowserSeal. It has to be used up before saveAs()
        // queues the path of the picture.
        m_dialogs->paths.enqueue(m_work->file(QStringLiteral("章.png")));
        click("btBrowserSeal");
        child<QRadioButton>(w(), "rbSealpath")->click();
        child<QRadioButton>(w(), "rbSealYX")->click();
        child<QSpinBox>(w(), "spinBoxSealSize")->setValue(100);
        child<QSpinBox>(w(), "spinBoxOpacity")->setValue(100);
        const QString stamped = saveAs(QStringLiteral("图章.png"));
        click("btCapture_2"); // the voter table: one page
        QImage voters;
        QVERIFY(voters.load(voting::pageFile(stamped.chopped(4), 1)));
        QVERIFY(!QFile::exists(voting::pageFile(stamped.chopped(4), 2)));
        // The margins are 20 pixels at the right and 10 at the bottom, so the middle of the 100
        // pixel seal is 20 + 50 and 10 + 50 from the edges. The next check looks into the margin,
        // where no blue may appear.
        QCOMPARE(voters.pixel(voters.width() - 20 - 50, voters.height() - 10 - 50), qRgb(0, 0, 255));
        QVERIFY(voters.pixel(voters.width() - 10, voters.height() - 5) != qRgb(0, 0, 255));
        QVERIFY(votingtest::events().last().startsWith(
            QStringLiteral("投票人表截图|用户(guanli)|[一区]民主测评:\n盖章[图章:章.png],位置[右下],大小[100]。")));
    }

    void exports()
    {
        open();
        click("btDaochuTj");
        QCOMPARE(last().title, QStringLiteral("不能导出"));
        QCOMPARE(last().text, QStringLiteral("没有数据，不能导出。"));
        chooseBallot(QStringLiteral("民主测评"));
        const QString path = saveAs(QStringLiteral("结果表.xlsx"));
        click("btDaochuTbl");
        QCOMPARE(m_dialogs->saveDialogs.last().caption, QStringLiteral("结果表导出为xlsx"));
        QVERIFY(m_dialogs->saveDialogs.last().proposed.endsWith(QStringLiteral("/结果表-[一区]民主测评.xlsx")));
        QCOMPARE(last().title, QStringLiteral("结果表导出为xlsx"));
        QCOMPARE(last().text, QStringLiteral("已保存为：") + path);
        QCOMPARE(votingtest::events().last(),
                 QStringLiteral("投票结果表导出为xlsx|用户(guanli)|") + path + QStringLiteral("|2"));
        QString error;
        const formats::Workbook book = formats::readFirstSheet(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // One title row, one header row and 12 result rows.
        QCOMPARE(book.rowCount, 14);
        QCOMPARE(book.cell(0, 0).text, QStringLiteral("[一区]民主测评_投票结果表"));
        QCOMPARE(book.cell(1, 14).text, QStringLiteral("意见"));
        // 00123 is short and reads as a number; a nine-digit number stays text.
        QCOMPARE(book.cell(2, 14).type, formats::Cell::Number);
        // Row 2 is voter 11's answer for the first candidate. As a number, 00123 loses its leading
        // zeros; row 3 holds voter 12's 123456789.
        QCOMPARE(book.cell(2, 14).number, 123.0);
        QCOMPARE(book.cell(3, 14).type, formats::Cell::Text);
        QCOMPARE(book.cell(3, 14).text, QStringLiteral("123456789"));
        QCOMPARE(book.cell(2, 7).text, QStringLiteral("王伟"));

        saveAs(QStringLiteral("投票人.xlsx"));
        click("btDaochuTbl_2");
        QCOMPARE(last().title, QStringLiteral("投票人表导出为xlsx"));
        QCOMPARE(formats::readFirstSheet(m_work->file(QStringLiteral("投票人.xlsx"))).cell(0, 0).text,
                 QStringLiteral("[一区]民主测评_投票人表"));
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because a Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(TestWinVoteShow)
#include "tst_winvoteshow.moc"

// Every save dialog of the program, opened through its window's button and shown as Qt's own
// (non-native) file dialog: the folder and file name it proposes, and what a typed name saves as.

#include "Controls.h"
#include "DeskWindow.h"
#include "DocxFixtures.h"
#include "PdfFixtures.h"
#include "ReportFixtures.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"
#include "VotingFixture.h"

#include "app/MainWindow.h"
#include "documents/OneRecordReport.h"
#include "documents/WinDoPdf.h"
#include "documents/WinReporter.h"
#include "formats/workbook/Workbook.h"
#include "people/InitialAccounts.h"
#include "people/WinDepartSet.h"
#include "records/User.h"
#include "store/Clock.h"
#include "voting/WinVoteShow.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QtTest>

#include <functional>

using testing::child;

namespace {

void click(QWidget &window, const char *button)
{
    child<QPushButton>(window, QString::fromLatin1(button))->click();
}

} // namespace

// One data-driven test runs over all callers. A row's typed name goes into m_typed, open() looks
// up the caller and works its window until the save dialog appears, and the scripted dialogs
// record what that dialog showed. The home folder is shared by the whole run, while windows,
// database and dialogs are built for each row and removed by cleanup(). Every row has to set
// m_dialogs and call arm() before its save dialog opens.
class TestSaveDialogs : public QObject {
    Q_OBJECT

    // The home folder of these tests, with a desktop folder of its own.
    QTemporaryDir m_home;
    // The value of HOME before the run, put back by cleanupTestCase().
    QByteArray m_previousHome;

    // What one row opens: its own working folder and database, or the lending desk's.
    std::unique_ptr<testing::DeskWindow> m_desk;
    // Stays empty for the "records" row, where the desk fixture takes its place.
    std::unique_ptr<testing::TestWorkDir> m_work;
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<QWidget> m_window;
    // The name the row types into its save dialog (none: the dialog is cancelled).
    QString m_typed;

    // Save dialogs become the real ones; the typed name waits behind the files the row opens.
    void arm()
    {
        // m_dialogs must already be set. An empty m_typed queues nothing, which is how a row asks
        // for its dialog to be cancelled.
        m_dialogs->realSaveDialogs = true;
        if (!m_typed.isEmpty())
            m_dialogs->paths.enqueue(m_typed);
    }
    void ownWorkDir()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
        // A fixed time makes the proposed names predictable: 10:00:00.123 on 10 May 2024 appears
        // in the long picture's name as 20240510100000123000.
        store::Clock::setSource([] { return QDateTime(QDate(2024, 5, 10), QTime(10, 0, 0, 123)); });
        arm();
    }
    // m_window takes ownership, so the returned reference is valid until cleanup() or the next
    // show(). Window must derive from QWidget.
    template <typename Window> Window &show()
    {
        auto *window = new Window;
        m_window.reset(window);
        window->show();
        return *window;
    }
    // The base name "a" returns in the proposed names, such as a_水印.pdf. A failure ends the
    // program through qFatal because QVERIFY, which returns without a value, cannot be used in a
    // function that returns a string.
    QString samplePdf()
    {
        const QString pdf = QDir::current().filePath(QStringLiteral("a.pdf"));
        if (!testing::writeTaggedPdf(pdf, QStringLiteral("A"), 2))
            qFatal("no sample PDF");
        return pdf;
    }

    // Opens the save dialog of one caller (the dialog answers are queued before).
    void open(const QString &caller)
    {
        // Maps the caller column to the steps that lead to its dialog. A QVERIFY that fails inside
        // a lambda leaves just that lambda, so the test has to ask for the failure after open()
        // returns.
        const QMap<QString, std::function<void()>> callers = {
            {QStringLiteral("records"),
             [this] {
                 m_desk = std::make_unique<testing::DeskWindow>();
                 QVERIFY(m_desk->ok);
                 // The desk brings its own scripted dialogs, so they are adopted before arm()
                 // switches them to real save dialogs.
                 m_dialogs = m_desk->dialogs;
                 arm();
                 QVERIFY(testing::addLoan(m_desk->db, QStringLiteral("9780000000001"), QStringLiteral("王伟"),
                                          QStringLiteral("2024-05-01 08:00:00")));
                 QVERIFY(m_desk->open(app::TabRecords));
                 click(m_desk->w(), "btReduJl");
                 // Queued ahead of the export click, which asks a question before it goes on to
                 // the save dialog.
                 m_dialogs->answers.enqueue(true);
                 click(m_desk->w(), "btDaochuJl");
             }},
            {QStringLiteral("readers"),
             [this] {
                 ownWorkDir();
                 QVERIFY(people::InitialAccounts::addUser(store::DBHelper(), QStringLiteral("r0001"),
                                                          QStringLiteral("王芳"), 4, QStringLiteral("pass-4"),
                                                          QStringLiteral("档案室")));
                 auto &window = show<people::WinDepartSet>();
                 click(window, "btShowReaders");
                 click(window, "btDaochuUser");
             }},
            {QStringLiteral("vote picture"), [this] { voteWindow("btCapture"); }},
            {QStringLiteral("vote workbook"), [this] { voteWindow("btDaochuTbl"); }},
            {QStringLiteral("report first page"), [this] { reportWindow("btTo1Page"); }},
            {QStringLiteral("report all pages"), [this] { reportWindow("btToAllPage"); }},
            {QStringLiteral("codes test"),
             [this] {
                 ownWorkDir();
                 auto &window = show<documents::WinReporter>();
                 // This row loads no file, so the proposed name 123456789012345678.png comes from
                 // the window's own test code.
                 click(window, "btTestEwm");
                 click(window, "btSaveImg");
             }},
            {QStringLiteral("one-record report"),
             [this] {
                 ownWorkDir();
                 store::DBHelper db;
                 QVERIFY(people::InitialAccounts::addUser(db, QStringLiteral("r0001"), QStringLiteral("王芳"), 4,
                                                          QStringLiteral("pass-4"), QStringLiteral("档案室")));
                 QDir().mkpath(QStringLiteral("static"));
                 docxfixtures::Spec spec;
                 spec.body = docxfixtures::textParagraph(QStringLiteral("[姓名]"));
                 QVERIFY(docxfixtures::write(QStringLiteral("static/user.docx"), spec));
                 // The export takes the record's id rather than its user name, so the id of the
                 // new account is read back first.
                 const QString id =
                     db.selecttop(QStringLiteral("select id from users where 用户名 = 'r0001'")).toString();
                 // Called directly with no parent window, so m_window stays empty in this row. The
                 // name 王芳 in the proposed file comes from the record, not from the template's
                 // file name.
                 documents::exportOneRecord(nullptr, documents::RecordKind::User, id, QStringLiteral("user.docx"), db);
             }},
            {QStringLiteral("long picture"),
             [this] {
                 ownWorkDir();
                 auto &window = show<documents::WinDoPdf>();
                 // prepend puts the file to load ahead of a typed name that arm() has already
                 // queued; appended, it would be taken by the wrong dialog.
                 m_dialogs->paths.prepend(samplePdf());
                 click(window, "btLoadImgPdf");
                 m_dialogs->answers.enqueue(true);
                 click(window, "btTo1Page");
             }},
            {QStringLiteral("pdf to docx"),
             [this] {
                 ownWorkDir();
                 auto &window = show<documents::WinDoPdf>();
                 m_dialogs->paths.prepend(samplePdf());
                 click(window, "btLoadPdfdoc");
                 m_dialogs->answers.enqueue(true);
                 click(window, "btPdf2doc");
             }},
            {QStringLiteral("watermark"),
             [this] {
                 ownWorkDir();
                 auto &window = show<documents::WinDoPdf>();
                 // With the typed name "noext" the queue becomes a.pdf, noext: loading takes the
                 // first and the save dialog the second.
                 m_dialogs->paths.prepend(samplePdf());
                 click(window, "btLoadPdfdoc_2");
                 // The watermark text has to be filled in before the button is clicked.
                 child<QLineEdit>(window, "txtWaterTxt")->setText(QStringLiteral("内部资料"));
                 click(window, "btAddWatermark");
             }},
        };
        // A misspelt caller in the data table fails here by name; otherwise value() would return
        // an empty function, and calling that throws.
        QVERIFY2(callers.contains(caller), qPrintable(caller));
        callers.value(caller)();
    }

    // Shared by the two vote rows, which differ in the button clicked at the end. Zone and ballot
    // title together form the proposed name, for example 结果表-[一区]民主测评.xlsx.
    void voteWindow(const char *button)
    {
        ownWorkDir();
        votingtest::addZone(QStringLiteral("一区"));
        const qint64 vid = votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("民主测评"));
        const store::DBHelper db;
        // A result row refers to a ballot item as well as to the ballot, so the first item in hang
        // order is looked up.
        const qint64 iid =
            db.selecttop2(QStringLiteral("select iid from voteitems where vid = ? order by hang"), {vid}).toLongLong();
        // Stores one vote, so the results shown and exported are not empty.
        QVERIFY(
            db.insert(QStringLiteral("insert into votejieguo (vid,iid,uid,投票人,投票时间,A1,A2,A3,A4,A5,A6,A7,A8,A9) "
                                     "values (?,?,'','','','1','王伟','','1','0','0','0','','')"),
                      {vid, iid}) == 1);
        auto &window = show<voting::WinVoteShow>();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTableView *ballots = child<QTableView>(window, "tableViewShowVote");
        // Proves that the ballot is the single row of the grid, so clicking row 0 selects it.
        QCOMPARE(testing::gridColumn(*ballots, QStringLiteral("标题")), QStringList{"民主测评"});
        testing::clickCell(*ballots, 0);
        click(window, button);
    }

    // Shared by the two report rows. The proposed name follows the data sheet, 工作证名单, and not the
    // template card.docx; the button decides between .pdf and .docx.
    void reportWindow(const char *button)
    {
        ownWorkDir();
        QDir().mkpath(QStringLiteral("data"));
        const QString sheet = QDir::current().filePath(QStringLiteral("data/工作证名单.xlsx"));
        // The column titles come first, followed by three people.
        QList<QStringList> rows{reportfixtures::peopleColumns()};
        rows << reportfixtures::people(3);
        QVERIFY(formats::writeXlsx(sheet, rows));
        const QString templ = QDir::current().filePath(QStringLiteral("card.docx"));
        QVERIFY(docxfixtures::write(templ, reportfixtures::cardTemplate(4)));
        auto &window = show<documents::WinReporter>();
        child<QCheckBox>(window, "cbTihuanImg")->setChecked(false);
        // Each file is put at the front just before the click that loads it, so the sheet and the
        // template reach their own dialogs whatever is queued behind them.
        m_dialogs->paths.prepend(sheet);
        click(window, "btxlsx");
        m_dialogs->paths.prepend(templ);
        click(window, "btLoadDocx");
        click(window, button);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The desktop folder has to exist, because some dialogs are expected to open in it.
        QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Desktop")));
        m_previousHome = qgetenv("HOME");
        // Set before any window is built, so that the standard folders resolve inside the
        // temporary home. The comparison below proves that the change took effect and that the
        // user's real desktop is not used.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), m_home.filePath("Desktop"));
    }
    void cleanupTestCase() { qputenv("HOME", m_previousHome); }
    void cleanup()
    {
        // The window is destroyed before the dialogs, the clock and the working folder it was
        // opened on.
        m_window.reset();
        // A desk row leaves its dialogs and clock to the desk fixture; the other rows undo what
        // ownWorkDir() installed.
        if (m_desk) {
            m_desk.reset();
        } else {
            desktop::Dialogs::install(nullptr);
            store::Clock::setSource({});
        }
        m_work.reset();
        // Cleared so that the next row cannot use this row's dialogs unnoticed: the test verifies
        // the pointer after open().
        m_dialogs = nullptr;
        records::User::current().clear();
        // Files saved by one row must not satisfy the existence check of a later one. Listing
        // plain files leaves the Desktop folder itself in place.
        for (const QString &folder : {m_home.path(), m_home.filePath("Desktop")})
            for (const QString &name : QDir(folder).entryList(QDir::Files))
                QFile::remove(QDir(folder).filePath(name));
    }

    // The name column is a regular expression, so dots and square brackets are escaped. Where a
    // name is typed it has no extension, and the saved column shows the one expected to be added.
    void opensAtTheProposedFile_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("folder"); // "home", or "desktop" for the user's desktop folder
        QTest::addColumn<QString>("name");   // a pattern
        QTest::addColumn<QString>("typed");  // typed into the name field and accepted; empty: cancelled
        QTest::addColumn<QString>("saved");  // the file then written in the folder

        // The office desktop folder does not exist here: those dialogs open at home.
        QTest::newRow("borrow records") << "records"
                                        << "借还记录查询结果保存为xlsx"
                                        << "home"
                                        << "借还记录查询结果20240510100000000000\\.xlsx"
                                        << "借还"
                                        << "借还.xlsx";
        QTest::newRow("readers") << "readers"
                                 << "读者导出表为xlsx"
                                 << "home"
                                 << "读者导出表\\.xlsx"
                                 << "读者"
                                 << "读者.xlsx";
        // An empty typed name cancels the dialog, so this row checks the proposal and no file.
        QTest::newRow("vote result pictures") << "vote picture"
                                              << "投票结果表截图保存"
                                              << "desktop"
                                              << "投票结果表截图-\\[一区\\]民主测评\\.png"
                                              << ""
                                              << "";
        QTest::newRow("vote result workbook") << "vote workbook"
                                              << "结果表导出为xlsx"
                                              << "desktop"
                                              << "结果表-\\[一区\\]民主测评\\.xlsx"
                                              << "结果"
                                              << "结果.xlsx";
        QTest::newRow("report first page") << "report first page"
                                           << "输出第1页"
                                           << "home"
                                           << "工作证名单\\.pdf"
                                           << ""
                                           << "";
        QTest::newRow("report all pages") << "report all pages"
                                          << "输出所有页"
                                          << "home"
                                          << "工作证名单\\.docx"
                                          << ""
                                          << "";
        QTest::newRow("codes test picture") << "codes test"
                                            << "保存条形码或二维码"
                                            << "home"
                                            << "123456789012345678\\.png"
                                            << "码"
                                            << "码.png";
        QTest::newRow("one-record report") << "one-record report"
                                           << "输出用户报表"
                                           << "home"
                                           << "王芳\\.pdf"
                                           << ""
                                           << "";
        // The name is made of the loaded file's base name "a", the fixed time down to 123
        // milliseconds followed by 000, and 长图.
        QTest::newRow("long picture") << "long picture"
                                      << "输出长图"
                                      << "home"
                                      << "a20240510100000123000长图\\.png"
                                      << ""
                                      << "";
        QTest::newRow("pdf to docx") << "pdf to docx"
                                     << "PDF转DOCX"
                                     << "home"
                                     << "a转DOCX\\.docx"
                                     << ""
                                     << "";
        // "noext" typed without an extension must be saved as noext.pdf.
        QTest::newRow("watermark") << "watermark"
                                   << "选择保存位置"
                                   << "home"
                                   << "a_水印\\.pdf"
                                   << "noext"
                                   << "noext.pdf";
    }
    void opensAtTheProposedFile()
    {
        QFETCH(QString, caller);
        QFETCH(QString, caption);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        // The current user is set before open(), because the windows are built in there.
        records::User::current().用户名 = QStringLiteral("guanli");
        m_typed = typed;
        open(caller);
        // A failed check inside open() does not end this function, and the checks below would then
        // report misleading follow-up errors.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_dialogs);
        // Exactly one save dialog per row, so the first entry is certainly the one under test.
        QCOMPARE(m_dialogs->openedSaveDialogs.size(), 1);
        const auto opened = m_dialogs->openedSaveDialogs.first();
        QCOMPARE(opened.title, caption);
        const QString expectedFolder = folder == QLatin1String("home") ? m_home.path() : m_home.filePath("Desktop");
        QCOMPARE(opened.directory, expectedFolder);
        // Anchoring makes the pattern cover the whole name; otherwise extra text before or after
        // it would still match.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(name));
        QVERIFY2(pattern.match(opened.name).hasMatch(), qPrintable(opened.name));
        // The dialog must also have the proposed file selected, as a full path, and not merely
        // show its name.
        QCOMPARE(opened.selected, expectedFolder + QLatin1Char('/') + opened.name);
        // Polls for a while instead of checking once, so a file that appears after the click has
        // returned is still accepted. Cancelled rows have no saved name and skip this.
        if (!saved.isEmpty())
            QTRY_VERIFY2(QFile::exists(QDir(expectedFolder).filePath(saved)), qPrintable(saved));
    }
};

QTEST_MAIN(TestSaveDialogs)
#include "tst_savedialogs.moc"

/*
 * Tests the settings window against a real database: each test types into the inputs, presses a
 * button and compares the xinxi row, the label, the shared settings, the boxes shown and the event
 * rows. Questions are answered from a queue and count as No when it is empty; file choices come
 * from a second queue, and an empty one means cancelled. The window is built on first use, so a
 * test can prepare stored values beforehand. The clock, the current user and the dialogs are
 * shared by the process and are put back after each test.
 */
#include "FullDisk.h"
#include "HeldLock.h"
#include "ItemFixture.h"
#include "ScriptedDialogs.h"
#include "SettingsTestSupport.h"
#include "TestWorkDir.h"

#include "desktop/ElidedLabel.h"
#include "records/MyHelper.h"
#include "records/SharedState.h"
#include "settings/WinXinxi.h"
#include "store/Clock.h"
#include "store/DBHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

using settingstest::click;
using settingstest::events;
using settingstest::setting;
using testing::child;

namespace {

// A one-pixel GIF (the program reads GIF but cannot write it).
const QByteArray kGif =
    QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002"
                        "024401003b");

// Writes a plain one-colour picture. The format is given separately from the name, so content and
// extension can be chosen independently. A failed save returns an empty path.
QString writePicture(const QString &path, const QSize &size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 200));
    return image.save(path, format) ? path : QString();
}

// Writes arbitrary bytes under any name, such as text called notes.png. The file is closed when
// the function returns, so the content is complete before the window reads it; a failed open or a
// short write gives an empty path.
QString writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Sorted by name, so the whole folder can be compared with an exact list: a leftover file fails a
// test just as a missing one does.
QStringList logoFiles()
{
    return QDir(QStringLiteral("static/logos")).entryList(QDir::Files, QDir::Name);
}

} // namespace

// The same object runs all the tests; m_window is empty at the start of each one, and window()
// fills it.
class TestWinXinxi : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<settings::WinXinxi> m_window;

    // Builds the window at the first call and returns the same one afterwards. webLogo and
    // longStoredTextsKeepTheWindowSize change the xinxi row before that first call, so the window
    // opens with their values. A test that must not open it under a lock has to call this earlier.
    settings::WinXinxi &window()
    {
        if (!m_window)
            m_window = std::make_unique<settings::WinXinxi>();
        return *m_window;
    }
    // Goes through shownText instead of text(), because a label may display a shortened form: for
    // a stored text of 10000 characters, text() has fewer than 1000 while shownText returns them
    // all.
    QString shown(const char *label) { return settings::shownText(child<QLabel>(window(), label)); }
    // Answers Yes to the next question and presses the button.
    void confirm(const char *button)
    {
        // Queued before the click, because the question is asked and answered while click() is
        // still running.
        m_dialogs->answers.enqueue(true);
        click(window(), button);
    }

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        // The path is relative, so the folder is made only after the work directory is set up.
        // webLogo places and lists its files there.
        QVERIFY(QDir().mkpath(QStringLiteral("static/logos")));
        m_dialogs = testing::ScriptedDialogs::install();
        settingstest::loginAdministrator();
        // The flag lives in an instance shared by the process; a value left by an earlier test
        // would let refreshFlag pass without the window doing anything.
        records::myHelper::instance().isUpdateMain = false;
    }
    void cleanup()
    {
        m_window.reset();
        // webLogo installs a source that refers to one of its local variables, so it must not
        // outlive that test. Cleanup also runs after a failed check, which a reset at the end of
        // the test would not.
        store::Clock::setSource({});
        desktop::Dialogs::install(nullptr);
        records::User::current().clear();
        m_work.reset();
    }

    void opensWithStoredValues()
    {
        // Nothing was written beforehand, so these are the values a new database starts with.
        // Other tests rely on them as the former values, such as port 30303.
        QCOMPARE(window().windowTitle(), QStringLiteral("Tessera_基本设置"));
        QCOMPARE(window().size(), QSize(1230, 663));
        QCOMPARE(shown("lbSysName"), QStringLiteral("Tessera项目管理系统"));
        QCOMPARE(child<QLineEdit>(window(), "txtSysName")->text(), QStringLiteral("Tessera项目管理系统"));
        QCOMPARE(shown("lbPort"), QStringLiteral("30303"));
        QCOMPARE(shown("lbFenbianlv"), QStringLiteral("1230x663"));
        QCOMPARE(shown("tbUseWeb"), QStringLiteral("是"));
        QCOMPARE(shown("tbAutoStartWeb"), QStringLiteral("否"));
        QCOMPARE(shown("lbXJTS"), QStringLiteral("7"));
        QVERIFY(child<QCheckBox>(window(), "cbUseWeb")->isChecked());
        QCOMPARE(child<QSpinBox>(window(), "numericXJTS")->value(), 7);
        QCOMPARE(child<QComboBox>(window(), "cmbFenbianlv")->currentText(), QStringLiteral("1230x663"));
        // Opening and filling the inputs must not set off a question or an error box.
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // The refusals of every setting that checks its value, and the shapes that pass.
    void checkedValues_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal"); // empty: stored
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");

        // Both limits are excluded: 10000 and 65000 are refused, 10001 and 64999 are stored. The
        // number with 20 digits is too large for a 64-bit integer but still counts as a number out
        // of range, not as text.
        const QString range = QStringLiteral("端口必须为大于10000且小于65000的整数。");
        // Only plain digits from 0 to 9 count as an integer, so a sign, a blank at either end, a
        // decimal point, full-width digits and the empty text get this message instead of the
        // range one.
        const QString notInteger = QStringLiteral("填写的端口不是整数。");
        // The typed text is part of the row name, so a failure names its input. A refused port
        // expects the untouched 30303 in the database.
        for (const auto &[typed, refusal] : QList<QPair<QString, QString>>{
                 {"10000", range},
                 {"65000", range},
                 {"10001", ""},
                 {"64999", ""},
                 {"80", range},
                 {"99999999999999999999", range},
                 {"abc", notInteger},
                 {"", notInteger},
                 {" 12345", notInteger},
                 {"12345 ", notInteger},
                 {"+12345", notInteger},
                 {"12345.0", notInteger},
                 {"１２３４５", notInteger},
             })
            QTest::addRow("port '%s'", qPrintable(typed))
                << "btPort"
                << "tbPort" << typed << refusal << "端口" << (refusal.isEmpty() ? typed : QStringLiteral("30303"));

        const QString badIp = QStringLiteral("填写的ip不是有效的ip地址。");
        // The lowest and the highest address both pass, so only the form is checked, not whether
        // the address can be used. After a refusal the row keeps 127.0.0.1.
        for (const auto &[typed, refusal] : QList<QPair<QString, QString>>{
                 {"192.168.1.256", badIp},
                 {"192.168.01.1", badIp},
                 {"1.2.3", badIp},
                 {"1.2.3.4.5", badIp},
                 {" 1.2.3.4", badIp},
                 {"1.2.3.4 ", badIp},
                 {"1.2.3.-4", badIp},
                 {"a.b.c.d", badIp},
                 {"１.２.３.４", badIp},
                 {"", badIp},
                 {"0.0.0.0", ""},
                 {"255.255.255.255", ""},
                 {"10.20.0.9", ""},
             })
            QTest::addRow("ip '%s'", qPrintable(typed))
                << "btWeb"
                << "tbWeb" << typed << refusal << "外部ip" << (refusal.isEmpty() ? typed : QStringLiteral("127.0.0.1"));

        const QString oldName = QStringLiteral("Tessera项目管理系统");
        const QString nameLength = QStringLiteral("系统名称应为6-16个字。");
        // Three blanks count as empty and bring the request to fill in a name, not the message
        // about the length.
        QTest::newRow("system name empty") << "btUpdtSysName"
                                           << "txtSysName"
                                           << "   "
                                           << "请填写系统名称。"
                                           << "档案类型" << oldName;
        QTest::newRow("system name of 5") << "btUpdtSysName"
                                          << "txtSysName"
                                          << "五个字名称" << nameLength << "档案类型" << oldName;
        // The length is taken after trimming: 8 characters are typed, 6 remain, and those 6 are
        // what is stored.
        QTest::newRow("system name of 6, trimmed") << "btUpdtSysName"
                                                   << "txtSysName"
                                                   << " 六个字的名称 "
                                                   << ""
                                                   << "档案类型"
                                                   << "六个字的名称";
        // 16 characters are the longest name accepted; the next row has one more and is refused.
        QTest::newRow("system name of 16") << "btUpdtSysName"
                                           << "txtSysName" << QString(16, QChar(0x6863)) << ""
                                           << "档案类型" << QString(16, QChar(0x6863));
        QTest::newRow("system name of 17")
            << "btUpdtSysName"
            << "txtSysName" << QString(17, QChar(0x6863)) << nameLength << "档案类型" << oldName;
        QTest::newRow("system name of 10000")
            << "btUpdtSysName"
            << "txtSysName" << QString(10000, QLatin1Char('x')) << nameLength << "档案类型" << oldName;
        // The unit name starts out empty, so its refused rows expect an empty value. It has no
        // lower limit beyond not being empty: 15 characters pass and 16 do not.
        QTest::newRow("unit name empty") << "btDanwei"
                                         << "txtDanwei"
                                         << ""
                                         << "请填写单位名称。"
                                         << "单位名称" << QString();
        QTest::newRow("unit name of 15") << "btDanwei"
                                         << "txtDanwei" << QString(15, QChar(0x5355)) << ""
                                         << "单位名称" << QString(15, QChar(0x5355));
        QTest::newRow("unit name of 16") << "btDanwei"
                                         << "txtDanwei" << QString(16, QChar(0x5355)) << "单位名称应在15字以内。"
                                         << "单位名称" << QString();
        // Texts without a check take any length, and the empty text.
        QTest::newRow("font name of 10000") << "btFontName"
                                            << "txtFontName" << QString(10000, QLatin1Char('f')) << ""
                                            << "字体名称" << QString(10000, QLatin1Char('f'));
        // The two blanks are trimmed away and the empty result is accepted, because this text may
        // be cleared.
        QTest::newRow("summary emptied") << "btNoDbJiechu"
                                         << "txtNoDbJiechu"
                                         << "  "
                                         << ""
                                         << "非库摘要" << QString();
    }
    void checkedValues()
    {
        QFETCH(QString, button);
        QFETCH(QString, input);
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QFETCH(QString, column);
        QFETCH(QString, stored);
        // setText cuts a text at the maximum length of the box, so the font row with 10000
        // characters also proves that the box takes them in full.
        child<QLineEdit>(window(), input)->setText(typed);
        confirm(qPrintable(button));
        // Checked for refused and accepted rows alike, since a refusal must leave the former value
        // in the database. A null reads as an empty string here.
        QCOMPARE(setting(column).toString(), stored);
        if (!refusal.isEmpty()) {
            QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
            QCOMPARE(m_dialogs->last().title, QStringLiteral("错误"));
            QCOMPARE(m_dialogs->last().text, refusal);
            // A refusal must leave no trace in the event rows either.
            QVERIFY(events().isEmpty());
            return;
        }
        // Stored without a success box; the label shows the new value and one event row says so.
        QCOMPARE(m_dialogs->shown.size(), 1);
        // The only box is the question itself, so a stored value is confirmed by the label alone.
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("question"));
        // Each button's label: btUpdtSysName → lbSysName, btPort → lbPort.
        const QString label = QStringLiteral("lb") + button.mid(button.startsWith(QLatin1String("btUpdt")) ? 6 : 2);
        QCOMPARE(settings::shownText(child<QLabel>(window(), label)), stored);
        QCOMPARE(events().size(), 1);
        // The event ends with the stored value and the level; for the emptied summary that is just
        // 为：/1. The failure message is cut to 200 characters because a row can contain a value of
        // 10000.
        QVERIFY2(events().first().endsWith(QStringLiteral("为：") + stored + QStringLiteral("/1")),
                 qPrintable(events().first().left(200)));
        QVERIFY(events().first().contains(QStringLiteral("/用户(guanli)/")));
    }

    // One change of each kind of input: check box, list, number and text, with the row written,
    // the label, the shared settings and the "same" refusal that follows.
    void eachKindOfInput()
    {
        // Check box: 使用Web is "1"; the box shows it, so pressing at once is the same value.
        confirm("btUseWeb");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("是否使用Web与原是否使用Web相同，不需修改。"));
        child<QCheckBox>(window(), "cbUseWeb")->setChecked(false);
        confirm("btUseWeb");
        // One change appears in three places: "0" in the row, 否 on the label and "0" in the shared
        // settings.
        QCOMPARE(setting(QStringLiteral("使用Web")).toString(), QStringLiteral("0"));
        QCOMPARE(shown("tbUseWeb"), QStringLiteral("否"));
        QCOMPARE(records::SharedState::xinxi()->使用Web, QStringLiteral("0"));

        child<QComboBox>(window(), "cmbFenbianlv")->setCurrentText(QStringLiteral("1000x720"));
        confirm("btUpdtWinMax");
        QCOMPARE(setting(QStringLiteral("分辨率")).toString(), QStringLiteral("1000x720"));
        confirm("btUpdtWinMax");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("选择的分辨率与原分辨率相同，不需修改。"));

        child<QSpinBox>(window(), "numericXJCS")->setValue(12);
        confirm("btXJCS");
        // The type is checked as well as the value, because toLongLong would also turn the text
        // "12" into 12. The number has to be stored as an integer.
        QCOMPARE(setting(QStringLiteral("限借次数")).typeId(), QMetaType::LongLong);
        QCOMPARE(setting(QStringLiteral("限借次数")).toLongLong(), 12);
        QCOMPARE(records::SharedState::xinxi()->限借次数, 12);
        confirm("btXJCS");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("限借次数与原限借次数相同，不需修改。"));

        child<QLineEdit>(window(), "txtItemSCzd")->setText(QStringLiteral(" 编号 "));
        confirm("btItemSCzd");
        // The blanks around the typed text are removed before it is stored.
        QCOMPARE(setting(QStringLiteral("项目速查字段")).toString(), QStringLiteral("编号"));
        confirm("btItemSCzd");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("项目速查字段与原项目速查字段相同，不需修改。"));

        // The address is stored again when it is the same, and logged again.
        confirm("btWeb");
        confirm("btWeb");

        // Ten confirmed presses leave six rows: the four refusals of an equal value log nothing,
        // while both presses of btWeb are logged although the address did not change.
        QCOMPARE(events(), (QStringList{
                               "更改是否使用Web/用户(guanli)/更改是否使用Web为：否/1",
                               "更改分辨率/用户(guanli)/更改分辨率为：1000x720/1",
                               "更改限借次数/用户(guanli)/更改限借次数为：12/1",
                               "更改项目速查字段/用户(guanli)/更改项目速查字段为：编号/1",
                               "更改外部ip/用户(guanli)/更改外部ip为：127.0.0.1/1",
                               "更改外部ip/用户(guanli)/更改外部ip为：127.0.0.1/1",
                           }));
    }

    void nothingWithoutYesOrAdministrator()
    {
        child<QLineEdit>(window(), "txtFontName")->setText(QStringLiteral("wqy.ttf"));
        // No answer is queued, so the typed font name must go no further than the question.
        click(window(), "btFontName"); // the question is answered No
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("question"));
        QCOMPARE(m_dialogs->last().title, QStringLiteral("更改字体名称确认"));

        // The desk logged out while the window stayed open.
        records::User::current().clear();
        // The question is now answered Yes and the change is still refused, so the login is
        // checked at the press and not only when the window opens.
        m_dialogs->answers.enqueue(true);
        click(window(), "btFontName");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("需要项目管理员在主界面登录后才能更改设置。"));
        // A level-3 assistant is no administrator either.
        records::User::current().用户名 = QStringLiteral("zhuli");
        records::User::current().权限 = QStringLiteral("3");
        // An upload asks no question, so a file is made ready instead of an answer; a refusal then
        // cannot be mistaken for a cancelled choice.
        m_dialogs->paths.enqueue(writePicture(m_work->file("a.png"), {4, 3}, "png"));
        click(window(), "btUpXiaoHui");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("需要项目管理员在主界面登录后才能更改设置。"));

        // After the attempts above, neither the font name nor the unit picture has changed and no
        // event was written.
        QCOMPARE(setting(QStringLiteral("字体名称")).toString(), QStringLiteral("arial.ttf"));
        QVERIFY(setting(QStringLiteral("mylogo")).isNull());
        QVERIFY(events().isEmpty());
    }

    // A write the database refuses keeps the former setting and says why; only a busy database
    // asks to try again.
    void failedWrite_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("cause");
        // A busy database is passing, so its text asks for a retry; a full disk says that space
        // must be freed first.
        QTest::newRow("busy") << true << QStringLiteral("数据库正忙或无法读取，请稍后重试。");
        QTest::newRow("disk full") << false
                                   << QStringLiteral(
                                          "磁盘已满，无法写入数据库，没有做任何修改。请腾出磁盘空间后重试。");
    }
    void failedWrite()
    {
        QFETCH(bool, busy);
        QFETCH(QString, cause);
        // The window is built before the fault begins, so the values it reads on opening come from
        // a healthy database and only the write fails.
        window();
        child<QLineEdit>(window(), "txtFontName")->setText(QStringLiteral("wqy.ttf"));
        {
            // Exactly one of the two helpers exists in each row. Both end with this block, so the
            // checks below read the database without the fault.
            std::unique_ptr<testing::HeldLock> lock(busy ? new testing::HeldLock : nullptr);
            std::unique_ptr<testing::FullDisk> full(busy ? nullptr : new testing::FullDisk);
            // Without a lock really held, the write would succeed and the busy row would test
            // nothing.
            QVERIFY(!lock || lock->held());
            confirm("btFontName");
        }
        QCOMPARE(m_dialogs->last().text, QStringLiteral("未能保存更改。") + cause);
        QCOMPARE(setting(QStringLiteral("字体名称")).toString(), QStringLiteral("arial.ttf"));
        // The label must keep the former value too; a label changed before the write succeeded
        // would show a setting that is not stored.
        QCOMPARE(shown("lbFontName"), QStringLiteral("arial.ttf"));
        QVERIFY(events().isEmpty());
    }

    void unitPicture()
    {
        // A picture is decoded and written anew; a JPEG stays a JPEG.
        m_dialogs->paths.enqueue(writePicture(m_work->file("unit.jpg"), {30, 40}, "jpeg"));
        // Pressed with click() and not confirm(): an upload asks nothing, and a Yes left in the
        // queue would answer a later question such as the deletion below.
        click(window(), "btUpXiaoHui");
        QVERIFY(m_dialogs->shown.isEmpty()); // no question before an upload, no success box
        QImage stored;
        // The unit picture is stored in the row as the bytes of the file, unlike the web logo, of
        // which the row holds only a path.
        QVERIFY(stored.loadFromData(setting(QStringLiteral("mylogo")).toByteArray(), "jpeg"));
        QCOMPARE(stored.size(), QSize(30, 40));
        QVERIFY(!child<QLabel>(window(), "showLogo")->pixmap().isNull());

        // A GIF is kept as PNG.
        m_dialogs->paths.enqueue(writeBytes(m_work->file("unit.gif"), kGif));
        click(window(), "btUpXiaoHui");
        // Checks the first four bytes of the PNG signature. The escape ends at P because P is not
        // a hexadecimal digit.
        QVERIFY(setting(QStringLiteral("mylogo")).toByteArray().startsWith("\x89PNG"));

        // What is not a picture, or too large, changes nothing.
        const QByteArray before = setting(QStringLiteral("mylogo")).toByteArray();
        // The extension says PNG but the content is text, so the content must decide.
        m_dialogs->paths.enqueue(writeBytes(m_work->file("notes.png"), "这不是图片"));
        click(window(), "btUpXiaoHui");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("所选文件不是可以读取的图片，未作更改。"));
        // A real JPEG padded past 10 MB.
        QFile jpeg(m_work->file("unit.jpg"));
        QVERIFY(jpeg.open(QIODevice::ReadOnly));
        QByteArray big = jpeg.readAll();
        // Pads with zeros to 10485761 bytes, one more than 10 MB. The start is still a real JPEG,
        // so the size alone leads to the refusal, which the different message confirms.
        big.append(QByteArray(10 * 1024 * 1024 + 1 - big.size(), '\0'));
        m_dialogs->paths.enqueue(writeBytes(m_work->file("big.jpg"), big));
        click(window(), "btUpXiaoHui");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("所选图片文件大于10MB，未作更改。"));
        // Comparing all the bytes shows that neither refused file touched the stored picture.
        QCOMPARE(setting(QStringLiteral("mylogo")).toByteArray(), before);

        // The queue is empty, so the deletion is declined and the picture has to remain.
        click(window(), "btDelXiaoHui"); // No
        QVERIFY(!setting(QStringLiteral("mylogo")).isNull());
        confirm("btDelXiaoHui");
        // The last box is still the question, so no further box follows a successful deletion.
        QCOMPARE(m_dialogs->last().text, QStringLiteral("确定确定删除单位图片吗?"));
        QVERIFY(setting(QStringLiteral("mylogo")).isNull());
        QVERIFY(child<QLabel>(window(), "showLogo")->pixmap().isNull());
        // Two accepted uploads and one deletion give three rows; the two refused files and the
        // declined deletion give none.
        QCOMPARE(events(),
                 (QStringList{"替换单位图片/用户(guanli)/替换单位图片/1", "替换单位图片/用户(guanli)/替换单位图片/1",
                              "删除单位图片/用户(guanli)/删除单位图片/1"}));
    }

    void webLogo()
    {
        // The old logo has to exist both as a file and in the row before window() is first called,
        // since the window loads it while opening.
        QVERIFY(!writePicture(QStringLiteral("static/logos/old.png"), {8, 8}, "png").isEmpty());
        store::DBHelper().update2(QStringLiteral("update xinxi set WebLogo = ?"), {QStringLiteral("/logos/old.png")});
        QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9));
        // The variable is captured by reference, so moving it forward later also moves the time
        // the window sees.
        store::Clock::setSource([&now] { return now; });
        QVERIFY(!child<QLabel>(window(), "imgWebLogo")->pixmap().isNull());

        // Cancelled, or not a picture: the old logo stays.
        click(window(), "btWebLogo");
        m_dialogs->paths.enqueue(writeBytes(m_work->file("logo.png"), "<html>"));
        click(window(), "btWebLogo");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("所选文件不是可以读取的图片，未作更改。"));
        // A refused file must neither appear in the folder nor drive out the logo in use.
        QCOMPARE(logoFiles(), QStringList{"old.png"});
        QCOMPARE(setting(QStringLiteral("WebLogo")).toString(), QStringLiteral("/logos/old.png"));

        // The name is the time and the chosen extension in lower case; the old logo goes.
        m_dialogs->paths.enqueue(writePicture(m_work->file("Logo.JPG"), {64, 64}, "jpeg"));
        click(window(), "btWebLogo");
        // 2024-03-05 14:07:09 becomes 20240305_140709, and the extension of Logo.JPG becomes jpg.
        // An exact list with one entry also shows that old.png was removed.
        QCOMPARE(logoFiles(), QStringList{"20240305_140709.jpg"});
        QCOMPARE(setting(QStringLiteral("WebLogo")).toString(), QStringLiteral("/logos/20240305_140709.jpg"));
        // The row holds the path as /logos/..., while the file itself lies under static/logos.
        QCOMPARE(QImage(QStringLiteral("static/logos/20240305_140709.jpg")).size(), QSize(64, 64));
        QCOMPARE(shown("lbWebLogo"), QStringLiteral("/logos/20240305_140709.jpg"));

        // Within the same second: a name of its own, never the file still in use.
        m_dialogs->paths.enqueue(writePicture(m_work->file("second.jpg"), {32, 32}, "jpeg"));
        click(window(), "btWebLogo");
        // The clock has not moved, so 20240305_140709.jpg is still taken when the name is chosen
        // and _2 is added. The former file is gone afterwards, which leaves one file.
        QCOMPARE(logoFiles(), QStringList{"20240305_140709_2.jpg"});

        // A GIF is written as PNG.
        now = now.addSecs(60);
        m_dialogs->paths.enqueue(writeBytes(m_work->file("anim.gif"), kGif));
        click(window(), "btWebLogo");
        // One minute later the name starts with 20240305_140809. The extension follows the format
        // written, png, and not the chosen anim.gif.
        QCOMPARE(logoFiles(), QStringList{"20240305_140809.png"});
        QCOMPARE(setting(QStringLiteral("WebLogo")).toString(), QStringLiteral("/logos/20240305_140809.png"));

        // A failed store keeps the logo in use and leaves no new file behind.
        now = now.addSecs(60);
        m_dialogs->paths.enqueue(writePicture(m_work->file("next.png"), {16, 16}, "png"));
        {
            // Held only around the click, so that the checks below can read the database again.
            testing::HeldLock lock;
            click(window(), "btWebLogo");
        }
        QCOMPARE(m_dialogs->last().text, QStringLiteral("未能保存更改。") + store::busyMessage());
        // The new file would have been named for 14:09:09. Its absence, with the former file still
        // there, shows that the old logo is removed only once the new path is stored.
        QCOMPARE(logoFiles(), QStringList{"20240305_140809.png"});
        // Three uploads were stored; the cancelled, the unreadable and the failed one add no row.
        QCOMPARE(events().size(), 3);
        QCOMPARE(events().first(), QStringLiteral("替换Logo图片/用户(guanli)/替换Logo图片/1"));
    }

    void fieldLists()
    {
        QLineEdit *allowed = child<QLineEdit>(window(), "txtCanUserCoverZD");
        allowed->setText(QStringLiteral("姓名,照片"));
        confirm("btUptCanUserCoverZD");
        // Names only the invalid field: 姓名 is valid and does not appear in the message.
        QCOMPARE(m_dialogs->last().text, QStringLiteral("填写的这些字段[照片]无效，请更正后再修改。"));
        // Once the blanks and the comma are taken out nothing is left, so this counts as an empty
        // list and not as invalid fields.
        allowed->setText(QStringLiteral(" , "));
        confirm("btUptCanUserCoverZD");
        QCOMPARE(m_dialogs->last().text,
                 QStringLiteral("请填写允许覆盖的字段，并用英文逗号分隔。如： 姓名,性别,……,单位  "));
        QVERIFY(setting(QStringLiteral("用户允许覆盖")).toString().isEmpty());

        // Blanks, doubled commas and commas at the ends go.
        allowed->setText(QStringLiteral(",姓 名 , 性别,,部门\t,"));
        confirm("btUptCanUserCoverZD");
        // Blanks inside a name go too, so 姓 名 becomes 姓名, and the tab after 部门 is dropped like a
        // blank.
        QCOMPARE(setting(QStringLiteral("用户允许覆盖")).toString(), QStringLiteral("姓名,性别,部门"));
        // The box is rewritten with the cleaned list, so it shows what was stored.
        QCOMPARE(allowed->text(), QStringLiteral("姓名,性别,部门"));

        // The default list is checked against the stored allowed list.
        QLineEdit *defaults = child<QLineEdit>(window(), "txtNowUserCoverZD");
        defaults->setText(QStringLiteral("姓名,电话,邮箱"));
        // The check button only reports and changes nothing, so it asks no question. 姓名 is in the
        // allowed list stored above, which leaves 电话 and 邮箱 as invalid.
        click(window(), "btYXNowUserCoverZD");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("这些字段[电话,邮箱]无效。"));
        // The order differs from that of the allowed list; this is valid, and the order typed is
        // the one stored below.
        defaults->setText(QStringLiteral("部门,姓名"));
        click(window(), "btYXNowUserCoverZD");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("均有效"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("用户覆盖字段全部有效。"));
        confirm("btUptNowUserCoverZD");
        QCOMPARE(setting(QStringLiteral("用户覆盖字段")).toString(), QStringLiteral("部门,姓名"));
        defaults->setText(QStringLiteral("随便"));
        // Replaces the unsaved text in the box with the list from the database.
        click(window(), "btFreshNowUserCoverZD");
        QCOMPARE(defaults->text(), QStringLiteral("部门,姓名"));
        defaults->clear();
        click(window(), "btYXNowUserCoverZD");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("用户覆盖字段为空。"));

        // Item fields: those whose definition allows overwriting (有效 in the fixture).
        QLineEdit *items = child<QLineEdit>(window(), "txtNowItemCoverZD");
        // init creates no demo items in these tests, so no field definition allows overwriting yet
        // and even 有效 is invalid. It becomes valid only after createDemoItems below.
        items->setText(QStringLiteral("有效"));
        click(window(), "btYXNowItemCoverZD");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("这些字段[有效]无效。"));
        QVERIFY(testing::createDemoItems(store::DBHelper()));
        // Loads the fields that may be overwritten into the box and into the shared list, against
        // which the next change is checked.
        click(window(), "btInCanItemCoverZD");
        QCOMPARE(items->text(), QStringLiteral("有效"));
        QCOMPARE(records::SharedState::xinxi()->项目允许覆盖, QStringList{"有效"});
        items->setText(QStringLiteral("有效,名称"));
        confirm("btUptNowItemCoverZD");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("填写的这些字段[名称]无效，请更正后再修改。"));
        items->setText(QStringLiteral("有效"));
        confirm("btUptNowItemCoverZD");
        QCOMPARE(setting(QStringLiteral("项目覆盖字段")).toString(), QStringLiteral("有效"));

        // These list changes are logged with level 2 and without the new value, unlike the single
        // settings with level 1. The check buttons and the refused lists leave no row.
        QCOMPARE(events(), (QStringList{"更改用户允许覆盖字段/用户(guanli)/更改用户允许覆盖字段。/2",
                                        "更改用户覆盖字段/用户(guanli)/更改用户覆盖字段。/2",
                                        "更改项目覆盖字段/用户(guanli)/更改项目覆盖字段。/2"}));
        QCOMPARE(records::SharedState::xinxi()->项目覆盖字段, QStringList{"有效"});
    }

    void longStoredTextsKeepTheWindowSize()
    {
        const QString longText(10000, QChar(0x540d));
        // Written before the window is built, so the long texts are already there when its labels
        // are first laid out.
        store::DBHelper().update2(QStringLiteral("update xinxi set 单位名称 = ?, 字体名称 = ?, 项目报表 = ?"),
                                  {longText, longText, longText});
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        // Measured after showing, because a layout may enlarge a window to its minimum size at
        // that point. The hint is checked as well: labels asking for their full width would push
        // it past 1230.
        QCOMPARE(window().size(), QSize(1230, 663));
        QVERIFY(window().minimumSizeHint().width() <= 1230);
        QCOMPARE(shown("lbDanwei"), longText);
        // The label itself holds only a shortened text, while shownText still returned the full
        // 10000 characters.
        QVERIFY(child<QLabel>(window(), "lbDanwei")->text().size() < 1000);
    }

    void refreshFlag()
    {
        click(window(), "btFresh");
        QVERIFY(records::myHelper::instance().isUpdateMain);
        // Cleared by hand, so that the second check can succeed only if closing the window sets
        // the flag again.
        records::myHelper::instance().isUpdateMain = false;
        window().show();
        window().close();
        QVERIFY(records::myHelper::instance().isUpdateMain);
    }
};

// All tests run in one process with one application object, which is why shared state has to be
// reset in init and cleanup.
QTEST_MAIN(TestWinXinxi)
#include "tst_winxinxi.moc"

/*
 * Drives the field editor of the settings window the way a user does: it presses buttons by object
 * name and then compares the labels, the grid, the database and the event rows. Each test gets a
 * new work directory holding the demo items, an administrator login, scripted dialogs and a newly
 * built window. A question is answered Yes only if an answer was queued before the click. The
 * editor must be opened with btZdStarAdmin before btCKItemZD can load the fields, and a row must
 * be clicked before a property can be changed.
 */
#include "ItemFixture.h"
#include "ScriptedDialogs.h"
#include "SettingsTestSupport.h"
#include "TestWorkDir.h"

#include "records/MyHelper.h"
#include "records/SharedState.h"
#include "settings/WinXinxi.h"
#include "store/DBHelper.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSet>
#include <QTableView>
#include <QtTest>

using settingstest::click;
using settingstest::events;
using testing::child;

namespace {

// Reads the property straight from the table through a new DBHelper, so the result does not depend
// on what the window believes it stored. The column is an identifier and cannot be bound as a
// parameter, hence the quoting; the id is bound. A null and an empty text both come back as an
// empty string.
QString storedProperty(const QString &column, qint64 id)
{
    return store::DBHelper()
        .selecttop2(QStringLiteral("select ") + store::quoteName(column) + QStringLiteral(" from itemlbs where id = ?"),
                    {id})
        .toString();
}

// The fixture's field 类别 (id 3): 检索方式 精确, 始末关系 之间(左含右含), 始末类型 and 不等类型 数值,
// 不等关系 大于, the other properties empty.
constexpr int kRow = 2;
// The row index counts from 0 while the id is the database key: grid row 2 shows the field with id
// 3. A change of the fixture's order must change both together.
constexpr qint64 kId = 3;

} // namespace

// One object serves all the test functions, so init and cleanup rebuild and drop its members
// around each function and around each data row of changeProperty.
class TestFieldEditor : public QObject {
    Q_OBJECT

private:
    // Declared before the window, so that the window is destroyed first even if the object goes
    // away without cleanup.
    std::unique_ptr<testing::TestWorkDir> m_work;
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<settings::WinXinxi> m_window;

    // Dereferences without a check, so it may be used only between init and cleanup.
    settings::WinXinxi &w() { return *m_window; }
    QTableView &grid() { return *child<QTableView>(w(), "dataGrid6"); }
    QString shown(const QString &label) { return settings::shownText(child<QLabel>(w(), label)); }
    void confirm(const char *button)
    {
        // The click runs its slots before it returns, so the answer has to be queued first; one
        // queued afterwards would come too late for the question.
        m_dialogs->answers.enqueue(true);
        click(w(), button);
    }
    // Opens the editor and shows the fields.
    void startEditor()
    {
        // btCKItemZD stays disabled until the management question is answered Yes, so this order
        // is required. The check inside click() returns only from click() itself: a disabled
        // button records a failure, but the calling test runs on.
        confirm("btZdStarAdmin");
        click(w(), "btCKItemZD");
    }

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        // The items, the scripted dialogs and the login are in place before the window is built,
        // so whatever it reads or asks while opening already finds them.
        QVERIFY(testing::createDemoItems(store::DBHelper()));
        m_dialogs = testing::ScriptedDialogs::install();
        settingstest::loginAdministrator();
        m_window = std::make_unique<settings::WinXinxi>();
        m_window->show();
        // stoppingClearsTheShownRows reads pixels from the screen, which needs a window that is
        // really exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // The window goes before the dialogs, the login and the work directory, so nothing it does
        // while being destroyed finds them already gone. The current user is shared by the whole
        // process and would otherwise stay logged in for the next test.
        m_window.reset();
        desktop::Dialogs::install(nullptr);
        records::User::current().clear();
        m_work.reset();
    }

    void enablingAndDisabling()
    {
        auto *group = child<QGroupBox>(w(), "grpItemAdmin");
        // Reads the property anew at each call, so the same lambda serves before and after the
        // editor opens: 0.3 while the group is locked, 1.0 once it is open.
        const auto opacity = [this] {
            return child<QWidget>(w(), "grpItemAdmin_cover")->property("opacity").toDouble();
        };
        QVERIFY(!group->isEnabled());
        QVERIFY(!child<QPushButton>(w(), "btCKItemZD")->isEnabled());
        QCOMPARE(opacity(), 0.3);
        child<QPushButton>(w(), "btZdStarAdmin")->click(); // No
        QCOMPARE(m_dialogs->last().text, QStringLiteral("确定进行项目字段管理吗？"));
        QVERIFY(!group->isEnabled());

        startEditor();
        QVERIFY(group->isEnabled());
        QCOMPARE(opacity(), 1.0);
        QCOMPARE(child<QLabel>(w(), "lbItemZDNum")->text(), QStringLiteral("11"));
        QCOMPARE(grid().model()->rowCount(), 11);
        QCOMPARE(grid().model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("选择"));
        QCOMPARE(grid().model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("字段名"));
        // The grid load rebuilds the sequences and the item fields that imports may overwrite.
        QCOMPARE(child<QComboBox>(w(), "cmbZdXulieName")->count(), 2);
        // The sequence box holds two entries: the placeholder at index 0 and 级别, whose values must
        // arrive here in their stored order.
        QCOMPARE(records::myHelper::instance().dicXulieName.value(QStringLiteral("级别")),
                 (QStringList{"一级", "二级", "三级"}));
        QCOMPARE(records::SharedState::xinxi()->项目允许覆盖, QStringList{"有效"});

        click(w(), "btZdStopAdmin");
        QCOMPARE(grid().model()->rowCount(), 0);
        QCOMPARE(child<QLabel>(w(), "lbItemZDNum")->text(), QStringLiteral("0"));
        QVERIFY(!group->isEnabled());
    }

    // Closing the editor takes the rows off the screen, not only out of the grid.
    void stoppingClearsTheShownRows()
    {
        startEditor();
        QTRY_VERIFY(grid().model()->rowCount() > 0);
        QWidget *viewport = grid().viewport();
        // The area is the grid's viewport in window coordinates, drawn in by 2 pixels on each side
        // so that a border does not add colours: a viewport of 100x50 gives 96x46.
        const QRect area(viewport->mapTo(&w(), QPoint(2, 2)), viewport->size() - QSize(4, 4));
        // What the window system shows: the window's painted pixels, not a fresh rendering.
        const auto shownColours = [&] {
            // Pending paint events have to run first, or the grab would still show the state
            // before the click.
            QApplication::processEvents();
            const QImage shown = w().screen()->grabWindow(w().winId()).toImage().copy(area);
            QSet<QRgb> colours;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    colours.insert(shown.pixel(x, y));
            return colours.size();
        };
        // Proves that the grid really painted something; without it, a grab that is blank from the
        // start would pass the final check. A single colour afterwards means bare background with
        // no text or lines left over.
        QVERIFY(shownColours() > 2);
        click(w(), "btZdStopAdmin");
        QCOMPARE(grid().model()->rowCount(), 0);
        QCOMPARE(shownColours(), 1);
    }

    void selectingAField()
    {
        startEditor();
        // Row 1 is current; the button of row 3 shows the field of row 3.
        grid().setCurrentIndex(grid().model()->index(0, 2));
        // The current row is index 0 and the clicked one index 2, so the test fails if the handler
        // uses the current row instead of the row of the button.
        testing::clickCell(grid(), kRow);
        QCOMPARE(shown("tbZdId"), QStringLiteral("3"));
        QCOMPARE(shown("tbZdName"), QStringLiteral("类别"));
        QCOMPARE(shown("tbZdType"), QStringLiteral("字符"));
        QCOMPARE(shown("lbZdJsFangshi"), QStringLiteral("精确"));
        QCOMPARE(shown("lbZdBudengGX"), QStringLiteral("大于"));
        QCOMPARE(shown("lbZdTdType"), QString());
        QCOMPARE(child<QComboBox>(w(), "cmbZdJsFangshi")->currentText(), QStringLiteral("精确"));

        // The sequence field brings its sequence's values with it.
        testing::clickCell(grid(), 5);
        QCOMPARE(shown("tbZdName"), QStringLiteral("级别"));
        QCOMPARE(child<QComboBox>(w(), "cmbZdXulieName")->currentText(), QStringLiteral("级别"));
        QComboBox *values = child<QComboBox>(w(), "cmbZdXulieZhi");
        QCOMPARE(values->count(), 3);
        // The second of three values is current, so the box cannot merely be showing its first
        // entry after being filled.
        QCOMPARE(values->currentText(), QStringLiteral("二级"));
        // "-选择序列-" leaves the values as they are.
        child<QComboBox>(w(), "cmbZdXulieName")->setCurrentIndex(0);
        QCOMPARE(values->count(), 3);
    }

    void propertyWithoutField()
    {
        // Only the management question is confirmed and the fields are not loaded, so no field can
        // be selected. Even with a Yes queued, the press ends at the box asking for a field and
        // logs nothing.
        confirm("btZdStarAdmin");
        confirm("btUptZdTdType");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("选择字段"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择字段！"));
        QVERIFY(events().isEmpty());
    }

    // Each of the sixteen properties: stored for the selected field with its event row, the
    // selection cleared, the grid showing the new value, and the same value refused next time.
    void changeProperty_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("alarm");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("same");
        // Derives the expected event texts from the row. For btUptZdTdType the alarm becomes
        // 更改字段的特定类型 and the record 更改字段[类别]的特定类型为：链接. Only btUptSelCovZD has an alarm text that
        // does not contain its column name.
        const auto row = [](const char *button, const char *input, const char *value, const char *column,
                            const char *suffix, const char *same) {
            const QString alarm = qstrcmp(button, "btUptSelCovZD") == 0
                                      ? QStringLiteral("更改字段是否为覆盖")
                                      : QStringLiteral("更改字段的") + QString::fromUtf8(column);
            QTest::newRow(button) << button << input << value << column << alarm
                                  << QStringLiteral("更改字段[类别]") + QString::fromUtf8(suffix) +
                                         QString::fromUtf8(value)
                                  << same;
        };
        // The values differ from what the fixture stores for field 3, for example 检索方式 goes from
        // 精确 to 列表; an equal value would be refused on the first press.
        row("btUptZdTdType", "cmbZdTdType", "链接", "特定类型", "的特定类型为：",
            "选择的特定类型与原特定类型相同，不需修改。");
        row("btUptZdIsJilu", "cmbZdIsJilu", "记录", "是否记录", "的是否记录为：",
            "选择的是否记录与原是否记录相同，不需修改。");
        row("btUptZdWebJiansuo", "cmZdWebJiansuo", "检索", "Web检索", "的是否Web检索为：",
            "选择的是否Web检索与原是否Web检索相同，不需修改。");
        row("btUptZdWebJsOrder", "cmbZdWebJsOrder", "10", "检索顺序", "的检索顺序为：",
            "选择的检索顺序与原检索顺序相同，不需修改。");
        row("btUptZdJsFangshi", "cmbZdJsFangshi", "列表", "检索方式", "的检索方式为：",
            "选择的检索方式与原检索方式相同，不需修改。");
        row("btUptZdSMGuanxi", "cmbZdSMGuanxi", "之外(左右均不含)", "始末关系", "的始末关系为：",
            "选择的始末关系与原始末关系相同，不需修改。");
        row("btUptZdQishizhi", "txtZdQishizhi", "2024-01-01", "起始值", "的始末关系起始值为：",
            "选择的起始值与原起始值相同，不需修改。");
        // The blanks at both ends belong to the expected value: this text is stored as typed,
        // without trimming.
        row("btUptZdJieshuzhi", "txtZdJieshuzhi", " 年末 ", "结束值", "的始末关系结束值为：",
            "选择的结束值与原结束值相同，不需修改。");
        row("btUptZdShimoType", "cmbZdShimoType", "时间", "始末类型", "的始末类型为：",
            "选择的始末类型与原始末类型相同，不需修改。");
        row("btUptZdBudengGX", "cmbZdBudengGX", "不等于", "不等关系", "的不等关系为：",
            "选择的不等关系与原不等关系相同，不需修改。");
        row("btUptZdBudengZhi", "txtZdBudengZhi", "100", "不等值", "的不等值为：",
            "选择的不等值与不等值相同，不需修改。");
        row("btUptZdBudengType", "cmbZdBudengType", "字符", "不等类型", "的不等类型为：",
            "选择的不等类型与原不等类型相同，不需修改。");
        row("btUptZdXulieGX", "cmbZdXulieGX", "高于", "序列关系", "的序列关系为：",
            "选择的序列关系与原序列关系相同，不需修改。");
        row("btUptZdXulieName", "cmbZdXulieName", "级别", "序列名称", "的序列名称为：",
            "选择的序列名称与原序列名称相同，不需修改。");
        row("btUptZdXulieZhi", "cmbZdXulieZhi", "三级", "序列默认值", "的序列默认值为：",
            "选择的序列默认值与原序列默认值相同，不需修改。");
        row("btUptSelCovZD", "cmbSelCovZD", "覆盖", "允许覆盖", "是否覆盖为：",
            "选择的是否覆盖与原是否覆盖相同，不需修改。");
    }
    void changeProperty()
    {
        QFETCH(QString, button);
        QFETCH(QString, input);
        QFETCH(QString, value);
        QFETCH(QString, column);
        QFETCH(QString, alarm);
        QFETCH(QString, record);
        QFETCH(QString, same);
        startEditor();
        testing::clickCell(grid(), kRow);
        // The default values offered are those of the sequence chosen.
        child<QComboBox>(w(), "cmbZdXulieName")->setCurrentText(QStringLiteral("级别"));
        QWidget *control = child<QWidget>(w(), input);
        // The input is either a list or a text box, and the cast decides which way the value is
        // entered.
        if (auto *combo = qobject_cast<QComboBox *>(control)) {
            // setCurrentText on a list that cannot be edited ignores an unknown text without a
            // word, so a missing entry has to fail here rather than later as a puzzling stored
            // value.
            QVERIFY(combo->findText(value) >= 0);
            combo->setCurrentText(value);
        } else {
            qobject_cast<QLineEdit *>(control)->setText(value);
        }
        confirm(qPrintable(button));
        QCOMPARE(storedProperty(column, kId), value);
        QCOMPARE(events(), QStringList{alarm + QStringLiteral("/用户(guanli)/") + record + QStringLiteral("/1")});
        QCOMPARE(shown("tbZdId"), QString());
        // Finds the column by its header, so the test does not depend on the column order. If the
        // header is missing, -1 gives an invalid index whose data is empty, and the comparison
        // below fails.
        const int gridColumn = [&] {
            for (int c = 0; c < grid().model()->columnCount(); ++c) {
                if (grid().model()->headerData(c, Qt::Horizontal).toString() == column)
                    return c;
            }
            return -1;
        }();
        QCOMPARE(grid().model()->index(kRow, gridColumn).data().toString(), value);

        // The successful change cleared the selection, so the field has to be chosen again;
        // otherwise the second press would stop at the request to choose a field. The refusal adds
        // no event, which leaves the count at 1.
        testing::clickCell(grid(), kRow);
        confirm(qPrintable(button));
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QCOMPARE(m_dialogs->last().text, same);
        QCOMPARE(events().size(), 1);
    }

    void sequencePlaceholderIsStored()
    {
        startEditor();
        testing::clickCell(grid(), kRow);
        // The name is "" now; the placeholder is a different text and is stored as it reads.
        child<QComboBox>(w(), "cmbZdXulieName")->setCurrentIndex(0);
        confirm("btUptZdXulieName");
        QCOMPARE(storedProperty(QStringLiteral("序列名称"), kId), QStringLiteral("-选择序列-"));
    }

    void coverListFollowsTheFields()
    {
        startEditor();
        testing::clickCell(grid(), kRow);
        child<QComboBox>(w(), "cmbSelCovZD")->setCurrentText(QStringLiteral("覆盖"));
        confirm("btUptSelCovZD");
        // The shared list must change with the field itself, without the grid being reloaded by
        // the test. The next step relies on it: a default list naming 类别 is accepted only if 类别
        // may be overwritten.
        QCOMPARE(records::SharedState::xinxi()->项目允许覆盖, (QStringList{"类别", "有效"}));
        child<QLineEdit>(w(), "txtNowItemCoverZD")->setText(QStringLiteral("类别,有效"));
        confirm("btUptNowItemCoverZD");
        QCOMPARE(settingstest::setting(QStringLiteral("项目覆盖字段")).toString(), QStringLiteral("类别,有效"));
    }

    void fieldGoneMeanwhile()
    {
        startEditor();
        testing::clickCell(grid(), kRow);
        // Deletes the row behind the window's back; the result of 1 confirms that there was a row
        // to delete.
        QVERIFY(store::DBHelper().delete2(QStringLiteral("delete from itemlbs where id = ?"), {kId}) == 1);
        child<QComboBox>(w(), "cmbZdTdType")->setCurrentText(QStringLiteral("审核"));
        confirm("btUptZdTdType");
        // An update that reaches no row must not be logged. The selection stays, and the grid
        // keeps its 11 rows although the table now has one fewer.
        QVERIFY(events().isEmpty());
        QCOMPARE(shown("tbZdId"), QStringLiteral("3"));
        QCOMPARE(grid().model()->rowCount(), 11);
    }

    void onlyTheAdministrator()
    {
        startEditor();
        testing::clickCell(grid(), kRow);
        // The logout comes after the editor was opened and a field selected, so the right to
        // change is checked at each press and not only on opening.
        records::User::current().clear();
        child<QComboBox>(w(), "cmbZdTdType")->setCurrentText(QStringLiteral("审核"));
        confirm("btUptZdTdType");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("需要项目管理员在主界面登录后才能更改设置。"));
        QCOMPARE(storedProperty(QStringLiteral("特定类型"), kId), QString());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the class; QTEST_MAIN finds the private slots through it.
QTEST_MAIN(TestFieldEditor)
#include "tst_fieldeditor.moc"

/*
 * Checks how a settings row and the sequence rows of the database become the values the program
 * works with. Several tests build a sparse row with row(), pass it to settingsFromRow() together
 * with a former Xinxi and compare single fields, so the positions used here pin down the column
 * order of that row. Sequences are read back from a real database. The last test publishes
 * settings through SharedState, which the whole process shares, while a second thread reads them.
 */
#include "TestWorkDir.h"

#include "records/Password.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "store/DBHelper.h"

#include <QtConcurrent>
#include <QtTest>

using records::Xinxi;

namespace {
// A settings row of 44 positions, every one NULL unless set.
QVariantList row(std::initializer_list<std::pair<int, QVariant>> values)
{
    QVariantList r(44);
    // row() does no range check of its own, so a position must lie between 0 and 43.
    for (const auto &[pos, value] : values)
        r[pos] = value;
    return r;
}
} // namespace

class TestSettingsLoad : public QObject {
    Q_OBJECT

private slots:
    // QTest runs windowSize() once for each row added here and hands over the values by column
    // name.
    void windowSize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("listed size") << "1000x720" << 1000 << 720;
        QTest::newRow("blanks around") << "  1560x850 " << 1560 << 850;
        QTest::newRow("maximised") << "最大化" << 9999 << 9999;
        // A text that does not fit the pattern gives 1230 by 663, not an error. Parts that could
        // be read are dropped as well: "1000" alone does not keep its width.
        QTest::newRow("letter in width") << "10a0x720" << 1230 << 663;
        QTest::newRow("empty") << "" << 1230 << 663;
        QTest::newRow("no x") << "1000" << 1230 << 663;
        QTest::newRow("second x") << "1000x720x3" << 1230 << 663;
        QTest::newRow("zero") << "0x720" << 1230 << 663;
    }
    void windowSize()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, height);
        QCOMPARE(records::windowSizeFrom(text), qMakePair(width, height));
    }

    // The two readers differ on the empty text: flagOnUnlessZero() turns off at "0", while
    // flagOnWhenOne() needs a "1" to turn on.
    void nullFlagsFollowTheCheckBoxRules()
    {
        const Xinxi x = records::settingsFromRow(row({{36, qint64(3)}, {37, qint64(14)}}), Xinxi());
        // A NULL becomes the empty text: 语音 stays on, 非库借出 stays off.
        QCOMPARE(x.语音, QString());
        QVERIFY(records::flagOnUnlessZero(x.语音));
        QCOMPARE(x.非库借出, QString());
        QVERIFY(!records::flagOnWhenOne(x.非库借出));
        QVERIFY(!records::flagOnUnlessZero(QStringLiteral("0")));
        QVERIFY(records::flagOnWhenOne(QStringLiteral("1")));
        QCOMPARE(x.限借次数, 3);
        QCOMPARE(x.限借天数, 14);
    }

    void coverListsAreTrimmed()
    {
        // Splitting trims the parts but keeps an empty one between two commas, so "a,,b" gives
        // three entries. An empty text gives an empty list, not a list holding one empty entry.
        const Xinxi x = records::settingsFromRow(
            row({{28, QStringLiteral("姓名, 部门, 电话")}, {29, QStringLiteral("a,,b")}, {30, QStringLiteral("")}}),
            Xinxi());
        QCOMPARE(x.用户覆盖字段, (QStringList{QStringLiteral("姓名"), QStringLiteral("部门"), QStringLiteral("电话")}));
        QCOMPARE(x.用户允许覆盖, (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
        QVERIFY(x.项目覆盖字段.isEmpty());
    }

    void valuesByPosition()
    {
        const QByteArray logo("PNGDATA");
        // Positions 2 and 3 are joined into 外部ip with the http scheme in front, and position 17 is
        // split into 分辨率w and 分辨率h. The texts at 31, 35 and 43 carry blanks that must be gone
        // afterwards.
        const Xinxi x = records::settingsFromRow(row({{1, QStringLiteral("示范单位")},
                                                      {2, QStringLiteral("10.0.0.5")},
                                                      {3, QStringLiteral("30303")},
                                                      {4, QStringLiteral("档案系统")},
                                                      {8, logo},
                                                      {17, QStringLiteral("1000x533")},
                                                      {22, QStringLiteral("1")},
                                                      {31, QStringLiteral(" simhei.ttf ")},
                                                      {35, QStringLiteral(" 档号 ")},
                                                      {36, QStringLiteral("5")},
                                                      {43, QStringLiteral(" 外借 ")}}),
                                                 Xinxi());
        QCOMPARE(x.单位名称, QStringLiteral("示范单位"));
        QCOMPARE(x.外部ip, QStringLiteral("http://10.0.0.5:30303"));
        QCOMPARE(x.档案类型, QStringLiteral("档案系统"));
        QCOMPARE(x.mylogo.value_or(QByteArray()), logo);
        QCOMPARE(x.分辨率w, 1000);
        QCOMPARE(x.分辨率h, 533);
        QCOMPARE(x.使用Web, QStringLiteral("1"));
        QCOMPARE(x.字体名称, QStringLiteral("simhei.ttf"));
        QCOMPARE(x.项目速查字段, QStringLiteral("档号"));
        QCOMPARE(x.限借次数, 5);
        QCOMPARE(x.非库摘要, QStringLiteral("外借"));
    }

    void malformedLimitKeepsFormerValueOnly()
    {
        // The former settings are the fallback for a number that cannot be read: "abc" leaves 限借次数
        // at 4. The double 2.0 is accepted and becomes 2.
        Xinxi former;
        former.限借次数 = 4;
        const Xinxi x = records::settingsFromRow(
            row({{36, QStringLiteral("abc")}, {37, 2.0}, {41, QStringLiteral("0")}, {17, QStringLiteral("1000")}}),
            former);
        QCOMPARE(x.限借次数, 4);
        QCOMPARE(x.限借天数, 2);
        // The settings after the malformed ones still load.
        QCOMPARE(x.语音, QStringLiteral("0"));
    }

    void sequencesKeepTheirOrder()
    {
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        store::DBHelper db;
        // 年度 is inserted first, and its 2025 ahead of its 2024, so plain insertion order would
        // fail both comparisons below. The integer 12 checks that values come back as text.
        db.insertmany(QStringLiteral("insert into xulies (序列名,序列值,序列顺序) values (?,?,?)"),
                      {{QStringLiteral("年度"), QStringLiteral("2025"), qint64(2)},
                       {QStringLiteral("密级"), QStringLiteral("公开"), qint64(1)},
                       {QStringLiteral("年度"), QStringLiteral("2024"), qint64(1)},
                       {QStringLiteral("数值"), qint64(12), qint64(3)}});
        const records::Sequences sequences = records::loadSequences(db);
        QCOMPARE(sequences.names,
                 (QStringList{QStringLiteral("密级"), QStringLiteral("年度"), QStringLiteral("数值")}));
        QCOMPARE(sequences.values.value(QStringLiteral("年度")),
                 (QStringList{QStringLiteral("2024"), QStringLiteral("2025")}));
        QCOMPARE(sequences.values.value(QStringLiteral("数值")), QStringList{QStringLiteral("12")});
    }

    void passwordDigestIsLowerHexMd5()
    {
        QCOMPARE(records::passwordDigest(QStringLiteral("573916")), QStringLiteral("520224238e7d4bd1ae4272b75a35b364"));
        // MD5 yields 16 bytes, hence 32 hex digits, for a password outside ASCII too.
        QCOMPARE(records::passwordDigest(QStringLiteral("密码")).size(), 32);
    }

    void publishedSettingsAreNeverHalfBuilt()
    {
        records::SharedState::reset();
        // Readers on other threads see either the old or the new value, whole.
        std::atomic<bool> stop = false;
        auto reader = QtConcurrent::run([&stop] {
            int inconsistent = 0;
            while (!stop) {
                // Both lengths are read through this one pointer. Fetching it twice could compare
                // two different publications and count a mismatch that is none.
                const auto x = records::SharedState::xinxi();
                if (x->单位名称.size() != x->端口.size())
                    ++inconsistent;
            }
            return inconsistent;
        });
        for (int i = 0; i < 2000; ++i) {
            // One update gives both texts the same length, i % 50, so 0 to 49 characters. Unequal
            // lengths would mean that the reader saw the value between the two assignments.
            records::SharedState::updateXinxi([i](Xinxi &x) {
                x.单位名称 = QString(i % 50, QLatin1Char('a'));
                x.端口 = QString(i % 50, QLatin1Char('1'));
            });
        }
        // The flag must be set before result(), which waits for the reader to end. The reader
        // refers to the local flag, so it must not outlive this function.
        stop = true;
        QCOMPARE(reader.result(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSettingsLoad)
#include "tst_settingsload.moc"

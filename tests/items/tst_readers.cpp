/*
 * Checks that the spreadsheet readers return the same rows of text for an .xlsx workbook, an .xls
 * workbook and an .xls copied under the .et name. A data function names the format, workbook()
 * turns format and sheet name into a path, and the reader's rows are compared with literal texts.
 * GetexcelDataAutoRow() also leaves its findings about the heading in the shared records::myHelper
 * object, so those fields have to be read straight after the call they belong to. Number
 * formatting and a broken file are tested without the format table.
 */
#include "ReaderFixtures.h"

#include "items/SheetReaders.h"
#include "records/MyHelper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using items::SheetRows;

class TestReaders : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // The same sheet as .xlsx (written now) or as .xls (made once from it with LibreOffice).
    QString workbook(const QString &format, const QString &name)
    {
        const QString fixture = QDir(qEnvironmentVariable("TESSERA_SOURCE_DIR"))
                                    .filePath(QStringLiteral("tests/fixtures/") + name + QStringLiteral(".xls"));
        if (format == QLatin1String("xls"))
            return fixture;
        if (format == QLatin1String("et")) {
            // The older format under the other program's file name: recognised by content.
            const QString path = m_dir.filePath(name + QStringLiteral(".et"));
            // QFile::copy() refuses to overwrite, and autoRowDetection() asks for the same
            // workbook twice, so the earlier copy has to go first.
            QFile::remove(path);
            QFile::copy(fixture, path);
            return path;
        }
        const QString path = m_dir.filePath(name + QStringLiteral(".xlsx"));
        const std::string file = QFile::encodeName(path).toStdString();
        // Any name other than the first two gets the late-heading sheet, so a new sheet needs its
        // own branch here as well as an .xls fixture of the same name.
        if (name == QLatin1String("headings"))
            fixtures::writeHeadings(file);
        else if (name == QLatin1String("autorow"))
            fixtures::writeAutoRow(file);
        else
            fixtures::writeLateHeading(file);
        return path;
    }

    // Stands outside the slots section so that Qt Test does not run it as a test; the _data
    // functions call it to get one row per format.
    void formats()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("xlsx") << "xlsx";
        QTest::newRow("xls") << "xls";
        QTest::newRow("et") << "et";
    }

private slots:
    void headingsAndCells_data() { formats(); }
    void headingsAndCells()
    {
        QFETCH(QString, format);
        const SheetRows rows = items::Getexcel1Row2Data(workbook(format, QStringLiteral("headings")));
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(0), (QStringList{"序号", "姓名必填", "备注", "备注2", "Column5", "验证结果", "xyz", "金额"}));
        // 3.0 → 3, 3.25, texts keep their blanks, 1e16 as seventeen digits, 12.5.
        QCOMPARE(rows.at(1), (QStringList{"1", "  张三  ", "3", "3.25", "", "ok", "10000000000000000", "12.5"}));
        // A date reads as its serial day number; shortest round-trip decimals.
        QCOMPARE(rows.at(2), (QStringList{"2", "李四", "-7", "0.1", "", "", "45306.0", "123456789.125"}));
        QCOMPARE(rows.at(3), QStringList(8, QString())); // an empty row is a row of empty texts
        QCOMPARE(rows.at(4).last(), QStringLiteral("end"));
    }

    void autoRowDetection_data() { formats(); }
    void autoRowDetection()
    {
        QFETCH(QString, format);
        // A reference to the one shared object, not a copy: dtColNames holds three names after the
        // first call below and four after the second.
        const auto &helper = records::myHelper::instance();
        const SheetRows rows = items::GetexcelDataAutoRow(workbook(format, QStringLiteral("autorow")));
        // Both are indexes from 0: the heading is rows.at(2), and the data starts at rows.at(4),
        // whose 序号 is 1. The row between them counts as neither.
        QCOMPARE(helper.labelRow, 2);
        QCOMPARE(helper.dataRow, 4);
        // In the sheet 序号 is column 2, as the kept row 名4, ok, 1, 6 shows; dropping column 1 moves
        // it to 1, so the index fits the returned rows.
        QCOMPARE(helper.xuhaoCol, 1); // after the check column was removed
        // The names are cleaned but the rows are not: the heading cell stays "序 号" in rows.at(2)
        // and is listed here without its blank.
        QCOMPARE(helper.dtColNames, (QStringList{"名称", "序号", "值"}));
        QCOMPARE(helper.dtColNames0, helper.dtColNames);
        QCOMPARE(rows.size(), 7);
        // The check column is gone from every row, the rows above the heading included.
        for (const QStringList &row : rows)
            QCOMPARE(row.size(), 3);
        QCOMPARE(rows.at(2), (QStringList{"名称", "序 号", "值"}));
        QCOMPARE(rows.at(5), (QStringList{"名5", "2", "7.5"}));

        // Without the flag the column stays.
        const SheetRows kept = items::GetexcelDataAutoRow(workbook(format, QStringLiteral("autorow")), false);
        QCOMPARE(kept.at(4), (QStringList{"名4", "ok", "1", "6"}));
        QCOMPARE(helper.dtColNames.size(), 4);
    }

    void lateHeadingIsNotDetected_data() { formats(); }
    void lateHeadingIsNotDetected()
    {
        QFETCH(QString, format);
        const auto &helper = records::myHelper::instance();
        const SheetRows rows = items::GetexcelDataAutoRow(workbook(format, QStringLiteral("late")));
        // -1 stands for no heading found. The heading lies at index 11 here, against index 2 in
        // the sheet where it is detected.
        QCOMPARE(helper.labelRow, -1);
        QCOMPARE(helper.dataRow, 0);
        QVERIFY(helper.dtColNames.isEmpty());
        QCOMPARE(rows.size(), 13);
        QCOMPARE(rows.at(11), (QStringList{"序号", "验证结果"})); // nothing dropped without a heading row
    }

    // Workbooks saved by LibreOffice Calc as .xlsx and as .xls from one source (formulas of
    // every result type, date-times, times; a workbook counting its dates from 1904): the twins
    // read as the same texts.
    void twinsReadAlike_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<SheetRows>("expected");
        const SheetRows formulas{
            {"序号", "编号", "判断", "倒数", "查找", "空白", "日期时间", "时间", "布尔", "八分之"},
            {"1", "XM001", "0", "7", "42", "", "45306.5", "0.75", "1", "0.125"},
            {"2", "XM002", "1", "1", "42", "", "45307.25", "0.5", "0", "0.25"},
            {"3", "XM003", "1", "0.5", "42", "", "45308.0", "0.0", "", "0.375"},
        };
        const SheetRows dates1904{{"日期", "日期时间", "时间", "数量"}, {"45306.0", "45306.5", "0.25", "100"}};
        for (const char *format : {"xlsx", "xls", "et"}) {
            QTest::addRow("formulas %s", format) << format << "formulas" << formulas;
            QTest::addRow("1904 dates %s", format) << format << "dates1904" << dates1904;
        }
    }
    void twinsReadAlike()
    {
        QFETCH(QString, format);
        QFETCH(QString, name);
        QFETCH(SheetRows, expected);
        QString path = QDir(qEnvironmentVariable("TESSERA_SOURCE_DIR"))
                           .filePath(QStringLiteral("tests/fixtures/%1.%2").arg(name, format == "et" ? "xls" : format));
        if (format == QLatin1String("et")) {
            const QString copy = m_dir.filePath(name + QStringLiteral(".et"));
            QFile::remove(copy);
            QVERIFY(QFile::copy(path, copy));
            path = copy;
        }
        QString error;
        const SheetRows rows = items::Getexcel1Row2Data(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows, expected);
    }

    void unreadableFileGivesNothing()
    {
        const QString path = m_dir.filePath(QStringLiteral("bad.xlsx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a workbook");
        file.close();
        QString error;
        QVERIFY(items::Getexcel1Row2Data(path, &error).isEmpty());
        QVERIFY(!error.isEmpty());
        QVERIFY(items::GetexcelDataAutoRow(path).isEmpty());
        // A failed read leaves the same -1 as a sheet without a heading, so labelRow alone does
        // not tell the two apart.
        QCOMPARE(records::myHelper::instance().labelRow, -1);
    }

    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 12.5 << "12.5";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("small") << 0.0001 << "0.0001";
        QTest::newRow("tiny") << 1e-05 << "1e-05";
        QTest::newRow("huge fraction") << 1.5e20 << "1.5e+20";
        QTest::newRow("negative") << -2.75 << "-2.75";
        QTest::newRow("third") << 1.0 / 3 << "0.3333333333333333";
        // A whole value keeps its .0 here, as the date cells do in the sheets above, whereas a
        // plain 3.0 cell comes out of the reader as 3.
        QTest::newRow("whole date") << 45306.0 << "45306.0";
        QTest::newRow("time of day") << 0.75 << "0.75";
        QTest::newRow("date-time to the second") << 37615.2531712963 << "37615.2531712963";
        QTest::newRow("amount") << -93672.18 << "-93672.18";
        // The sum is not the double nearest to 0.3, so the text needs all seventeen digits to read
        // back as the same number.
        QTest::newRow("seventeen digits") << 0.1 + 0.2 << "0.30000000000000004";
        // Doubles near 1e15 are 0.125 apart, so the half is held exactly and must not be rounded
        // away.
        QTest::newRow("fraction beyond 15 digits") << 1e15 + 0.5 << "1000000000000000.5";
        QTest::newRow("small with two digits") << 0.00012 << "0.00012";
    }
    void numberText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(items::numberText(value), text);
    }
};

QTEST_GUILESS_MAIN(TestReaders)
#include "tst_readers.moc"

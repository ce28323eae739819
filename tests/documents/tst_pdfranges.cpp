/*
 * Checks the text rules of the PDF tools without a window or a PDF file: page pieces, lists of
 * pieces, elapsed times and base names. Each _data method fills a table of inputs and expected
 * results, and the method of the same name runs once per row. Pages count from 1.
 */
#include "documents/PdfPageWork.h"
#include "documents/PdfRanges.h"

#include <QtTest>

using documents::resolveList;
using documents::resolvePiece;

// The page-range rules of the PDF tools, against files of a given page count.
class TestPdfRanges : public QObject {
    Q_OBJECT

private slots:
    // Numbers outside the file are pulled to its nearest page, each end by itself: with 10 pages
    // "8-12" becomes 8 to 10 and "12-15" just 10. Text that does not read as one number or two is
    // refused instead.
    void pieces_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("pages"); // empty: refused
        QTest::newRow("plain range") << "3-5" << 10 << QList<int>{3, 4, 5};
        QTest::newRow("end beyond the last page") << "8-12" << 10 << QList<int>{8, 9, 10};
        QTest::newRow("both beyond") << "12-15" << 10 << QList<int>{10};
        QTest::newRow("descending") << "6-2" << 10 << QList<int>{6, 5, 4, 3, 2};
        QTest::newRow("zero is the first page") << "0" << 10 << QList<int>{1};
        QTest::newRow("single page") << "7" << 10 << QList<int>{7};
        QTest::newRow("same start and end") << "5-5" << 10 << QList<int>{5};
        // Two long dashes in a row count as one separator, while the two separate dashes of
        // "1-2-3" are refused.
        QTest::newRow("doubled dash") << "2——4" << 10 << QList<int>{2, 3, 4};
        QTest::newRow("blanks around numbers") << " 2 - 3 " << 10 << QList<int>{2, 3};
        // The number overflows the usual integer types but still counts as beyond the end, so the
        // range runs from 10 down to 3.
        QTest::newRow("huge numbers") << "99999999999999999999999-3" << 10 << QList<int>{10, 9, 8, 7, 6, 5, 4, 3};
        QTest::newRow("full-width digits") << "１-２" << 10 << QList<int>{1, 2};
        QTest::newRow("one-page file") << "1-3" << 1 << QList<int>{1};
        QTest::newRow("letters") << "abc" << 10 << QList<int>{};
        QTest::newRow("letter in a number") << "1-2a" << 10 << QList<int>{};
        QTest::newRow("two dashes") << "1-2-3" << 10 << QList<int>{};
        QTest::newRow("open end") << "3-" << 10 << QList<int>{};
        // The dash is read as a separator with no start before it, so this is refused, unlike "0",
        // which becomes page 1.
        QTest::newRow("negative") << "-3" << 10 << QList<int>{};
        QTest::newRow("empty") << "" << 10 << QList<int>{};
        QTest::newRow("decimal") << "1.5" << 10 << QList<int>{};
        // With no pages there is nothing to pull the number to.
        QTest::newRow("file without pages") << "1" << 0 << QList<int>{};
    }
    void pieces()
    {
        QFETCH(QString, piece);
        QFETCH(int, count);
        QFETCH(QList<int>, pages);
        // Starts with a stray value, so a refused piece passes only if the call empties the list.
        QList<int> got{99};
        QString error;
        const bool ok = resolvePiece(piece, count, got, &error);
        QCOMPARE(ok, !pages.isEmpty());
        QCOMPARE(got, pages);
        // An error text must be there exactly when the piece is refused.
        QCOMPARE(error.isEmpty(), ok);
    }

    // Pieces stay separate and in the order written, and overlaps are kept, as with 1-3 and 2-8.
    void lists_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<QList<int>>>("pieces");
        QTest::addColumn<bool>("ok");
        QTest::newRow("caption example") << "1-3,7-10,5,2-8"
                                         << QList<QList<int>>{{1, 2, 3}, {7, 8, 9, 10}, {5}, {2, 3, 4, 5, 6, 7, 8}}
                                         << true;
        QTest::newRow("blanks, full-width comma, end commas") << " 1-2 ，5, " << QList<QList<int>>{{1, 2}, {5}} << true;
        QTest::newRow("leading commas") << ",,3" << QList<QList<int>>{{3}} << true;
        QTest::newRow("only commas") << " ，, " << QList<QList<int>>{} << true;
        // Commas at either end are dropped, but a gap between two pieces makes the list invalid.
        QTest::newRow("empty piece inside") << "1,,2" << QList<QList<int>>{} << false;
        // One bad piece also discards the good piece before it.
        QTest::newRow("bad piece anywhere") << "1-2,x,3" << QList<QList<int>>{} << false;
    }
    void lists()
    {
        QFETCH(QString, list);
        QFETCH(QList<QList<int>>, pieces);
        QFETCH(bool, ok);
        QList<QList<int>> got;
        QString error;
        QCOMPARE(resolveList(list, 10, got, &error), ok);
        QCOMPARE(got, pieces);
        if (!ok)
            QVERIFY(error.contains(QStringLiteral("无效")));
    }

    // The fraction has six digits and is left out when it is zero; hours are not padded.
    void elapsed_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0:00:00";
        QTest::newRow("whole seconds") << qint64(5'000'000) << "0:00:05";
        QTest::newRow("fraction") << qint64(1'500'000) << "0:00:01.500000";
        QTest::newRow("quarter") << qint64(1'250'000) << "0:00:01.250000";
        QTest::newRow("one microsecond") << qint64(1) << "0:00:00.000001";
        // 3723 seconds are 3600 + 120 + 3, so 1:02:03, plus one microsecond.
        QTest::newRow("hours") << qint64(3'723'000'001) << "1:02:03.000001";
    }
    void elapsed()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        QCOMPARE(documents::elapsedText(micros), text);
    }

    // The ending goes in either case, and earlier dots stay in the name.
    void baseNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::newRow("lower case") << "/a/报告.pdf"
                                    << "报告";
        QTest::newRow("upper case") << "/a/SCAN.PDF"
                                    << "SCAN";
        QTest::newRow("inner dots") << "/a/v1.2.notes.pdf"
                                    << "v1.2.notes";
    }
    void baseNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, base);
        QCOMPARE(documents::pdfBaseName(path), base);
    }
};

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestPdfRanges)
#include "tst_pdfranges.moc"

/*
 * Checks the QR and Code 128 pictures in two ways: by measuring pixels against the expected
 * geometry, and by decoding them with zbar and comparing the text. darkPixels() shows whether an
 * area is blank, and dots() turns millimetres into the pixel counts expected of the pictures. Each
 * data row sends one text through encoding, measuring and decoding, and separate tests cover input
 * that must be refused.
 */
#include "ExternalTools.h"

#include "formats/images/Codes.h"

#include <QtTest>

#include <cmath>

using formats::BarcodeStyle;

namespace {

// Dark pixels in a rectangle of a picture.
int darkPixels(const QImage &image, const QRect &area)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    int count = 0;
    // Callers may pass an area that runs past the picture, as the check below the bars does.
    // Without clipping, the loop would read outside the scan lines.
    const QRect clipped = area.intersected(grey.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += grey.constScanLine(y)[x] < 128;
    return count;
}

// Rounds to the nearest pixel: at 300 dpi, 6.5 mm is 76.77 and gives 77.
int dots(double mm)
{
    return int(std::lround(mm * formats::kCodeDpi / 25.4));
}

} // namespace

class TestCodes : public QObject {
    Q_OBJECT

private slots:
    void qrDecodesBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("digits") << QStringLiteral("123456789012345678");
        QTest::newRow("web address") << QStringLiteral("http://192.168.1.100:30303");
        QTest::newRow("chinese") << QStringLiteral("编号：档案-2024-001 张三");
        QTest::newRow("long") << QStringLiteral("项目").repeated(300);
    }

    // Level L, 10-pixel modules, a 4-module border, and the code reads back as the text.
    void qrDecodesBack()
    {
        QFETCH(QString, text);
        QString error;
        const QImage code = formats::qrImage(text, 10, 4, &error);
        QVERIFY2(!code.isNull(), qPrintable(error));
        QCOMPARE(code.width(), code.height());
        QCOMPARE(code.width() % 10, 0);
        // The border takes four modules on both sides, eight in all. A picture 290 pixels wide has
        // 29 modules, which leaves 21 for the symbol.
        const int modules = code.width() / 10 - 8;
        QCOMPARE((modules - 17) % 4, 0); // a real symbol size: 21, 25, 29, …
        // The quiet border is white all round.
        QCOMPARE(darkPixels(code, QRect(0, 0, code.width(), 40)), 0);
        QCOMPARE(darkPixels(code, QRect(0, 0, 40, code.height())), 0);
        QCOMPARE(testing::zbarDecode(code), QStringList{text});
    }

    void qrVersions()
    {
        // Empty text still gives a version 1 symbol; the smallest version is always chosen.
        QCOMPARE(formats::qrImage(QString(), 10, 4).width(), (21 + 8) * 10);
        QCOMPARE(formats::qrImage(QStringLiteral("123456789012345678"), 10, 4).width(), (21 + 8) * 10);
        // "http" in byte mode takes 44 bits and the other 22 characters in alphanumeric mode take
        // 134. Those 178 bits exceed the 152 of version 1 at level L, so version 2 with 25 modules
        // is needed.
        QCOMPARE(formats::qrImage(QStringLiteral("http://192.168.1.100:30303"), 10, 4).width(), (25 + 8) * 10);
        QString error;
        // The largest QR symbol holds 2953 bytes at level L, so 3000 lowercase letters must give a
        // null image and an error text.
        QVERIFY(formats::qrImage(QStringLiteral("x").repeated(3000), 10, 4, &error).isNull());
        QVERIFY(!error.isEmpty());
    }

    // 8-pixel modules, border 1, the centre picture at 30 × 30 in the middle; still readable.
    void webAddressQr()
    {
        const QString address = QStringLiteral("http://10.0.0.8:30303");
        QImage centre(64, 64, QImage::Format_ARGB32);
        centre.fill(QColor(255, 0, 0));
        const QImage code = formats::webAddressQr(address, centre);
        // The address fits version 1 only with mixed modes: "http" as bytes takes 44 bits and the
        // remaining 17 characters as alphanumerics take 107, together 151 of the 152 available.
        QCOMPARE(code.width(), (21 + 2) * 8);
        // The code is 184 pixels wide, so the centre picture starts at 77 and ends at 106. The
        // checks look at its middle, just inside its corner and just outside its left edge.
        const int at = (code.width() - 30) / 2;
        QCOMPARE(code.pixelColor(at + 15, at + 15), QColor(255, 0, 0));
        QCOMPARE(code.pixelColor(at + 1, at + 1), QColor(255, 0, 0));
        QVERIFY(code.pixelColor(at - 2, at + 15) != QColor(255, 0, 0));
        QCOMPARE(testing::zbarDecode(code), QStringList{address});

        // A transparent centre leaves the code as it is.
        QImage clear(30, 30, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        // A null centre gives the plain code. Both pictures are converted because QImage also
        // compares unequal when the formats differ.
        QCOMPARE(formats::webAddressQr(address, clear).convertToFormat(QImage::Format_RGB32),
                 formats::webAddressQr(address, QImage()).convertToFormat(QImage::Format_RGB32));
    }

    void code128DecodesBack_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("showText");
        QTest::addColumn<double>("moduleMm");
        QTest::newRow("digits with text") << QStringLiteral("123456789012345678") << true << 0.20;
        QTest::newRow("letters without text") << QStringLiteral("Tessera-2024/a b") << false << 0.20;
        QTest::newRow("narrowest modules") << QStringLiteral("BH00012345") << true << 0.15;
        QTest::newRow("widest modules") << QStringLiteral("x7") << true << 0.30;
    }

    // Bars at the module width, 6.5 mm quiet zones, the value under the bars only when asked.
    void code128DecodesBack()
    {
        QFETCH(QString, value);
        QFETCH(bool, showText);
        QFETCH(double, moduleMm);
        BarcodeStyle style;
        style.showText = showText;
        style.moduleWidthMm = moduleMm;
        QString error;
        const QImage code = formats::code128Image(value, style, &error);
        QVERIFY2(!code.isNull(), qPrintable(error));
        QCOMPARE(code.dotsPerMeterX(), int(std::lround(300 / 0.0254)));
        // One pixel less than the rounded quiet zone, so that rounding at its edge cannot bring a
        // bar into the area.
        const int quiet = dots(BarcodeStyle::kQuietZoneMm) - 1;
        QCOMPARE(darkPixels(code, QRect(0, 0, quiet, code.height())), 0);
        QCOMPARE(darkPixels(code, QRect(code.width() - quiet, 0, quiet, code.height())), 0);
        // Width: both quiet zones and whole modules (every Code 128 symbol is 11 n + 2 modules).
        const double modules = (code.width() / (formats::kCodeDpi / 25.4) - 2 * BarcodeStyle::kQuietZoneMm) / moduleMm;
        // The width is a whole number of pixels, which can shift the result by half a pixel. At
        // the narrowest module of 0.15 mm that is about 0.28 modules, just within the tolerance.
        QVERIFY2(std::fabs(modules - std::round(modules)) < 0.3, qPrintable(QString::number(modules)));
        QCOMPARE(int(std::round(modules)) % 11, 2);
        const int barsEnd = dots(BarcodeStyle::kMarginMm + style.barHeightMm);
        const int below = darkPixels(code, QRect(0, barsEnd + 1, code.width(), code.height()));
        // Dark pixels under the bars can only be the printed value, so they must be there exactly
        // when showText is set.
        QCOMPARE(below > 0, showText);
        QCOMPARE(testing::zbarDecode(code), QStringList{value});
    }

    void code128Sizes()
    {
        BarcodeStyle style;
        style.showText = false;
        const QImage code = formats::code128Image(QStringLiteral("123456789012345678"), style);
        // 134 modules of 0.20 mm and two 6.5 mm quiet zones at 300 dpi; bars 3 mm between 1 mm margins.
        QCOMPARE(code.width(), dots(13 + 134 * 0.2));
        QCOMPARE(code.height(), dots(1 + 3) + dots(1));
        style.barHeightMm = 6;
        // The two parts are rounded separately: 7 mm gives 83 and 1 mm gives 12, so 95 pixels.
        // Rounding 8 mm at once would give 94.
        QCOMPARE(formats::code128Image(QStringLiteral("123456789012345678"), style).height(), dots(1 + 6) + dots(1));
    }

    void code128Refusals_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("chinese") << QStringLiteral("张三");
        QTest::newRow("mixed") << QStringLiteral("BH-编号");
        QTest::newRow("empty") << QString();
    }

    void code128Refusals()
    {
        QFETCH(QString, value);
        QString error;
        // A refusal has two signs, a null image and a filled error text, and both are required.
        QVERIFY(formats::code128Image(value, BarcodeStyle(), &error).isNull());
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(TestCodes)
#include "tst_codes.moc"

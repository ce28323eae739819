#include "Controls.h"
#include "ExternalTools.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "formats/images/Codes.h"
#include "people/LoginTab.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using testing::child;

// The web address drawn as a QR code with the program logo on the login tab.
class TestLoginQr : public QObject {
    Q_OBJECT

private:
    QImage shown(people::LoginTab &tab) { return child<QLabel>(tab, QStringLiteral("show_label"))->pixmap().toImage(); }

private slots:
    void initTestCase() { tesseraInitResources(); }

    void drawsTheAddress()
    {
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        people::LoginTab tab;
        const QString external = QStringLiteral("http://203.0.113.7:30303");
        tab.setWebAddress(external);
        QCOMPARE(child<QLineEdit>(tab, QStringLiteral("content_edit"))->text(), external);
        QCOMPARE(testing::zbarDecode(shown(tab)), QStringList{external});
        // The logo covers the middle of the code.
        const QImage bare = formats::webAddressQr(external, QImage()).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown(tab).size(), bare.size());
        QVERIFY(shown(tab).convertToFormat(QImage::Format_RGB32) != bare);

        // The button draws whatever the line holds; an empty line still gives a version 1 code.
        child<QLineEdit>(tab, QStringLiteral("content_edit"))->setText(QStringLiteral("http://192.168.1.20:8080"));
        child<QPushButton>(tab, QStringLiteral("generate_button"))->click();
        QCOMPARE(testing::zbarDecode(shown(tab)), QStringList{QStringLiteral("http://192.168.1.20:8080")});
        child<QLineEdit>(tab, QStringLiteral("content_edit"))->clear();
        child<QPushButton>(tab, QStringLiteral("generate_button"))->click();
        QCOMPARE(shown(tab).size(), QSize((21 + 2) * 8, (21 + 2) * 8));
    }

    // A resource that cannot be loaded leaves the former picture; a missing file only loses the
    // centre picture.
    void centrePictures()
    {
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        people::LoginTab tab;
        tab.setWebAddress(QStringLiteral("http://10.1.1.1:30303"));
        const QImage before = shown(tab);
        tab.showWebQr(QStringLiteral("http://10.2.2.2:30303"), QStringLiteral(":/imgs/none.png"));
        QCOMPARE(shown(tab), before);
        tab.showWebQr(QStringLiteral("http://10.2.2.2:30303"), work.file(QStringLiteral("none.png")));
        QCOMPARE(testing::zbarDecode(shown(tab)), QStringList{QStringLiteral("http://10.2.2.2:30303")});
        const QImage bare = shown(tab);
        const int middle = bare.width() / 2;
        const QRgb centre = bare.pixel(middle, middle);
        QVERIFY(centre == qRgb(0, 0, 0) || centre == qRgb(255, 255, 255));
    }
};

QTEST_MAIN(TestLoginQr)
#include "tst_loginqr.moc"

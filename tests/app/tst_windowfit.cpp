#include "Controls.h"
#include "ItemFixture.h"
#include "OffscreenScreen.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "platform/ElidedLabel.h"
#include "search/MyTableView.h"
#include "store/DBHelper.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>

#include <cstdio>

using testing::child;

namespace {

// Most resident memory the process has used so far, in MiB (Linux).
qint64 peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    }
    return 0;
}

constexpr int kMostWidth = 1000;

} // namespace

// The main window keeps the size the settings ask for, whatever it shows.
class TestWindowFit : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_dialogs = testing::ScriptedDialogs::install();
    }
    void cleanup()
    {
        m_window.reset();
        platform::Dialogs::install(nullptr);
        m_work.reset();
    }

    void storedSizeKept_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("1230x663") << "1230x663" << QSize(1230, 663);
        QTest::newRow("1000x720") << "1000x720" << QSize(1000, 720);
        QTest::newRow("1000x533") << "1000x533" << QSize(1000, 533);
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QTest::newRow("larger than the screen") << "100000x100000" << screen;
        QTest::newRow("wider than the screen") << "5000x600" << QSize(screen.width(), 600);
    }
    void storedSizeKept()
    {
        QFETCH(QString, size);
        QFETCH(QSize, expected);
        openWindow(size);
        QCOMPARE(m_window->size(), expected);
        // A short text has room and shows whole.
        auto *font = child<platform::ElidedLabel>(*m_window, "lbFontName");
        QCOMPARE(font->text(), QStringLiteral("Linux字体名称:arial.ttf"));
        QVERIFY(font->toolTip().isEmpty());
        QVERIFY2(m_window->minimumSizeHint().width() <= kMostWidth,
                 qPrintable(QString::number(m_window->minimumSizeHint().width())));
    }

    // A list search of many values has a description longer than any screen.
    void longSearchDescriptionKeepsTheWidth()
    {
        QVERIFY(testing::createDemoItems(store::DBHelper()));
        openWindow(QStringLiteral("1000x533"));
        m_window->applyLevel(2);
        child<QTabWidget>(*m_window, "tabs")->setCurrentIndex(app::TabSearch);
        child<QRadioButton>(*m_window, "rbShuzu1")->click();
        QStringList names;
        for (int i = 0; i < 300; ++i)
            names << QStringLiteral("读者姓名%1").arg(i);
        names << QStringLiteral("张三");
        QLineEdit *list = child<QLineEdit>(*m_window, "txtShuzu1");
        list->setText(names.join(QChar(0x25C6)));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(m_window->tableView()->model()->rowCount(), 1);
        QApplication::processEvents();

        auto *description = child<platform::ElidedLabel>(*m_window, "lbJsGuanjianci");
        QVERIFY(description->fullText().contains(QStringLiteral("读者姓名299")));
        QVERIFY(description->fontMetrics().horizontalAdvance(description->fullText()) > 2 * kMostWidth);
        QVERIFY(description->text().endsWith(QChar(0x2026)));
        QVERIFY(description->toolTip().contains(QStringLiteral("读者姓名1")));
        QCOMPARE(m_window->size(), QSize(1000, 533));
        QVERIFY2(m_window->minimumSizeHint().width() <= kMostWidth,
                 qPrintable(QString::number(m_window->minimumSizeHint().width())));
    }

    // Pages wider than the window scroll inside their tab.
    void widePagesScroll()
    {
        openWindow(QStringLiteral("1000x533"));
        m_window->applyLevel(2);
        auto *tabs = child<QTabWidget>(*m_window, "tabs");
        tabs->setCurrentIndex(app::TabSearch);
        QApplication::processEvents();
        QWidget *page = tabs->currentWidget();
        QCOMPARE(page->objectName(), QStringLiteral("tab_Item"));
        auto *area = page->findChild<QScrollArea *>();
        QVERIFY(area);
        QVERIFY(area->widget()->minimumSizeHint().width() > page->width());
        QVERIFY(area->horizontalScrollBar()->maximum() > 0);
        // The controls are still found by name where the page is.
        QVERIFY(page->findChild<QLineEdit *>(QStringLiteral("txtJiansuo1")));
    }

    // Stored names of any length: elided, whole as tooltip, and the label never reads markup.
    void storedTextsShownAsText_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shownFrom");
        QTest::newRow("organisation name markup") << "单位名称"
                                                  << "<b>示范</b><img src=x>"
                                                  << "lbdanwName"
                                                  << "<b>示范</b><img src=x>";
        QTest::newRow("font name markup") << "字体名称"
                                          << "<i>simhei.ttf</i>"
                                          << "lbFontName"
                                          << "Linux字体名称:<i>simhei.ttf</i>";
        QTest::newRow("long organisation name")
            << "单位名称" << QString(300, QChar(0x6863)) << "lbdanwName" << QString(300, QChar(0x6863));
    }
    void storedTextsShownAsText()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, label);
        QFETCH(QString, shownFrom);
        QVERIFY(store::DBHelper().update2(QStringLiteral("update xinxi set \"%1\" = ?").arg(column), {value}) == 1);
        openWindow(QStringLiteral("1000x533"));
        auto *shown = child<platform::ElidedLabel>(*m_window, label);
        QCOMPARE(shown->fullText(), shownFrom);
        QVERIFY(shownFrom.startsWith(shown->text().chopped(1)) || shown->text() == shownFrom);
        if (shown->text() != shownFrom)
            QCOMPARE(shown->toolTip(), Qt::convertFromPlainText(shownFrom, Qt::WhiteSpaceNormal));
        QVERIFY2(m_window->minimumSizeHint().width() <= kMostWidth,
                 qPrintable(QString::number(m_window->minimumSizeHint().width())));
        for (QLabel *any : m_window->findChildren<QLabel *>())
            QVERIFY2(any->textFormat() == Qt::PlainText, qPrintable(any->objectName()));
    }

    void millionCharacterOrganisationName()
    {
        const QString name(1000000, QChar(0x5355));
        QVERIFY(store::DBHelper().update2(QStringLiteral("update xinxi set 单位名称 = ?, 档案类型 = ?"),
                                          {name, name}) == 1);
        const qint64 before = peakMemoryMiB();
        openWindow(QStringLiteral("1000x533"));
        QApplication::processEvents();
        auto *shown = child<platform::ElidedLabel>(*m_window, "lbdanwName");
        QCOMPARE(shown->fullText().size(), name.size());
        QVERIFY(shown->text().size() < 1000);
        QVERIFY(shown->toolTip().size() < 2 * platform::ElidedLabel::kShownCharacters);
        QVERIFY(child<QGroupBox>(*m_window, "groupBox_4")->title().size() < 1000);
        QVERIFY(m_window->windowTitle().size() < 2 * platform::ElidedLabel::kShownCharacters);
        QVERIFY(m_window->windowTitle().endsWith(QStringLiteral("…V1.0")));
        QCOMPARE(m_window->size(), QSize(1000, 533));
        QVERIFY(m_window->minimumSizeHint().width() <= kMostWidth);
        const qint64 grown = peakMemoryMiB() - before;
        std::printf("peak memory growth with a 1,000,000-character name: %lld MiB\n", grown);
        QVERIFY2(grown < 300, qPrintable(QString::number(grown)));
    }

private:
    void openWindow(const QString &size)
    {
        QVERIFY(store::DBHelper().update2(QStringLiteral("update xinxi set 分辨率 = ?"), {size}) == 1);
        m_window = std::make_unique<app::MainWindow>();
        m_window->setTerminator([] {});
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    std::unique_ptr<testing::TestWorkDir> m_work;
    testing::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<app::MainWindow> m_window;
};

int main(int argc, char *argv[])
{
    testing::useOffscreenScreen(1920, 1080);
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestWindowFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowfit.moc"

/*
 * Checks what opening a file through the system desktop reports for each way the opener command
 * can end. A shell script named xdg-open sits in a temporary folder put at the front of PATH, so
 * it is found before an installed one. It records its first argument in a file, then runs the
 * row's body, whose exit code or delay makes the case.
 */
#include "desktop/Desktop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The desktop of this machine, with a stand-in opener command on the search path.
class TestDesktop : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_bin;
    QByteArray m_path;

    void installOpener(const QByteArray &body)
    {
        QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The argument is recorded before the body runs, so it can be read back while a long body
        // is still going.
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n" + body + "\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    QString openedArgument() const
    {
        QFile opened(m_bin.filePath(QStringLiteral("opened")));
        // An empty string also stands for a record not written yet, which lets the caller poll for
        // it.
        return opened.open(QIODevice::ReadOnly) ? QString::fromUtf8(opened.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        m_path = qgetenv("PATH");
        qputenv("PATH", m_bin.path().toUtf8() + ':' + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }
    void init() { QFile::remove(m_bin.filePath(QStringLiteral("opened"))); }

    void openerReportsWhetherTheFileOpened_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("opened");
        QTest::newRow("opened") << QByteArray("exit 0") << true;
        QTest::newRow("no program for the file") << QByteArray("exit 3") << false;
        QTest::newRow("opening failed") << QByteArray("exit 4") << false;
        // The script runs for 3 s but the answer must come within 2500 ms, so success has to be
        // reported while the opener is still running.
        QTest::newRow("viewer still showing it") << QByteArray("sleep 3") << true;
    }
    void openerReportsWhetherTheFileOpened()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, opened);
        installOpener(body);
        const QString file = m_bin.filePath(QStringLiteral("lib/1基础 教程.pdf"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(desktop::systemDesktop(500)->openFile(file), opened);
        QVERIFY(clock.elapsed() < 2500);
        // One argument, blanks and all.
        QTRY_COMPARE(openedArgument(), file);
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"

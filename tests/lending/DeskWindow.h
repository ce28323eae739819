/*
 * Sets up a whole lending desk for a widget test and takes it down again. The constructor makes
 * the work folder and puts the doubles, the clock and the first rows in place. The window appears
 * only in open(), so a test can add data or swap doubles between the two. A test checks ok first,
 * then the result of open(); w(), box(), enter() and elided() need the window that open() made.
 */
#pragma once

#include "AudioDoubles.h"
#include "LendingFixture.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "desktop/ElidedLabel.h"
#include "people/InitialAccounts.h"
#include "store/Clock.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "Controls.h"

namespace testing {

// The main window on a fresh database, with scripted dialogs, recorded speech and sound and a
// pinned clock (2024-05-10 10:00:00), logged in as the assistant "fuzhu" (level 3).
class DeskWindow {
public:
    DeskWindow()
    {
        dir = std::make_unique<TestWorkDir>();
        db = store::DBHelper(); // the work folder's database
        dialogs = ScriptedDialogs::install();
        speech = RecordingSpeech::install();
        sound = RecordingSound::install();
        now = QDateTime(QDate(2024, 5, 10), QTime(10, 0, 0));
        store::Clock::setSource([this] { return now; });
        ok = dir->ok() && createLendingItems(db) &&
             people::InitialAccounts::addUser(db, QStringLiteral("fuzhu"), QStringLiteral("辅助管理员"), 3,
                                              QStringLiteral("secret-3"));
    }
    ~DeskWindow()
    {
        // The window goes first, while the doubles it may still call are installed. The clock
        // source is cleared because it captures this.
        window.reset();
        desktop::Dialogs::install(nullptr);
        media::Speech::install(nullptr);
        media::Sound::install(nullptr);
        store::Clock::setSource({});
    }
    DeskWindow(const DeskWindow &) = delete;
    DeskWindow &operator=(const DeskWindow &) = delete;

    // Opens the window, logs in and chooses the tab; false when any step failed.
    bool open(int tab)
    {
        window = std::make_unique<app::MainWindow>();
        window->setTerminator([] {});
        window->show();
        // Focus checks and key clicks need an active window, so a platform that does not activate
        // it makes open() fail here.
        if (!QTest::qWaitForWindowActive(window.get()))
            return false;
        logIn(*window, QStringLiteral("fuzhu"), QStringLiteral("secret-3"));
        auto *tabs = child<QTabWidget>(*window, "tabs");
        if (!tabs->isTabEnabled(tab))
            return false;
        tabs->setCurrentIndex(tab);
        return true;
    }

    QWidget &w() { return *window; }
    QLineEdit *box(const char *name) { return child<QLineEdit>(*window, name); }
    void enter(const char *name, const QString &value)
    {
        box(name)->setText(value);
        QTest::keyClick(box(name), Qt::Key_Return);
    }
    QString elided(const char *name) { return child<desktop::ElidedLabel>(*window, name)->fullText(); }

    // Declared first and so destroyed last, after the window and db that use its folder.
    std::unique_ptr<TestWorkDir> dir;
    ScriptedDialogs *dialogs = nullptr;
    RecordingSpeech *speech = nullptr;
    RecordingSound *sound = nullptr;
    std::unique_ptr<app::MainWindow> window;
    QDateTime now;
    store::DBHelper db;
    bool ok = false;
};

} // namespace testing

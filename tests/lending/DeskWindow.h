#pragma once

#include "AudioDoubles.h"
#include "LendingFixture.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "people/InitialAccounts.h"
#include "platform/Clock.h"
#include "platform/ElidedLabel.h"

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
        dialogs = ScriptedDialogs::install();
        speech = RecordingSpeech::install();
        sound = RecordingSound::install();
        now = QDateTime(QDate(2024, 5, 10), QTime(10, 0, 0));
        platform::Clock::setSource([this] { return now; });
        ok = dir->ok() && createLendingItems(db) &&
             people::InitialAccounts::addUser(db, QStringLiteral("fuzhu"), QStringLiteral("辅助管理员"), 3,
                                              QStringLiteral("secret-3"));
    }
    ~DeskWindow()
    {
        window.reset();
        platform::Dialogs::install(nullptr);
        platform::Speech::install(nullptr);
        platform::Sound::install(nullptr);
        platform::Clock::setSource({});
    }
    DeskWindow(const DeskWindow &) = delete;
    DeskWindow &operator=(const DeskWindow &) = delete;

    // Opens the window, logs in and chooses the tab; false when any step failed.
    bool open(int tab)
    {
        window = std::make_unique<app::MainWindow>();
        window->setTerminator([] {});
        window->show();
        if (!QTest::qWaitForWindowActive(window.get()))
            return false;
        child<QLineEdit>(*window, "tbCUsername")->setText(QStringLiteral("fuzhu"));
        child<QLineEdit>(*window, "tbCPassword")->setText(QStringLiteral("secret-3"));
        child<QPushButton>(*window, "btCDenglu")->click();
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
    QString elided(const char *name) { return child<platform::ElidedLabel>(*window, name)->fullText(); }

    std::unique_ptr<TestWorkDir> dir;
    ScriptedDialogs *dialogs = nullptr;
    RecordingSpeech *speech = nullptr;
    RecordingSound *sound = nullptr;
    std::unique_ptr<app::MainWindow> window;
    QDateTime now;
    store::DBHelper db;
    bool ok = false;
};

inline void clickButtonCell(QTableView &view, int row)
{
    const QModelIndex index = view.model()->index(row, 0);
    view.scrollTo(index);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
}

// Texts of one column of a grid, top to bottom.
inline QStringList gridColumn(QTableView &view, const QString &header)
{
    QStringList texts;
    QAbstractItemModel *model = view.model();
    if (!model)
        return texts;
    int column = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == header)
            column = c;
    }
    for (int r = 0; column >= 0 && r < model->rowCount(); ++r)
        texts << model->index(r, column).data().toString();
    return texts;
}

} // namespace testing

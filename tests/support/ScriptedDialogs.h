#pragma once

#include "desktop/Desktop.h"
#include "desktop/Dialogs.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QUrl>

namespace testing {

// Records every box and answers questions and file dialogs from queues (No / cancel when empty).
class ScriptedDialogs final : public desktop::Dialogs {
public:
    struct Shown {
        QString kind; // "information", "warning", "critical", "question"
        QString title;
        QString text;
    };

    // A save dialog as it was asked for.
    struct SaveDialog {
        QString caption;
        QString proposed;
        QString filter;
    };

    // A real save dialog as it opened.
    struct OpenedSaveDialog {
        QString title;
        QString directory; // the folder it shows
        QString name;      // the text of its name field
        QString selected;  // the file it would save to as it opened
    };

    QList<Shown> shown;
    QList<SaveDialog> saveDialogs;
    QQueue<bool> answers;
    QQueue<QString> paths;
    // With realSaveDialogs, save dialogs are the program's own (Qt's non-native QFileDialog): each
    // is read as it opens (openedSaveDialogs), then the next queued path is typed into its name
    // field and accepted, or it is cancelled when the queue is empty.
    bool realSaveDialogs = false;
    QList<OpenedSaveDialog> openedSaveDialogs;

    void information(QWidget *, const QString &title, const QString &text) override;
    void warning(QWidget *, const QString &title, const QString &text) override;
    void critical(QWidget *, const QString &title, const QString &text) override;
    bool question(QWidget *, const QString &title, const QString &text) override;
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override;
    QStringList openFileNames(QWidget *, const QString &, const QString &, const QString &) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override;
    QString existingDirectory(QWidget *, const QString &, const QString &) override;

    // Installs a fresh instance as the dialog service and returns it (owned by the service).
    static ScriptedDialogs *install();
    Shown last() const { return shown.isEmpty() ? Shown{} : shown.last(); }
};

// Records what the program asked the desktop to open.
class RecordingDesktop final : public desktop::Desktop {
public:
    QList<QUrl> opened;
    bool succeed = true;
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return succeed;
    }
    static RecordingDesktop *install();
};

} // namespace testing

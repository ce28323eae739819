/*
 * Plays the person at the program's message boxes and file dialogs: what is shown goes into lists
 * a test can read, and replies come from two queues in the order of the calls. Questions take from
 * answers, while the file and folder dialogs share paths, so a test queues its replies before the
 * action that asks. Only the save dialog can also run for real, worked by a timer. Both install
 * functions hand the object to its service and return a plain pointer, which is good only while
 * the service keeps the object.
 */
#include "ScriptedDialogs.h"

#include "desktop/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

namespace testing {

void ScriptedDialogs::information(QWidget *, const QString &title, const QString &text)
{
    shown.append({QStringLiteral("information"), title, text});
}

void ScriptedDialogs::warning(QWidget *, const QString &title, const QString &text)
{
    shown.append({QStringLiteral("warning"), title, text});
}

void ScriptedDialogs::critical(QWidget *, const QString &title, const QString &text)
{
    shown.append({QStringLiteral("critical"), title, text});
}

bool ScriptedDialogs::question(QWidget *, const QString &title, const QString &text)
{
    shown.append({QStringLiteral("question"), title, text});
    return answers.isEmpty() ? false : answers.dequeue();
}

QString ScriptedDialogs::openFileName(QWidget *, const QString &, const QString &, const QString &)
{
    return paths.isEmpty() ? QString() : paths.dequeue();
}

QStringList ScriptedDialogs::openFileNames(QWidget *, const QString &, const QString &, const QString &)
{
    // One queued path becomes a list of one file. An empty queue gives an empty list, not a list
    // holding an empty name.
    return paths.isEmpty() ? QStringList() : QStringList{paths.dequeue()};
}

QString ScriptedDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter)
{
    saveDialogs.append({caption, dir, filter});
    // Taken before the choice of mode, so a scripted and a real dialog use up the queue alike.
    const QString path = paths.isEmpty() ? QString() : paths.dequeue();
    if (!realSaveDialogs)
        return path;
    // The call at the end blocks until the dialog closes, so the dialog is worked from a timer
    // that fires inside its event loop. The timer and the captured locals live until that call
    // returns.
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QFileDialog *dialog = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<QFileDialog *>(window); found && found->isVisible())
                dialog = found;
        }
        // Not open yet: the next tick, 10 ms later, looks again.
        if (!dialog)
            return;
        // Stopped before the dialog is touched, since accepting can run another event loop (a
        // question about overwriting) in which a further tick would work the dialog twice.
        probe.stop();
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        openedSaveDialogs.append({dialog->windowTitle(), dialog->directory().absolutePath(),
                                  name ? name->text() : QString(), dialog->selectedFiles().value(0)});
        // Without a path or a name field the dialog is still closed, or the blocked call would
        // never return.
        if (path.isEmpty() || !name) {
            dialog->reject();
            return;
        }
        name->setText(path);
        // The cast is needed because accept is protected in QFileDialog but public in QDialog; the
        // virtual call still reaches QFileDialog's own.
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog takes the typed name as a person would
    });
    probe.start();
    return desktop::QtDialogs(QFileDialog::DontUseNativeDialog).saveFileName(parent, caption, dir, filter);
}

QString ScriptedDialogs::existingDirectory(QWidget *, const QString &, const QString &)
{
    return paths.isEmpty() ? QString() : paths.dequeue();
}

ScriptedDialogs *ScriptedDialogs::install()
{
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // Fetched before the move, which leaves the unique_ptr empty.
    ScriptedDialogs *raw = dialogs.get();
    desktop::Dialogs::install(std::move(dialogs));
    return raw;
}

RecordingDesktop *RecordingDesktop::install()
{
    auto desktop = std::make_unique<RecordingDesktop>();
    RecordingDesktop *raw = desktop.get();
    desktop::Desktop::install(std::move(desktop));
    return raw;
}

} // namespace testing

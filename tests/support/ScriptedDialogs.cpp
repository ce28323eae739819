#include "ScriptedDialogs.h"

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
    return paths.isEmpty() ? QStringList() : QStringList{paths.dequeue()};
}

QString ScriptedDialogs::saveFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter)
{
    saveDialogs.append({caption, dir, filter});
    return paths.isEmpty() ? QString() : paths.dequeue();
}

QString ScriptedDialogs::existingDirectory(QWidget *, const QString &, const QString &)
{
    return paths.isEmpty() ? QString() : paths.dequeue();
}

ScriptedDialogs *ScriptedDialogs::install()
{
    auto dialogs = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs *raw = dialogs.get();
    platform::Dialogs::install(std::move(dialogs));
    return raw;
}

RecordingDesktop *RecordingDesktop::install()
{
    auto desktop = std::make_unique<RecordingDesktop>();
    RecordingDesktop *raw = desktop.get();
    platform::Desktop::install(std::move(desktop));
    return raw;
}

} // namespace testing

#pragma once

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

class QWidget;

namespace lending {

// Runs work that touches no widget (a large query, writing a workbook) on a worker thread while a
// progress dialog shows and the window keeps painting. Returns work's result.
template <typename Work> auto runWithProgress(QWidget *parent, const QString &label, Work work) -> decltype(work())
{
    QFuture<decltype(work())> future = QtConcurrent::run(std::move(work));
    if (!future.isFinished()) {
        QProgressDialog progress(label, QString(), 0, 0, parent);
        progress.setWindowTitle(QStringLiteral("请稍候"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setCancelButton(nullptr);
        progress.setMinimumDuration(300);
        QFutureWatcher<decltype(work())> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        // Keys and clicks wait until the work is done: the grid it reads stays as it is.
        if (!future.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return future.result();
}

} // namespace lending

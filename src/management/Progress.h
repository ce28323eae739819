#pragma once

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QString>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

class QWidget;

namespace management {

// Runs work that touches no widget (a database unit) on a worker thread while a progress dialog
// shows how many of total are done and the window keeps painting. work receives the function
// that reports the count done so far. Returns work's result.
template <typename Work>
auto runWithProgress(QWidget *parent, const QString &label, qint64 total, Work work)
    -> decltype(work(std::function<void(qint64)>()))
{
    using Result = decltype(work(std::function<void(qint64)>()));
    auto done = std::make_shared<std::atomic<qint64>>(0);
    QFuture<Result> future = QtConcurrent::run(
        [work = std::move(work), done] { return work([done](qint64 count) { done->store(count); }); });
    if (!future.isFinished()) {
        // The dialog counts in thousands, so that any total fits its int range.
        const auto scaled = [](qint64 n) { return int(n / 1000); };
        QProgressDialog progress(label, QString(), 0, std::max(1, scaled(total)), parent);
        progress.setWindowTitle(QStringLiteral("请稍候"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setCancelButton(nullptr);
        progress.setMinimumDuration(300);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        QTimer tick;
        tick.setInterval(100);
        QObject::connect(&tick, &QTimer::timeout, &progress,
                         [&progress, done, scaled] { progress.setValue(scaled(done->load())); });
        tick.start();
        QFutureWatcher<Result> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    return future.result();
}

} // namespace management

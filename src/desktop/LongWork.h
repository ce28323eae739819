#pragma once

#include <QFutureWatcher>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QWidget;

namespace desktop {

// Tells how far long work has come: done of total steps (total 0 while it is not known). Called on
// the working thread; the progress dialog picks the latest count up on its own.
using StepReport = std::function<void(qint64 done, qint64 total)>;

// What keys and clicks do while the work runs. The progress dialog is window-modal in either case.
enum class UserInput {
    Allowed, // other windows stay usable
    Held,    // keys and clicks wait until the work is done (the work reads widgets' data as it was)
};

namespace detail {

// The latest step count of a running piece of work.
struct StepCount {
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
};

// Shows a progress dialog (after a short delay) until the watched work has finished, turning the
// event loop meanwhile so that windows keep painting.
void waitShowingProgress(QWidget *parent, const QString &label, const QFutureWatcherBase &watcher,
                         const StepCount *steps, UserInput input);

template <typename Result> Result finish(QFuture<Result> &future)
{
    if constexpr (std::is_void_v<Result>)
        future.waitForFinished();
    else
        return future.result();
}

} // namespace detail

// Runs work that touches no widget (reading a workbook, a database batch, a large query, writing
// a file) on a worker thread while a progress dialog shows and the window keeps painting.
// Returns work's result.
template <typename Work>
auto runWithProgress(QWidget *parent, const QString &label, Work work, UserInput input = UserInput::Allowed)
    -> decltype(work())
{
    using Result = decltype(work());
    QFuture<Result> future = QtConcurrent::run(std::move(work));
    if (!future.isFinished()) {
        QFutureWatcher<Result> watcher;
        watcher.setFuture(future);
        detail::waitShowingProgress(parent, label, watcher, nullptr, input);
    }
    return detail::finish(future);
}

// The same for work that counts its steps: work receives the StepReport to call, and the dialog
// shows how much of the total is done.
template <typename Work>
auto runCountedWithProgress(QWidget *parent, const QString &label, Work work, UserInput input = UserInput::Allowed)
    -> decltype(work(StepReport()))
{
    using Result = decltype(work(StepReport()));
    auto steps = std::make_shared<detail::StepCount>();
    const StepReport report = [steps](qint64 done, qint64 total) {
        steps->total.store(total);
        steps->done.store(done);
    };
    QFuture<Result> future =
        QtConcurrent::run([work = std::move(work), report]() mutable -> Result { return work(report); });
    if (!future.isFinished()) {
        QFutureWatcher<Result> watcher;
        watcher.setFuture(future);
        detail::waitShowingProgress(parent, label, watcher, steps.get(), input);
    }
    return detail::finish(future);
}

} // namespace desktop

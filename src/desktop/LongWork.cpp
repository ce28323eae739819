/*
 * Holds the caller in a nested event loop, with a progress dialog up, until the watched future
 * finishes. The worker only stores two atomic counts; a 100 ms timer on the waiting thread reads
 * them and moves the bar.
 */
#include "desktop/LongWork.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>

namespace desktop::detail {

namespace {

// The dialog counts in thousandths of the total, so that any count fits its int range.
constexpr int kScale = 1000;

void showSteps(QProgressDialog &dialog, const StepCount &steps)
{
    const qint64 total = steps.total.load();
    if (total <= 0) {
        dialog.setRange(0, 0); // not known yet: a busy bar
        return;
    }
    // The two counts are loaded separately and may come from different reports, so done is held
    // within 0 to total; 3 of 8 shows as 375.
    const qint64 done = std::clamp<qint64>(steps.done.load(), 0, total);
    dialog.setRange(0, kScale);
    dialog.setValue(int(done * kScale / total));
}

} // namespace

void waitShowingProgress(QWidget *parent, const QString &label, const QFutureWatcherBase &watcher,
                         const StepCount *steps, UserInput input)
{
    QProgressDialog dialog(label, QString(), 0, 0, parent);
    dialog.setWindowTitle(QStringLiteral("请稍候"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setCancelButton(nullptr);
    dialog.setMinimumDuration(300);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    QTimer tick;
    if (steps) {
        tick.setInterval(100);
        QObject::connect(&tick, &QTimer::timeout, &dialog, [&dialog, steps] { showSteps(dialog, *steps); });
        tick.start();
    }
    QEventLoop loop;
    // The signal arrives through this thread's events, so work ending between the check and exec()
    // still quits the loop.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    if (!watcher.isFinished())
        loop.exec(input == UserInput::Held ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
}

} // namespace desktop::detail

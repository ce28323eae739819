#pragma once

#include "documents/PdfPageWork.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

class QWidget;

namespace documents {

// Runs PDF work that touches no widget on a worker thread while a progress dialog counts its
// steps and the window keeps painting. work is called with a Progress; returns work's result.
template <typename Work> auto runPdfWork(QWidget *parent, const QString &label, Work work)
{
    QProgressDialog dialog(label, QString(), 0, 0, parent);
    dialog.setWindowTitle(QStringLiteral("请稍候"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setCancelButton(nullptr);
    dialog.setMinimumDuration(300);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    QProgressDialog *shown = &dialog;
    const Progress progress = [shown](int done, int total) {
        // Posted to the dialog's thread (the dialog outlives the work); a step still queued when the
        // dialog is gone is dropped with it.
        QMetaObject::invokeMethod(
            shown,
            [shown, done, total] {
                shown->setMaximum(total);
                shown->setValue(done);
            },
            Qt::QueuedConnection);
    };
    auto future = QtConcurrent::run([work = std::move(work), progress]() mutable { return work(progress); });
    if (!future.isFinished()) {
        QFutureWatcher<decltype(future.result())> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    return future.result();
}

} // namespace documents

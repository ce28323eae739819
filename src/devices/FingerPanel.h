#pragma once

#include "devices/FingerCache.h"
#include "store/DBHelper.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <memory>

class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;

namespace hardware {
class FingerEngine;
}

namespace devices {

class LRUFinger;

// The person a finger was matched to.
struct MatchedUser {
    QString id;
    QString 编号;
    QString 用户名;
    QString 姓名;
    QString 部门;
    QString 权限;
    QString 有效;
    // The value of the users quick-search column (用户速查字段); 编号 when the setting names
    // no column of users.
    QString quick;
};

// Reads the user of that id for a match; nothing when there is no such user.
store::Checked<std::optional<MatchedUser>> matchedUser(const store::DBHelper &db, const QString &id);

// The fingerprint controls of the main window: connecting and disconnecting the reader, the
// 50 ms poll while it is open, the last finger image and the progress lines, and identification
// against the template cache. A captured finger is compared with the templates on a worker
// thread while the poll rests (nothing else calls the engine meanwhile, and a finger pressed
// then is not taken); the result is applied on the GUI thread when it arrives. What a match does
// on the current tab is the window's business (identified()); until then the poll rests.
class FingerPanel : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QPushButton *load = nullptr;  // btLoadZWYi
        QPushButton *close = nullptr; // btCloseZWYi
        QLabel *state = nullptr;      // tbzwState
        QLabel *count = nullptr;      // lbLoadZwNum
        QLabel *image = nullptr;      // imgZhiwen
        QTextEdit *status = nullptr;  // textEditStatus
    };

    FingerPanel(const Controls &controls, QObject *parent = nullptr);
    ~FingerPanel() override;

    // Start-up (first step of the settings load): opens the reader and, when templates are
    // enrolled, starts identifying.
    void connectAtStart();
    // " 连接加载指纹仪 ".
    void btLoadZWYi_Click();
    // " 断开指纹仪 ".
    void btCloseZWYi_Click();
    // A watched input field got the focus: a new capture while the reader is open and polled.
    void watchedFieldFocused();

    bool readerOpen() const;
    bool polling() const;
    // Whether a captured finger is being compared with the templates.
    bool identifying() const { return m_cancel != nullptr; }

signals:
    // A finger matched this user; the poll rests until a watched field gets the focus again.
    void identified(const devices::MatchedUser &user);
    // A finger matched a template whose user no longer exists.
    void userMissing();

private:
    void connectReader(bool atStart);
    void poll();
    void identifyCapture();
    void matchArrived();
    // Stops a running comparison, waits for its worker and drops its result.
    void cancelIdentification();
    void showRawImage();
    void restartCapture();
    void startTimer();
    void dropTimer();
    void append(const QString &line);
    void setState(const QString &text, bool error);
    void released();
    hardware::FingerEngine *engine() const;

    Controls m_ui;
    store::DBHelper m_db;
    QTimer *m_timer = nullptr;
    // While the match is handed over: what the receivers do to the focus (a login resets the
    // name box) starts no new capture and keeps the result line.
    bool m_handingOver = false;
    TemplateBuffer m_match{};
    std::array<unsigned char, 73728> m_raw{};
    // The comparison in flight (its cancel flag, null when none runs) and its worker thread.
    std::shared_ptr<std::atomic_bool> m_cancel;
    QFutureWatcher<CacheMatch> m_identification;
    QThreadPool m_worker;
};

} // namespace devices

#pragma once

#include "devices/Enrolment.h"
#include "devices/FingerCache.h"
#include "store/DBHelper.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

namespace Ui {
class WinZhiwenSet;
}
namespace hardware {
class Camera;
class FingerEngine;
} // namespace hardware

namespace devices {

class UserListModel;

// "Tessera_图片指纹采集": lists users and readers, and for the one selected verifies, enrols,
// re-enrols, identifies and deletes fingerprints through the reader, takes its photo with the
// camera and deletes it. The reader and the camera are released when the window closes.
class WinZhiwenSet : public QDialog {
    Q_OBJECT
public:
    explicit WinZhiwenSet(QWidget *parent = nullptr);
    ~WinZhiwenSet() override;

    // " 查询 ".
    void btShowReaders_Click();
    // The row button "选择" of dataGridUser.
    void selBtUser_click(int row);
    // Selects the user of that id (empty: clears the selection).
    void selectUser(const QString &id);

    void btLoadZWYi_Click();
    void btCloseZWYi_Click();
    void btYanzheng_Click();
    void btDengji_Click();
    void btReDengji_Click();
    void btShibie_Click();
    void btDelZhiwen_Click();
    void btDelImg_Click();
    void btGerenxinxi_Click();

    void btCamOpen_Click();
    void btCamClose_Click();
    void btPaizhao_Click();

    // How long an enrolment capture waits for its result and pauses after a kept one
    // (10 s and 0.5 s; tests shorten them).
    static void setEnrolmentLimits(Enrolment::Limits limits);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Action { None, Verify, Enrol, Identify };
    struct Selected {
        QString id, 姓名, 编号, 图片, 指纹;
    };

    bool readerReady();
    hardware::FingerEngine *engine() const;
    void startAction(Action action, const QString &prompt, const QString &state);
    void poll();
    void enrolStep();
    void captured();
    void save(const QByteArray &reference);
    void released();
    void append(const QString &line);
    void appendLines(const QStringList &lines);
    void setReaderState(const QString &text, bool error);
    void fillDepartments();
    void relist();
    void showRows(const store::Rows &rows);
    void clearSelection();
    void showPhoto(const QString &path);
    void frame();
    void ratioChanged(double value);
    void releaseCamera();
    void log(const QString &name, const QString &record);
    void refuse(const QString &title, const QString &text);

    std::unique_ptr<Ui::WinZhiwenSet> ui;
    store::DBHelper m_db;
    UserListModel *m_users = nullptr;
    std::optional<Selected> m_selected;
    // The last listing that succeeded, run again after changes.
    std::optional<std::pair<QString, store::Params>> m_lastListing;

    // Fingerprint: the action running, its poll and buffers.
    Action m_action = Action::None;
    QTimer m_poll;
    // Since the action started: the first press of an enrolment is waited for as long as any other.
    QElapsedTimer m_actionClock;
    std::unique_ptr<Enrolment> m_enrolment;
    TemplateBuffer m_match{};
    std::array<unsigned char, 73728> m_raw{};

    // Camera.
    std::unique_ptr<hardware::Camera> m_camera;
    QTimer m_frameTimer;
    bool m_playing = true;
    int m_ratioTenths = 564;
    QImage m_lastCropped;
};

} // namespace devices

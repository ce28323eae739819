#pragma once

#include "web/WebService.h"

#include <QObject>

class QLabel;
class QTimer;
class QPushButton;
class QWidget;

namespace app {

// The web service controls of the main window's top line: " 启动Web服务 ", "服务状态", the state
// label and " Web检索 ", plus the local web page. Owns the service, which is created with the
// window, started at most once while it runs, and ends with the window.
class WebControls : public QObject {
    Q_OBJECT
public:
    WebControls(QWidget *window, QPushButton *start, QPushButton *status, QLabel *state, QPushButton *openWeb);

    // End of the first load: starts the service without asking when 使用Web and 自动启动Web are both "1".
    void autoStart();
    bool running() const { return m_service.running(); }

public slots:
    void btstartservice_Click();
    void btstopservice_Click();
    void btLocalWeb2_Click();
    // " 本地Web检索 ": the local address in the default browser.
    void btLocalWeb_Click();

private:
    void showState(bool running);
    bool startService();

    // While this desk serves the web on a database several desks share: the votes other desks
    // start reach its web pages, and it counts the running votes down for all of them.
    void followVotes();

    QWidget *m_window;
    QLabel *m_state;
    web::WebService m_service;
    QTimer *m_votes;
    int m_voteSeconds = 0;
};

} // namespace app

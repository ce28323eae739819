/*
 * Runs the captures of an enrolment as a state machine driven by repeated step() calls. A result
 * from the engine leads to capture(), which keeps or rejects the template; nextCapture() then
 * spends the attempt, and finish() scores the kept templates against each other and picks the
 * reference. One clock serves both the wait limit and the pause, so it is restarted at each change
 * of state. Messages gather in m_lines until takeLines() empties it.
 */
#include "devices/Enrolment.h"

#include "devices/FingerCache.h"
#include "hardware/FingerEngine.h"
#include "search/ResultModel.h"

#include <array>

namespace devices {

namespace {
constexpr int kStable = 80;
}

Enrolment::Enrolment(hardware::FingerEngine &engine, Limits limits) : m_engine(engine), m_limits(limits)
{
    m_clock.start();
}

// Loops on as long as a state can be left at once, and returns true only when the clock has to run
// further.
bool Enrolment::step()
{
    while (m_state != State::Finished) {
        if (m_state == State::Pausing) {
            if (m_clock.elapsed() < m_limits.pauseMs)
                return true;
            nextCapture();
            continue;
        }
        const int code = m_engine.GetRetMsg();
        if (code == 0) {
            if (m_clock.elapsed() < m_limits.waitMs)
                return true;
            // No result in time: this capture is spent.
            m_lines << QStringLiteral("操作超时，请重试");
            nextCapture();
            continue;
        }
        if (code != 1) {
            m_lines << QStringLiteral("采集错误，代码: %1").arg(code);
            nextCapture();
            continue;
        }
        capture();
    }
    return false;
}

void Enrolment::capture()
{
    std::array<unsigned char, hardware::kRefTemplateSize> buffer{};
    int size = 0;
    const int read = m_engine.GetTemplateByEnl(buffer.data(), &size);
    if (read != 1) {
        m_lines << QStringLiteral("采集错误，代码: %1").arg(read);
        nextCapture();
        return;
    }
    // Checked before the copy, which would otherwise read past the buffer on a size above its
    // length.
    if (size <= 0 || size > hardware::kRefTemplateSize) {
        m_lines << QStringLiteral("采集错误，模板长度: %1").arg(size);
        nextCapture();
        return;
    }
    const QByteArray features(reinterpret_cast<const char *>(buffer.data()), size);
    if (!m_kept.isEmpty()) {
        TemplateBuffer previous = templateBuffer(m_kept.last());
        const int score = m_engine.MatchTemplateOne(previous.data(), buffer.data(), int(m_kept.last().size()));
        m_lines << QStringLiteral("与上次采集相似度: %1").arg(score);
        if (score < kStable) {
            m_lines << QStringLiteral("质量不稳定，请重新采集");
            nextCapture();
            return;
        }
        m_scores << score;
    }
    m_kept << features;
    if (m_kept.size() < kCaptures)
        m_lines << QStringLiteral("开始第%1次采集。").arg(m_kept.size() + 1);
    // The attempt is not counted yet: step() calls nextCapture() when the pause is over, after the
    // last capture too.
    m_state = State::Pausing;
    m_clock.restart();
}

void Enrolment::nextCapture()
{
    // Failed captures spend an attempt as well, so a single failure already rules out success,
    // though the remaining captures still run.
    if (++m_attempt >= kCaptures) {
        finish();
        return;
    }
    m_state = State::Waiting;
    m_clock.restart();
}

void Enrolment::finish()
{
    m_state = State::Finished;
    if (m_kept.size() < kCaptures) {
        m_lines << QStringLiteral("未能完成三次采集");
        return;
    }
    TemplateBuffer first = templateBuffer(m_kept.first());
    TemplateBuffer third = templateBuffer(m_kept.last());
    // Two scores exist by now, first with second and second with third; this adds first with
    // third, which makes the three the average divides by. It has no minimum of its own: 95, 95
    // and 50 average 80 and pass.
    m_scores << m_engine.MatchTemplateOne(first.data(), third.data(), hardware::kRefTemplateSize);
    double sum = 0;
    for (int score : m_scores)
        sum += score;
    const double average = sum / 3;
    const QString averageText = search::floatText(average);
    if (average < kStable) {
        m_lines << QStringLiteral("最终质量检测失败，平均分: ") + averageText;
        return;
    }
    // The index of the best score is used as the index of the template: 85, 92, 88 selects the
    // second. On a tie the earlier one stays.
    int best = 0;
    for (int i = 1; i < m_scores.size(); ++i)
        if (m_scores.at(i) > m_scores.at(best))
            best = i;
    m_reference = m_kept.at(best);
    m_lines << QStringLiteral("3次质量平均分: ") + averageText;
}

QStringList Enrolment::takeLines()
{
    QStringList lines;
    lines.swap(m_lines);
    return lines;
}

} // namespace devices

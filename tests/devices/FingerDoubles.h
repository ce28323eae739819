#pragma once

#include "devices/LRUFinger.h"
#include "hardware/FingerEngine.h"
#include "hardware/FingerTemplate.h"
#include "hardware/SoftFingerEngine.h"
#include "store/DBHelper.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <memory>

namespace testing {

// A reader whose answers are scripted: the message queue, the results of GetRetMsg (0 once they
// run out), the enrolment templates and the scores of MatchTemplateOne, in the order of the calls.
class ScriptedEngine final : public hardware::FingerEngine {
public:
    bool opens = true;
    bool links = true;
    QList<int> messages;
    QList<int> rets;
    QList<QByteArray> enrolled;
    QList<int> scores;
    QByteArray captured;
    QStringList calls;
    QList<int> matchLengths;

    int OpenDevice(int, int, int) override { return note("OpenDevice", opens ? 1 : 0); }
    int LinkDevice(int) override { return note("LinkDevice", links ? 1 : 0); }
    int CaptureTemplate() override { return note("CaptureTemplate", 1); }
    int EnrollTemplate() override { return note("EnrollTemplate", 1); }
    int GetWorkMsg() override { return messages.isEmpty() ? hardware::fpm::None : messages.takeFirst(); }
    int GetRetMsg() override { return rets.isEmpty() ? 0 : rets.takeFirst(); }
    int GetTemplateByCap(unsigned char *buffer, int *size) override
    {
        const int n = std::min<int>(*size, int(captured.size()));
        std::memcpy(buffer, captured.constData(), std::size_t(n));
        *size = n;
        return note("GetTemplateByCap", n > 0 ? 1 : 0);
    }
    int GetTemplateByEnl(unsigned char *buffer, int *size) override
    {
        if (enrolled.isEmpty()) {
            *size = 0;
            return 0;
        }
        const QByteArray next = enrolled.takeFirst();
        // The caller's buffer holds 512 bytes; a longer template is reported with its length.
        std::memcpy(buffer, next.constData(), std::min<std::size_t>(512, std::size_t(next.size())));
        *size = int(next.size());
        return 1;
    }
    int MatchTemplateOne(unsigned char *, unsigned char *, int length) override
    {
        matchLengths << length;
        return scores.isEmpty() ? 0 : scores.takeFirst();
    }
    int GetRawImage(unsigned char *, int *) override { return 0; }
    int CloseDevice() override { return note("CloseDevice", 1); }

private:
    int note(const char *call, int result)
    {
        calls << QString::fromLatin1(call);
        return result;
    }
};

// The software reader for a test: every reader the program opens presses on the same pad.
struct SoftReader {
    std::shared_ptr<hardware::FingerPad> pad = std::make_shared<hardware::FingerPad>();

    SoftReader()
    {
        devices::LRUFinger::setSettleTime(0);
        devices::installEngineLoader([pad = pad](QString *) -> std::unique_ptr<hardware::FingerEngine> {
            return std::make_unique<hardware::SoftFingerEngine>(pad);
        });
    }
    ~SoftReader() { devices::installEngineLoader({}); }
    SoftReader(const SoftReader &) = delete;
    SoftReader &operator=(const SoftReader &) = delete;

    void press(int finger, int number) { pad->press(picture(finger, number)); }

    // A generated press, made once per run.
    static const QImage &picture(int finger, int number)
    {
        static QHash<quint64, QImage> made;
        const quint64 key = (quint64(finger) << 32) | quint32(number);
        if (!made.contains(key))
            made.insert(key, hardware::generatedFinger(quint32(finger), quint32(number)));
        return made[key];
    }

    // The template the software reader makes of a press (what an enrolment stores).
    static QByteArray templateOf(int finger, int number)
    {
        const QImage &image = picture(finger, number);
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < image.height(); ++y)
            pixels.insert(pixels.end(), image.constScanLine(y), image.constScanLine(y) + image.width());
        const std::vector<std::uint8_t> bytes = hardware::finger::encode(hardware::finger::extract(pixels.data()));
        return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    }

    // A template of press 1 of finger for the user uid (who need not exist).
    static bool enrol(const store::DBHelper &db, qint64 uid, int finger)
    {
        db.update2(QStringLiteral("update users set 指纹 = '有' where id = ?"), {uid});
        return db.insert(QStringLiteral("insert into zhiwens (uid,fingerprint_template) values (?,?)"),
                         {uid, templateOf(finger, 1)}) == 1;
    }
};

} // namespace testing

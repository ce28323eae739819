#pragma once

#include <QString>

namespace devices {

// What the reader panel and the photo and fingerprint window say about the reader.
inline const QString kReaderNotConnected = QStringLiteral("指纹仪未连接");
inline const QString kReaderOpened = QStringLiteral("指纹仪已打开");
inline const QString kPressToIdentify = QStringLiteral("请按手指进行识别");

// The line the status shows for a work message that only asks something of the person at the
// reader (place, lift, try again); empty for every other message.
QString workPrompt(int workMessage);

} // namespace devices

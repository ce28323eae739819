#pragma once

#include "records/DbLabel.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace devices {
class LRUFinger;
}

namespace records {

// Field model and working lists shared by the windows of the GUI thread. The values that web
// request threads read are published through SharedState instead.
struct GlobalSetting {
    QString script_dir;
    QStringList lstUserLbAll;

    // Item field model.
    QStringList lstItemLbAll;
    QMap<QString, DbLabel> dicJiansuoLb;
    QString ITEMBIAOSHI;
    QString ITEMMIJI;
    QString ITEMSHENHE;
    QString ITEMYOUXIAO;
    QStringList lstITEMLIANJIE;
    QList<int> lstITEMLIANJIEatNum;
    QStringList lstWebJilv;
    QStringList lstWebJiansuo;
    QString strItemFrom;

    // Positions among the result columns of the last search (−1: the role has no field).
    int itemIdAtNum = -1;
    int itembiaoshiAtNum = -1;
    int itemmijiAtNum = -1;
    int itemyouxiaoAtNum = -1;
    int itemshengheAtNum = -1;

    // Classification of the last search.
    QStringList lstItemFm;
    QStringList lstItemBm;
    QMap<QString, QStringList> dicItemMiji;
    QStringList lstItemYouxiao;
    QStringList lstItemWuxiao;
    QStringList lstItemSHYi;
    QStringList lstItemSHWei;
    QStringList lstItemSHDai;

    // Volume field model.
    QString ANJUANBIAOSHI;
    QString ANJUANMIJI;
    QString ANJUANSHENHE;
    QString ANJUANYOUXIAO;
    QStringList lstAnJuanLianjie;

    // The fingerprint reader in use (one at a time for the whole program; owned by devices).
    devices::LRUFinger *finger = nullptr;
    // Fingerprint template cache: person id → enrolled template, and the ids in table order.
    QMap<QString, QByteArray> zhiwens;
    QStringList lstzwids;

    // Fingerprint engine constants.
    static constexpr int FPM_DEVICE = 1;
    static constexpr int FPM_PLACE = 2;
    static constexpr int FPM_LIFT = 3;
    static constexpr int FPM_CAPTURE = 4;
    static constexpr int FPM_GENCHAR = 5;
    static constexpr int FPM_ENRFPT = 6;
    static constexpr int FPM_NEWIMAGE = 7;
    static constexpr int FPM_TIMEOUT = 8;
    static constexpr int FPM_IMGVAL = 9;
    static constexpr int REFTPSIZE = 512;
    static constexpr int MATTPSIZE = 256;
    static constexpr int IMGWIDTH = 256;
    static constexpr int IMGHEIGHT = 288;
    static constexpr int IMGSIZE = 73728;

    // The one instance of the process (GUI thread only).
    static GlobalSetting &instance();
};

} // namespace records

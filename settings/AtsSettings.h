#pragma once

#include "settings/BoundedText.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One configuration of the office exchange, as held between loading and saving.
// List order is the order of the settings text and of the lists on screen.

struct TAbonentRec
{
    qint32 TimeOut = 10000;
    BoundedText<100> Number;
    BoundedText<254> AK;
    BoundedText<100> AAPostBox;
    BoundedText<100> AON;
    BoundedText<254> Desc;
    BoundedText<100> Group;
    qint32 NumInGroup = -1;
    BoundedText<1024> InterceptList;
    quint8 IncomingNotification = 0;
    quint8 PlantPlace = 0;

    // The subscriber the "Добавить" button creates.
    static TAbonentRec newOnPage();
};

struct TServiceRec
{
    qint32 ServiceScn = -1;
    BoundedText<100> Service;
    BoundedText<254> Desc;
};

struct TIncomingMaskRec
{
    QByteArray Mask;
    QByteArray Desc;
    QByteArray Numbers; // comma text of subscriber numbers
};

struct TAONChannelRec
{
    QByteArray Nodes; // a channel list such as "1-127,130-139"
    qint32 Type = 0;  // 0..3; a value read from outside that range is kept as read
};

// The four caller-ID transfer types and their texts; nullptr outside 0..3.
const char *aonTypeName(qint32 type); // UTF-8

struct TScenarioParams
{
    QByteArray DBIndex;
    QByteArray IntRedirectAAnswer;
    QByteArray IntRedirectBlockFilter;
    QByteArray LocalZonePrefix;
};

struct TSynthDescriptor
{
    QByteArray Desc;
    QByteArray INIValue; // the descriptor key, unique within the run
    QByteArray Value;
};

struct TAtsSettings
{
    qint32 FileVersion = 3;
    std::vector<std::unique_ptr<TAbonentRec>> Abonents;
    std::vector<std::unique_ptr<TServiceRec>> Services;
    std::vector<std::unique_ptr<TIncomingMaskRec>> IncomingMasks;
    QList<QByteArray> Masks;
    std::vector<std::unique_ptr<TAONChannelRec>> AONs;
    TScenarioParams Scenario;
    // The descriptors are fixed at start-up; a configuration only brings values.
    std::vector<TSynthDescriptor> Synth;

    // Empties every list, the scenario parameters and every descriptor value.
    void Clear();
    TSynthDescriptor *findDescriptor(const QByteArray &key);
};

// The first subscriber in list order whose number equals the text exactly.
TAbonentRec *FindAbonentByNumber(const TAtsSettings &settings, const QByteArray &number);

// The channels column: "Служба" for a channel text that reads as a negative integer.
QString ChannelsDisplayText(const QByteArray &ak);

// Channels first..last, both included.
struct ChannelRange
{
    qint32 first = 0;
    qint32 last = 0;
};

// A channel list in the form the caller-ID page's note gives ("1-127,130-139",
// "1,2,110,113,130-139"): channel numbers (0 and up) and ranges "first-last"
// (first not above last) joined by commas, blanks around them ignored, as the
// page drops them. Nothing when the text is no such list (empty, an empty item,
// a sign, a letter, a number beyond 32 bits...).
std::optional<std::vector<ChannelRange>> readChannelList(QByteArrayView text);

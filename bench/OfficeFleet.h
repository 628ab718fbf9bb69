#pragma once

#include "settings/AtsSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Many offices made from one template, as a company's offices grow from a
// standard configuration: each keeps the template's first subscriber (the
// company's common entry) and its services, and has subscribers of its own
// numbered in a block of its own, with the intercept lists, mailboxes and
// incoming masks naming them instead of the template's. The same template,
// seed and count always give the same texts.

// What tells one office from another, chosen for the whole fleet up front.
struct OfficePlan
{
    // The own subscribers' numbers are block * 100 + offset + 1, + 2, ...
    int block = 10;
    int offset = 0;
    // One subscriber is the warehouse, the only description holding its word.
    bool warehouse = false;
    // A subscriber of its own after the others, on a channel of its own.
    bool extraSubscriber = false;
    // A service of its own after the template's, numbered 800..899.
    bool extraService = false;
    // Seeds the office's descriptions and time-outs.
    quint64 seed = 0;
};

class OfficeFleet
{
public:
    // The number that only a few offices hold (4242), and the word that only
    // the warehouse offices' descriptions hold (code page 1251).
    static QByteArray rareNumber();
    static QByteArray warehouseWord();

    // None when the template cannot be read as a configuration or has no
    // subscriber, or more than the block holds; `error` says why.
    static std::optional<OfficeFleet> make(const QByteArray &templateText,
                                           const std::vector<TSynthDescriptor> &descriptors, int offices, quint64 seed,
                                           QString *error);

    int size() const { return int(m_plans.size()); }
    // "OFFICE-0001" for the first; wider past 9,999 offices.
    static QByteArray officeId(int index);
    const OfficePlan &plan(int index) const { return m_plans[size_t(index)]; }
    // Whether the office's own block holds the rare number.
    bool holdsRareNumber(int index) const;
    // The office's settings text, laid out as the editor saves it.
    QByteArray officeText(int index) const;

private:
    OfficeFleet() = default;

    QByteArray m_template;
    QByteArray m_password;
    std::vector<TSynthDescriptor> m_descriptors;
    int m_subscribers = 0;
    int m_highestChannel = 0;
    std::vector<QByteArray> m_services;
    std::vector<OfficePlan> m_plans;
};

// Why the editor would not open `text` as it stands, or empty when it would:
// the read fails, is of an older structure, cuts a text or finds two
// subscribers sharing a number; an incoming mask, intercept list or mailbox
// names a number no subscriber has; or the configuration check finds more
// than `allowedFindings` things to look at.
QString officeTextFault(const QByteArray &text, const std::vector<TSynthDescriptor> &descriptors, int allowedFindings);
// How many findings the configuration check has for `text`; -1 when it cannot be read.
int configurationFindings(const QByteArray &text, const std::vector<TSynthDescriptor> &descriptors);

/*
 * Presents five record lists of the document's settings to the views as item models and keeps
 * those models in step with undo and redo. The models are given lambdas that read the settings
 * afresh on each call, so a changed list shows only once its model is told. The lambdas hold a
 * reference to the settings object, which must therefore outlive the models. Around a restore,
 * aboutToRestore runs before the lists change and restored after, both with the same ModelRestore.
 */
#include "DocumentModels.h"

#include "TextListModel.h"
#include "document/EditHistory.h"
#include "document/SettingsDocument.h"
#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"

#include <algorithm>

namespace {

QString d(const QByteArray &bytes)
{
    return cp1251::decode(bytes);
}

// One column of a record list: its caption and its text for a record.
template<typename Rec>
struct Column
{
    const char *caption; // UTF-8
    QString (*text)(const Rec &);
};

// A model over one record list of the settings: row i is record i.
template<typename Rec>
TextListModel *recordsModel(TAtsSettings &m, std::vector<std::unique_ptr<Rec>> TAtsSettings::*list,
                            std::vector<Column<Rec>> columns, QObject *parent)
{
    // The captions are copied out first because the column table is moved into the text lambda
    // below.
    QStringList captions;
    for (const Column<Rec> &c : columns)
        captions.append(QString::fromUtf8(c.caption));
    return new TextListModel(
        captions, [&m, list] { return int((m.*list).size()); },
        [&m, list, columns = std::move(columns)](int row, int column) {
            // A column past the table gives an empty text, but the row is not checked: it must be
            // below the count the other lambda returns.
            return size_t(column) < columns.size() ? columns[size_t(column)].text(*(m.*list)[size_t(row)]) : QString();
        },
        parent);
}

QString yes(bool set)
{
    return set ? QStringLiteral("Да") : QString();
}

} // namespace

DocumentModels::DocumentModels(SettingsDocument &document, QObject *parent) : QObject(parent)
{
    TAtsSettings &m = document.model();
    using A = TAbonentRec;
    // The order of the entries is the column order. The number stands first, which is the column
    // ListFilter compares with the typed text when Enter is pressed.
    m_abonents =
        recordsModel<A>(m, &TAtsSettings::Abonents,
                        {{"Номер", [](const A &r) { return d(r.Number); }},
                         {"Каналы", [](const A &r) { return ChannelsDisplayText(r.AK); }},
                         {"Описание", [](const A &r) { return d(r.Desc); }},
                         {"ПЯ автоответчика", [](const A &r) { return d(r.AAPostBox); }},
                         {"Таймаут на ответ", [](const A &r) { return QString::number(r.TimeOut); }},
                         {"Оповещение о входящем вызове", [](const A &r) { return yes(r.IncomingNotification); }},
                         {"Перехватывает номера", [](const A &r) { return d(r.InterceptList); }},
                         {"АОН", [](const A &r) { return d(r.AON); }},
                         {"Находится на выносе", [](const A &r) { return yes(r.PlantPlace); }}},
                        this);
    using S = TServiceRec;
    m_services = recordsModel<S>(m, &TAtsSettings::Services,
                                 {{"Номер", [](const S &r) { return d(r.Service); }},
                                  {"Индекс сценария", [](const S &r) { return QString::number(r.ServiceScn); }},
                                  {"Описание", [](const S &r) { return d(r.Desc); }}},
                                 this);
    using I = TIncomingMaskRec;
    m_incoming = recordsModel<I>(m, &TAtsSettings::IncomingMasks,
                                 {{"Маска", [](const I &r) { return d(r.Mask); }},
                                  {"Описание", [](const I &r) { return d(r.Desc); }},
                                  {"Номера", [](const I &r) { return d(r.Numbers); }}},
                                 this);
    // These elements are byte strings held directly in the list, not records behind pointers, so
    // recordsModel does not fit; there is no caption either.
    m_masks = new TextListModel(
        {}, [&m] { return int(m.Masks.size()); }, [&m](int row, int) { return d(m.Masks[row]); }, this);
    m_aons = new TextListModel(
        {}, [&m] { return int(m.AONs.size()); }, [&m](int row, int) { return d(m.AONs[size_t(row)]->Nodes); }, this);
    // The group's text comes from Nodes, while its type travels beside it under kTypeRole; other
    // roles get an invalid QVariant.
    m_aons->setExtra([&m](int row, int role) -> QVariant {
        if (role == kTypeRole)
            return m.AONs[size_t(row)]->Type;
        return {};
    });

    // The check may drop numbers from any mask; each view shows what the model holds now.
    connect(&document, &SettingsDocument::numbersChecked, m_incoming, [this] { m_incoming->allRowsChanged(); });
}

namespace {

template<typename F>
void forEachList(DocumentModels &models, const ModelRestore &restore, F f)
{
    // Both restore phases go through this pairing, so a reset begun for a list is ended on the
    // same model.
    f(models.abonents(), restore.abonents);
    f(models.services(), restore.services);
    f(models.incoming(), restore.incoming);
    f(models.masks(), restore.masks);
    f(models.aons(), restore.aons);
}

} // namespace

void DocumentModels::aboutToRestore(const ModelRestore &restore)
{
    // A splice changes the row count, so the reset has to begin while the old rows are still
    // there. Rows changed in place need no preparation.
    forEachList(*this, restore, [](TextListModel *model, const ListRestore &list) {
        if (list.kind == ListRestore::Kind::Splice)
            model->beginReset();
    });
}

void DocumentModels::restored(const ModelRestore &restore)
{
    forEachList(*this, restore, [](TextListModel *model, const ListRestore &list) {
        if (list.kind == ListRestore::Kind::Splice) {
            model->endReset();
        } else if (list.kind == ListRestore::Kind::Rows) {
            // One range covers all the changed rows: for rows 5, 2 and 3 it is 2 to 5, and row 4
            // is merely read again. The list must name at least one row, since both iterators are
            // dereferenced.
            const auto [low, high] = std::minmax_element(list.rows.begin(), list.rows.end());
            model->rowsChanged(*low, *high);
        }
    });
}

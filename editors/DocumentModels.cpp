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

QStringList captions(std::initializer_list<const char *> utf8)
{
    QStringList out;
    for (const char *c : utf8)
        out.append(QString::fromUtf8(c));
    return out;
}

} // namespace

DocumentModels::DocumentModels(SettingsDocument &document, QObject *parent) : QObject(parent)
{
    TAtsSettings &m = document.model();
    m_abonents = new TextListModel(
        captions({"Номер", "Каналы", "Описание", "ПЯ автоответчика", "Таймаут на ответ",
                  "Оповещение о входящем вызове", "Перехватывает номера", "АОН", "Находится на выносе"}),
        [&m] { return int(m.Abonents.size()); },
        [&m](int row, int column) -> QString {
            const TAbonentRec &r = *m.Abonents[size_t(row)];
            switch (column) {
            case 0: return d(r.Number);
            case 1: return ChannelsDisplayText(r.AK);
            case 2: return d(r.Desc);
            case 3: return d(r.AAPostBox);
            case 4: return QString::number(r.TimeOut);
            case 5: return r.IncomingNotification ? QStringLiteral("Да") : QString();
            case 6: return d(r.InterceptList);
            case 7: return d(r.AON);
            case 8: return r.PlantPlace ? QStringLiteral("Да") : QString();
            }
            return {};
        },
        this);
    m_services = new TextListModel(
        captions({"Номер", "Индекс сценария", "Описание"}), [&m] { return int(m.Services.size()); },
        [&m](int row, int column) -> QString {
            const TServiceRec &r = *m.Services[size_t(row)];
            switch (column) {
            case 0: return d(r.Service);
            case 1: return QString::number(r.ServiceScn);
            case 2: return d(r.Desc);
            }
            return {};
        },
        this);
    m_incoming = new TextListModel(
        captions({"Маска", "Описание", "Номера"}), [&m] { return int(m.IncomingMasks.size()); },
        [&m](int row, int column) -> QString {
            const TIncomingMaskRec &r = *m.IncomingMasks[size_t(row)];
            switch (column) {
            case 0: return d(r.Mask);
            case 1: return d(r.Desc);
            case 2: return d(r.Numbers);
            }
            return {};
        },
        this);
    m_masks = new TextListModel({}, [&m] { return int(m.Masks.size()); },
                                [&m](int row, int) { return d(m.Masks[row]); }, this);
    m_aons = new TextListModel({}, [&m] { return int(m.AONs.size()); },
                               [&m](int row, int) { return d(m.AONs[size_t(row)]->Nodes); }, this);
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
    f(models.abonents(), restore.abonents);
    f(models.services(), restore.services);
    f(models.incoming(), restore.incoming);
    f(models.masks(), restore.masks);
    f(models.aons(), restore.aons);
}

} // namespace

void DocumentModels::aboutToRestore(const ModelRestore &restore)
{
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
            const auto [low, high] = std::minmax_element(list.rows.begin(), list.rows.end());
            model->rowsChanged(*low, *high);
        }
    });
}

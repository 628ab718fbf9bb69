#pragma once

#include <QObject>

class SettingsDocument;
struct ModelRestore;
class TextListModel;

// The item models over the document's record lists, one per list, shared by
// every view that shows the list. A view never refreshes another: whoever
// changes a list tells its model here.
class DocumentModels : public QObject
{
    Q_OBJECT

public:
    explicit DocumentModels(SettingsDocument &document, QObject *parent = nullptr);

    TextListModel *abonents() const { return m_abonents; }
    TextListModel *services() const { return m_services; }
    TextListModel *incoming() const { return m_incoming; }
    TextListModel *masks() const { return m_masks; }
    TextListModel *aons() const { return m_aons; }

    // Around an undo or redo: a list whose length changes is shown anew, one
    // whose elements changed in place has those rows rewritten.
    void aboutToRestore(const ModelRestore &restore);
    void restored(const ModelRestore &restore);

    // The caller-ID type of a group, under this role of the groups' model.
    static constexpr int kTypeRole = Qt::UserRole;

private:
    TextListModel *m_abonents;
    TextListModel *m_services;
    TextListModel *m_incoming;
    TextListModel *m_masks;
    TextListModel *m_aons;
};

#pragma once

// The six pages of the document inside the window's tab control: it creates
// them, empties and fills them around a reading, decides which tabs show, owns
// the one pair of arrows that moves entries of the ordered lists, and routes
// the list keys (Insert, Delete, Ctrl+Up, Ctrl+Down) to the pages.

#include "DocumentView.h"

#include <QList>
#include <QObject>

#include <memory>

class AbonentsPage;
class AONsPage;
class CommonPage;
class QHeaderView;
class QSplitter;
struct CheckFinding;
class DocumentModels;
class EditHistory;
struct ModelRestore;
class IncomingPage;
class KeyRouter;
class MasksPage;
class OrderedList;
class ServicesPage;
class QAbstractItemView;
class SettingsDocument;
class QTabWidget;
class QWidget;

class DocumentPages : public QObject, public DocumentView
{
    Q_OBJECT

public:
    // The tab control and its tabs, as the window's form has them.
    struct Tabs
    {
        QTabWidget *pcEdit = nullptr;
        QWidget *abonents = nullptr;
        QWidget *services = nullptr;
        QWidget *incoming = nullptr;
        QWidget *masks = nullptr;
        QWidget *aons = nullptr;
        QWidget *common = nullptr;
        QWidget *help = nullptr;
    };

    DocumentPages(QWidget *window, SettingsDocument &document, const Tabs &tabs, KeyRouter &keys);
    ~DocumentPages() override;

    const Tabs &tabs() const { return m_tabs; }

    void clearPages() override;
    void fillPages() override;
    void CheckNumberConsistency() override;
    void showPages(bool loaded) override;

    // On a switch of tabs: the incoming page reselects its mask, an ordered
    // page takes the arrows and selects its first entry when none is.
    void pcEditChange();
    // The move commands of the current ordered list (number masks or caller-ID groups).
    void btUpClick();
    void btDownClick();

    // Brings a finding of the configuration check into view: its page, its
    // entry selected, and the control of its field focused.
    void showPlace(const CheckFinding &finding);

    // "Перейти к номеру": the subscriber, service or incoming mask of the page
    // shown (the subscribers from any other page) whose number is `number`
    // exactly, selected and in sight, a search hiding it cleared; false when
    // there is none.
    bool goToNumber(const QString &number);
    // What the question asks for on the page shown ("Номер абонента:"), and
    // what a number not found is called ("Абонент").
    QString goToNumberPrompt() const;
    QString goToNumberWhat() const;

    // How many entries are selected in the list of the page shown (0 on a
    // page without one), and every list whose selection that counts.
    int selectedCountShown() const;
    QList<QAbstractItemView *> selectableViews() const;

    // The splitters between each page's list and its panel, and the headers of
    // the record lists: what the window remembers of its layout.
    const QList<QSplitter *> &splitters() const { return m_splitters; }
    QList<QHeaderView *> listHeaders() const;

    AbonentsPage *abonentsPage() const { return m_abonents.get(); }
    ServicesPage *servicesPage() const { return m_services.get(); }
    IncomingPage *incomingPage() const { return m_incoming.get(); }
    MasksPage *masksPage() const { return m_masks.get(); }
    AONsPage *aonsPage() const { return m_aons.get(); }
    CommonPage *commonPage() const { return m_common.get(); }

private:
    void showRestored(const ModelRestore &restore);
    void createArrows();
    void routeKeys(KeyRouter &keys);

    QWidget *m_window;
    SettingsDocument &m_document;
    Tabs m_tabs;
    std::unique_ptr<DocumentModels> m_models; // before the pages, which use them
    std::unique_ptr<AbonentsPage> m_abonents;
    std::unique_ptr<ServicesPage> m_services;
    std::unique_ptr<IncomingPage> m_incoming;
    std::unique_ptr<MasksPage> m_masks;
    std::unique_ptr<AONsPage> m_aons;
    std::unique_ptr<CommonPage> m_common;
    EditHistory *m_history = nullptr;
    QList<QSplitter *> m_splitters;
    OrderedList *m_orderedList = nullptr; // none outside the two ordered pages
    QWidget *m_upDown = nullptr;
};

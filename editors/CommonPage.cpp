/*
 * Binds text edits to the scenario parameters and to the synthesizer values, whose edits are built
 * at run time. Typing goes into the model at once as code page 1251 bytes, and leaving the edit
 * commits it to the history. BuildSynthEditors has to run before fill can show synthesizer values,
 * since fill writes only into edits that exist.
 */
#include "CommonPage.h"

#include "document/EditHistory.h"

#include "files/FileIo.h"

#include "EditCommit.h"
#include "document/SettingsDocument.h"
#include "settings/Cp1251.h"
#include "files/ResUtils.h"
#include "settings/SynthDefinitions.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyle>

CommonPage::CommonPage(SettingsDocument &document, QWidget *tab, QObject *parent)
    : QObject(parent), PageUi(tab), m_document(document)
{
    ui->lSynthError->setText(
        QStringLiteral("Обнаружены дублирующиеся значения синтезаторов!\r\n\r\nПроверьте правильность файла."));
    ui->lSynthError->hide();
    ui->sbSynthz->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui->sbSynthz->setFocusPolicy(Qt::NoFocus);
    // The four store functions keep this reference, so the model's Scenario must remain the same
    // object for as long as the edits can be typed into; new settings have to be loaded into it in
    // place.
    auto &s = m_document.model().Scenario;
    const QString scenario = QStringLiteral("изменение параметров сценария");
    bind(ui->edDBIndex, scenario, [&s](const QByteArray &v) { s.DBIndex = v; });
    bind(ui->edIntRedirectAAnswer, scenario, [&s](const QByteArray &v) { s.IntRedirectAAnswer = v; });
    bind(ui->edIntRedirectBlockFilter, scenario, [&s](const QByteArray &v) { s.IntRedirectBlockFilter = v; });
    bind(ui->edLocalZonePrefix, scenario, [&s](const QByteArray &v) { s.LocalZonePrefix = v; });
}

void CommonPage::bind(QLineEdit *edit, const QString &stepName, std::function<void(const QByteArray &)> store)
{
    EditCommit *c = EditCommit::attach(edit);
    c->onEnter([c] { c->clearChanged(); }); // edvdscFree1Enter
    c->onExit([this, c, stepName] {         // edvdscFree1Exit
        if (c->changed())
            m_document.setModified(true);
        // The typing went into the model as it came; leaving the edit makes it one step.
        m_document.history().commit(stepName);
    });
    // edvdscFree1Change: the user's typing only; the program's texts do not count.
    connect(edit, &QLineEdit::textEdited, this, [this, store = std::move(store)](const QString &text) {
        store(cp1251::encode(text));
        m_document.setModified(true);
    });
}

// Replaces the synthesizer edits with a set built from the definitions in the given folder. The
// values themselves are not shown here; fill does that.
void CommonPage::BuildSynthEditors(const QString &folder, QSet<QString> &taken)
{
    QWidget *box = ui->sbSynthzContents;
    // Only direct children are listed, because deleting a widget deletes its own children too and
    // a deeper list would then hold dangling pointers.
    const QList<QWidget *> old = box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = old.rbegin(); it != old.rend(); ++it)
        delete *it;
    // The edits were deleted just above, so their pointers must go before clear or fill walks the
    // list.
    m_synthEdits.clear();

    const QString path = QDir(folder).filePath(QStringLiteral("Synthz.ini"));
    // A folder without the file first gets the built-in definitions written into it.
    if (!QFile::exists(path))
        SaveResourceToFile(QStringLiteral("INIFILE"), QStringLiteral("Synthz_ini"), path);
    // Bounded: a definition file past the limit reads as one without definitions.
    const QByteArray bytes = fileio::readFile(path).bytes;
    const SynthDefinitions defs = parseSynthDefinitions(SettingsText::parse(bytes), taken);
    // The definitions reach the model before any edit exists, since each edit stores its text
    // through Synth[i] with the index of its definition.
    applySynthDefinitions(defs, m_document.model());

    // Each definition takes 40 pixels: the first caption is at 4 and its edit at 20, the second
    // caption at 44, so two definitions end at 84. widest starts at the width of an edit, so the
    // box is at least 8 + 245 + 8 = 261 wide.
    int y = 4;
    int widest = 245;
    for (size_t i = 0; i < defs.items.size(); ++i) {
        const SynthDefinition &d = defs.items[i];
        auto *label = new QLabel(cp1251::decode(d.desc), box);
        label->setObjectName(d.labelName);
        label->move(8, y);
        label->adjustSize();
        widest = qMax(widest, label->width());
        y += 16;
        auto *edit = new QLineEdit(box);
        edit->setObjectName(d.editName);
        edit->setGeometry(8, y, 245, edit->sizeHint().height());
        y += 24;
        bind(edit, QStringLiteral("изменение значения «%1»").arg(cp1251::decode(d.desc)),
             [this, i](const QByteArray &v) { m_document.model().Synth[i].Value = v; });
        m_synthEdits.push_back(edit);
    }
    // Every caption whole: the box is as wide as the widest of them, and the
    // descriptor side never narrower than the box and its scroll bar.
    box->resize(8 + widest + 8, y);
    const int bar = ui->sbSynthz->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ui->sbSynthz) + 4;
    ui->sbSynthz->setMinimumWidth(box->width() + bar);
    // This minimum only grows: a later folder with shorter captions narrows sbSynthz but not
    // pSynth.
    ui->pSynth->setMinimumWidth(qMax(ui->pSynth->minimumWidth(), box->width() + bar));
    ui->lSynthError->setVisible(defs.duplicates);
}

// Empties the widgets only; the model keeps its values.
void CommonPage::clear()
{
    for (QLineEdit *e : {ui->edDBIndex, ui->edIntRedirectAAnswer, ui->edIntRedirectBlockFilter, ui->edLocalZonePrefix})
        setEditText(e, QString());
    for (QLineEdit *e : m_synthEdits)
        setEditText(e, QString());
}

void CommonPage::fill()
{
    const TScenarioParams &s = m_document.model().Scenario;
    setEditText(ui->edDBIndex, cp1251::decode(s.DBIndex));
    setEditText(ui->edIntRedirectAAnswer, cp1251::decode(s.IntRedirectAAnswer));
    setEditText(ui->edIntRedirectBlockFilter, cp1251::decode(s.IntRedirectBlockFilter));
    setEditText(ui->edLocalZonePrefix, cp1251::decode(s.LocalZonePrefix));
    const auto &synth = m_document.model().Synth;
    // Both sizes bound the loop, so a differing number of edits and values is harmless: with three
    // edits and two values, the third edit is left untouched.
    for (size_t i = 0; i < m_synthEdits.size() && i < synth.size(); ++i)
        setEditText(m_synthEdits[i], cp1251::decode(synth[i].Value));
}

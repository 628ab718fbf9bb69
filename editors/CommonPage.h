#pragma once

#include "PageUi.h"

#include "ui_CommonPage.h"

#include <QObject>
#include <QSet>

class QLineEdit;
class SettingsDocument;
struct SynthDefinitions;

// The common page: the four scenario parameters and one edit per synthesizer
// descriptor. The edits hold no record of their own: typing goes straight into
// the model and marks the document modified at once.
class CommonPage : public QObject, private PageUi<Ui::CommonPage>
{
public:
    CommonPage(SettingsDocument &document, QWidget *tab, QObject *parent = nullptr);

    Ui::CommonPage &widgets() { return *ui; }

    // Builds the descriptor editors from Synthz.ini in `folder`, writing the
    // built-in copy there first when the file is missing. `taken` holds the
    // lower-cased names of the window's controls; the built ones are added.
    void BuildSynthEditors(const QString &folder, QSet<QString> &taken);

    void clear();
    void fill();

private:
    void bind(QLineEdit *edit, const QString &stepName, std::function<void(const QByteArray &)> store);

    SettingsDocument &m_document;
    std::vector<QLineEdit *> m_synthEdits; // in the order of the model's descriptors
};

// The prompts as Qt's message boxes, file dialogs, input dialog and clipboard.
#include "QtPrompts.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The program's texts use CR LF between lines; a message box wants one break.
QString forDisplay(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t;
}

QFileDialog::Options options(const Prompts::FileDialog &d)
{
    QFileDialog::Options o;
    if (!d.confirmOverwrite)
        o |= QFileDialog::DontConfirmOverwrite;
    return o;
}

// The suffix of a filter that names one ("Таблицы Excel (*.xlsx)"), else
// `fallback`.
QString suffixOf(const QString &filter, const QString &fallback)
{
    // The last parentheses count, so "Excel (new) (*.xlsx)" still yields "*.xlsx"; a filter
    // without any is taken as a bare pattern list.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    const QString patterns = open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
    const QStringList list = patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only a single pattern can name the suffix: "*.xls *.xlsx" and a plain "*" both give the
    // fallback.
    if (list.size() != 1 || !list[0].startsWith(QLatin1String("*.")))
        return fallback;
    // "*.xlsx" leaves "xlsx", while "*.*" leaves "*", which is a wildcard and no suffix, and so
    // gives the fallback.
    const QString suffix = list[0].mid(2);
    return suffix.isEmpty() || suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?')) ? fallback
                                                                                                      : suffix;
}

QString runFileDialog(const Prompts::FileDialog &d, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(d.owner, d.title, d.directory, d.filter);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOptions(options(d));
    dialog.setDefaultSuffix(d.defaultSuffix);
    // A name typed without a suffix takes that of the type chosen, so that
    // "Excel" and "rows" make rows.xlsx; a type of any suffix gives the default.
    if (!d.defaultSuffix.isEmpty()) {
        // The lambda keeps its own copy of the original suffix because the dialog's is overwritten
        // at each choice: after "*.xlsx", choosing "*" must bring the original back.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, fallback = d.defaultSuffix](const QString &filter) {
                             dialog.setDefaultSuffix(suffixOf(filter, fallback));
                         });
    }
    if (!d.fileName.isEmpty())
        dialog.selectFile(d.fileName);
    // Cancelling gives an empty path, which noteChosenFile ignores, so the remembered folder
    // survives a cancelled dialog.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

int QtPrompts::message(const Message &m)
{
    QMessageBox box(m.owner);
    box.setWindowTitle(m.caption);
    box.setText(forDisplay(m.text));
    switch (m.icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    struct Pair
    {
        int ours;
        QMessageBox::StandardButton qt;
        const char *text;
    };
    // The order matters: the first entry that the message asks for becomes the default button when
    // the message names none. Apply borrows Qt's YesToAll only to have a distinct result value;
    // its caption is replaced below.
    const Pair pairs[] = {{Ok, QMessageBox::Ok, "OK"},
                          {Yes, QMessageBox::Yes, "Да"},
                          {Apply, QMessageBox::YesToAll, "Применить"},
                          {No, QMessageBox::No, "Нет"},
                          {Cancel, QMessageBox::Cancel, "Отмена"}};
    int first = 0;
    for (const Pair &p : pairs) {
        if (!(m.buttons & p.ours))
            continue;
        QPushButton *b = box.addButton(p.qt);
        b->setText(m.buttonTexts.value(p.ours, QString::fromUtf8(p.text)));
        if (!first)
            first = p.ours;
        // With No and Cancel asked for and no default named, first becomes No and stays so when
        // Cancel comes round, so No is the default.
        if ((m.defaultButton ? m.defaultButton : first) == p.ours)
            box.setDefaultButton(b);
    }
    if (m.buttons & Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    const int r = box.exec();
    // Translates Qt's value back to the program's own button, so callers never see a Qt constant.
    for (const Pair &p : pairs) {
        if (r == p.qt)
            return p.ours;
    }
    // Reached when the result is none of the table's buttons. Ok comes back only if it was the
    // sole button; otherwise the answer is Cancel, even for a box that offered just Yes and No, so
    // callers must be ready for it.
    return (m.buttons & Cancel) || m.buttons != Ok ? Cancel : Ok;
}

QString QtPrompts::openFile(const FileDialog &d)
{
    // noteChosenFile returns a reference to the temporary path; returning by value copies it
    // before the temporary goes.
    return noteChosenFile(runFileDialog(d, QFileDialog::AcceptOpen));
}

QString QtPrompts::saveFile(const FileDialog &d)
{
    return noteChosenFile(runFileDialog(d, QFileDialog::AcceptSave));
}

std::optional<QString> QtPrompts::inputText(QWidget *owner, const QString &caption, const QString &prompt,
                                            const QString &value)
{
    // Tells a cancelled dialog from an empty text that was confirmed: the first gives nullopt, the
    // second an empty string.
    bool ok = false;
    const QString text = QInputDialog::getText(owner, caption, prompt, QLineEdit::Normal, value, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

int QtPrompts::execDialog(QDialog &dialog)
{
    return dialog.exec();
}

void QtPrompts::setClipboardText(const QString &text)
{
    QApplication::clipboard()->setText(text);
}

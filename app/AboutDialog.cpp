/*
 * Builds a window that names the program, the versions it runs with and the licence texts. The
 * constructor lays everything out at once: a bold name, one label with the version lines, one with
 * the licences, then the close row. The client library is asked for its own version through
 * firebirdClientVersion(), whose empty answer leads to a wording without a version.
 */
#include "AboutDialog.h"

#include "DialogParts.h"
#include "WindowTexts.h"
#include "settings/Messages.h"

#include <QLabel>
#include <QLibrary>
#include <QVBoxLayout>

#include <array>

namespace {

using namespace window_text::about;

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

QString firebirdClientVersion(const QString &file)
{
    if (file.isEmpty())
        return QString();
    // The library is loaded already: this only finds the entry point.
    QLibrary library(file);
    using GetVersion = void (*)(char *);
    // resolve() gives null when the library cannot be loaded or has no such entry, so the pointer
    // is tested before the call.
    const auto get = reinterpret_cast<GetVersion>(library.resolve("isc_get_client_version"));
    if (!get)
        return QString();
    std::array<char, 256> buffer{};
    get(buffer.data());
    // fromLatin1() reads up to a zero byte; one in the last place keeps it inside the buffer.
    buffer.back() = '\0';
    return QString::fromLatin1(buffer.data()).trimmed();
}

AboutDialog::AboutDialog(const QString &clientLibrary, QWidget *parent) : QDialog(parent)
{
    QVBoxLayout *layout = dialogparts::column(this, QStringLiteral("AboutDialog"), utf8(kCaption));
    auto *name = dialogparts::addText(layout, this, utf8(msg::kAppTitle), QStringLiteral("lAboutName"));
    QFont bold = name->font();
    bold.setBold(true);
    // A name of 10 points becomes 12.
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    name->setFont(bold);

    const QString version = firebirdClientVersion(clientLibrary);
    // Three cases in order: no library, a library that gave no version, and one that did.
    const QString client = clientLibrary.isEmpty() ? utf8(kClientNotLoaded)
                           : version.isEmpty()     ? utf8(kClientLoaded).arg(clientLibrary)
                                                   : utf8(kClientVersion).arg(version, clientLibrary);
    m_versions = dialogparts::addText(layout, this,
                                      QStringList{utf8(kProgramVersion).arg(QStringLiteral(KORVAN_VERSION)),
                                                  utf8(kQtVersion).arg(qVersion()), utf8(kClient).arg(client)}
                                          .join(QLatin1Char('\n')),
                                      QStringLiteral("lAboutVersions"));
    m_versions->setTextInteractionFlags(Qt::TextSelectableByMouse);

    QStringList licences;
    for (const char *l : kLicences)
        licences.append(utf8(l));
    m_licences =
        dialogparts::addText(layout, this, licences.join(QStringLiteral("\n\n")), QStringLiteral("lAboutLicences"));
    m_licences->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addStretch(1);
    dialogparts::addCloseRow(this, layout);
    resize(560, sizeHint().height());
}

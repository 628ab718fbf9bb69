/*
 * Works out the machine and path under which a settings file is registered, and the name of the
 * value that holds it. Drive and computer names come from the RegistryPlatform passed in, so the
 * path logic makes no system calls of its own. Outside Windows, IniRegistry stands in for the
 * registry: it reads the INI file, sets one value and writes the whole file back, returning errno
 * codes that errorText can put into words.
 */
#include "Registration.h"

#include "files/FileIo.h"

#include "settings/Cp1251.h"
#include "settings/SettingsText.h"
#include "settings/TextCharacters.h"

#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <climits>
#include <cstring>

RegistrationTarget registrationTarget(const QString &documentName, RegistryPlatform &platform)
{
    RegistrationTarget t;
    t.path = documentName;
    const QString &f = documentName;
    if (f.startsWith(QLatin1String("\\\\"))) {
        // The search starts after the two leading backslashes: "\\server\share\a.ini" gives
        // "server". With no further backslash the machine stays empty and the local name is taken
        // below.
        const int end = f.indexOf(QLatin1Char('\\'), 2);
        t.machine = end < 0 ? QString() : f.mid(2, end - 2);
    } else if (f.size() >= 2 && f.indexOf(QLatin1Char(':')) == 1) {
        const QString remote = platform.driveRemoteName(f.left(2));
        if (!remote.isEmpty()) {
            // With Z: connected to \\server\share, "Z:\dir\a.ini" becomes "\\server\share\a.ini"
            // and the machine "server". The colon counts as a cut too, so that "Z:a.ini" also
            // yields the bare file name.
            const int cut = qMax(f.lastIndexOf(QLatin1Char('\\')), f.lastIndexOf(QLatin1Char(':')));
            t.path = remote + (remote.endsWith(QLatin1Char('\\')) ? QString() : QStringLiteral("\\")) + f.mid(cut + 1);
            const int end = remote.indexOf(QLatin1Char('\\'), 2);
            t.machine = end < 0 ? remote.mid(2) : remote.mid(2, end - 2);
        }
    }
    if (t.machine.trimmed().isEmpty())
        t.machine = platform.localComputerName();
    return t;
}

QString registrationValueName(const QString &suffixAnswer)
{
    bool ok = false;
    const qlonglong n = suffixAnswer.trimmed().toLongLong(&ok, 10);
    QString base = QStringLiteral("KorvanFile");
    // Parsing into 64 bits lets a number too large for int be told apart: "5000000000" parses but
    // gives the bare name, while " 007 " gives "KorvanFile7".
    if (!ok || n == 0 || n < INT_MIN || n > INT_MAX)
        return base;
    return base + QString::number(n);
}

#ifndef Q_OS_WIN
namespace {

// Without a registry the values live in an INI file whose section is the key's
// full name, so that they can be read by whatever runs the scenario here.
class IniRegistry : public RegistryPlatform
{
public:
    explicit IniRegistry(QString path) : m_path(std::move(path)) {}

    int writeLocalString(const QString &data, const QString &key, const QString &valueName) override
    {
        if (m_path.isEmpty())
            return ENOENT;
        // An ini line cannot hold a line break: the value would come back cut,
        // or as lines of their own.
        if (textchars::breaksLine(cp1251::encode(data)) || textchars::breaksLine(cp1251::encode(valueName))
            || textchars::breaksLine(cp1251::encode(key)))
            return EINVAL;
        SettingsText ini;
        const fileio::ReadResult in = fileio::readFile(m_path);
        // A missing file is no error: the text stays empty and the write below creates the file.
        // An existing file that could not be read must stop the call here, or the write would
        // replace its other values.
        if (in.status == fileio::ReadResult::Failed)
            return EACCES;
        if (in.status == fileio::ReadResult::TooLarge)
            return EFBIG;
        if (in.ok())
            ini = SettingsText::parse(in.bytes);
        ini.setValue(cp1251::encode(QStringLiteral("HKEY_LOCAL_MACHINE\\") + key), cp1251::encode(valueName),
                     cp1251::encode(data));
        const fileio::WriteResult written = fileio::writeFileAtomically(m_path, ini.serialize());
        // The code can be 0 when the failure left no errno. Returned as it is, it would read as
        // success, so EIO takes its place.
        if (!written.ok)
            return written.code != 0 ? written.code : EIO;
        return 0;
    }

    int writeRemoteString(const QString &, const QString &, const QString &, const QString &) override
    {
        // There is no remote registry to reach from here: say so, never pretend.
        return ENOTSUP;
    }

    // The empty answer makes registrationTarget keep a drive path unchanged and use the local
    // computer name.
    QString driveRemoteName(const QString &) override { return QString(); }

    QString localComputerName() override { return QSysInfo::machineHostName().left(16); }

    QString errorText(int code) override { return QString::fromLocal8Bit(std::strerror(code)); }

private:
    QString m_path;
};

} // namespace

std::unique_ptr<RegistryPlatform> makeSystemRegistry(const QString &localStorePath)
{
    return std::make_unique<IniRegistry>(localStorePath);
}
#endif

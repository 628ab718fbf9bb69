#include "InputFile.h"
#include "Stderr.h"

#include "settings/FileIo.h"
#include "settings/OpeningCheck.h"

#include <cstdio>

int readSettingsInput(const QString &path, QByteArray &bytes)
{
    const fileio::ReadResult r = fileio::readFile(path);
    if (r.status == fileio::ReadResult::TooLarge) {
        printError(QStringLiteral("korvanctl: \"%1\" is larger than %2 MiB; no settings file is that large")
                .arg(path)
                .arg(fileio::kMaxFileSize / (1024 * 1024)));
        return 2;
    }
    if (!r.ok()) {
        const QString reason = r.status == fileio::ReadResult::Missing ? QStringLiteral("No such file or directory")
                                                                        : r.reason;
        printError(QStringLiteral("korvanctl: cannot read \"%1\": %2").arg(path, reason));
        return 2;
    }
    const QString wrongEncoding = encodingRefusal(path, r.bytes);
    if (!wrongEncoding.isEmpty()) {
        printError(QStringLiteral("korvanctl: ") + wrongEncoding.simplified());
        return 1;
    }
    bytes = r.bytes;
    return 0;
}

int refuseUnreadableOutput(const QString &path, const QByteArray &bytes)
{
    if (bytes.size() <= fileio::kMaxFileSize)
        return 0;
    printError(QStringLiteral("korvanctl: \"%1\" would take %2 MiB, more than the %3 MiB any reader takes; nothing "
                              "written")
                   .arg(path)
                   .arg(double(bytes.size()) / (1024 * 1024), 0, 'f', 1)
                   .arg(fileio::kMaxFileSize / (1024 * 1024)));
    return 2;
}

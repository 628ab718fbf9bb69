// The Windows registry and network services; built on Windows only.
#include "Registration.h"

#include "settings/Cp1251.h"

#include <windows.h>
#include <winnetwk.h>

#include <vector>

namespace {

// Opens the key under root, creating it when it does not exist, and sets one string value in it.
// Returns the code of the step that failed, or 0. The root handle stays the caller's to close.
int writeString(HKEY root, const QString &data, const QString &key, const QString &valueName)
{
    HKEY opened = nullptr;
    const QByteArray keyBytes = cp1251::encode(key);
    LONG rc = RegCreateKeyExA(root, keyBytes.constData(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                              &opened, nullptr);
    if (rc != ERROR_SUCCESS)
        return int(rc);
    const QByteArray value = cp1251::encode(data);
    // The size of a REG_SZ value counts the terminating zero, which QByteArray keeps after its
    // data: "abc" is passed as 4 bytes.
    rc = RegSetValueExA(opened, cp1251::encode(valueName).constData(), 0, REG_SZ,
                        reinterpret_cast<const BYTE *>(value.constData()), DWORD(value.size() + 1));
    RegCloseKey(opened);
    return int(rc);
}

class Win32Registry : public RegistryPlatform
{
public:
    int writeLocalString(const QString &data, const QString &key, const QString &valueName) override
    {
        return writeString(HKEY_LOCAL_MACHINE, data, key, valueName);
    }

    // Connects to the other machine's HKEY_LOCAL_MACHINE and lets writeString do the rest. The
    // machine name is expected without backslashes: "server" becomes "\\server" here.
    int writeRemoteString(const QString &machine, const QString &data, const QString &key,
                          const QString &valueName) override
    {
        HKEY remote = nullptr;
        const QByteArray name = cp1251::encode(QStringLiteral("\\\\") + machine);
        const LONG rc = RegConnectRegistryA(name.constData(), HKEY_LOCAL_MACHINE, &remote);
        if (rc != ERROR_SUCCESS)
            return int(rc);
        const int result = writeString(remote, data, key, valueName);
        // The connected root is a handle of its own, apart from the key writeString closes, so it
        // is released whether or not the write worked.
        RegCloseKey(remote);
        return result;
    }

    // Searches the current network connections for the drive, ignoring case, so "z:" finds "Z:".
    // The result is empty when the enumeration fails or no entry matches.
    QString driveRemoteName(const QString &drive) override
    {
        HANDLE enumeration = nullptr;
        if (WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_ANY, 0, nullptr, &enumeration) != NO_ERROR)
            return QString();
        std::vector<char> buffer(32768);
        // Both count and size go in and out: count asks for up to 1024 entries and comes back as
        // the number delivered, which bounds the loop.
        DWORD count = 1024;
        DWORD size = DWORD(buffer.size());
        QString result;
        if (WNetEnumResourceA(enumeration, &count, buffer.data(), &size) == NO_ERROR) {
            // The names in these records point into the buffer, so it must outlive the loop;
            // decode makes a copy of the one that matches.
            const auto *resources = reinterpret_cast<const NETRESOURCEA *>(buffer.data());
            for (DWORD i = 0; i < count && result.isEmpty(); ++i) {
                // A connection made without a drive letter has a null local name.
                if (resources[i].lpLocalName
                    && QString::fromLatin1(resources[i].lpLocalName).toLower() == drive.toLower())
                    result = cp1251::decode(resources[i].lpRemoteName);
            }
        }
        WNetCloseEnum(enumeration);
        return result;
    }

    QString localComputerName() override
    {
        char name[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD size = sizeof name;
        // On success size holds the length without the terminating zero, so it can serve directly
        // as the byte count.
        return GetComputerNameA(name, &size) ? cp1251::decode(QByteArray(name, int(size))) : QString();
    }

    QString errorText(int code) override
    {
        char *text = nullptr;
        // With ALLOCATE_BUFFER the function stores a new buffer's address in text, hence the cast
        // of &text, and that buffer has to go back through LocalFree. IGNORE_INSERTS leaves
        // placeholders such as %1 alone, as no arguments are given.
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, DWORD(code), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
        const QString result = text ? cp1251::decode(text).trimmed() : QString();
        LocalFree(text);
        return result;
    }
};

} // namespace

std::unique_ptr<RegistryPlatform> makeSystemRegistry(const QString &)
{
    return std::make_unique<Win32Registry>();
}

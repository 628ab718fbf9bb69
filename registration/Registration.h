#pragma once

#include <QString>

#include <memory>

// Where the control scenario looks for its settings file: a string value under
// HKEY_LOCAL_MACHINE, key "Software\Ostrel\ATS", of this machine or of the
// machine that holds the file's network share.

inline constexpr char kRegistrationKey[] = "Software\\Ostrel\\ATS";

// The registry and network services the registration needs, one implementation
// per platform (and one of the tests' own for what a machine cannot show).
class RegistryPlatform
{
public:
    virtual ~RegistryPlatform() = default;
    // 0 on success, else the system's error code.
    virtual int writeLocalString(const QString &data, const QString &key, const QString &valueName) = 0;
    virtual int writeRemoteString(const QString &machine, const QString &data, const QString &key,
                                  const QString &valueName) = 0;
    // The remote name (\\server\share) a drive such as "Z:" is connected to, or empty.
    virtual QString driveRemoteName(const QString &drive) = 0;
    // At most 16 characters; empty when the system does not tell.
    virtual QString localComputerName() = 0;
    virtual QString errorText(int code) = 0;
};

struct RegistrationTarget
{
    QString machine; // the machine to register on remotely
    QString path;    // the settings file's path as that machine sees it
};

// Works out the remote target for the document name F: a network path names
// its machine; a drive connected to a share is replaced by the share (the
// folders between drive and file are dropped); anything else stays local.
RegistrationTarget registrationTarget(const QString &documentName, RegistryPlatform &platform);

// The value name for the suffix the user typed: "KorvanFile" followed by the
// number, nothing for 0 or for an answer that is no whole number.
QString registrationValueName(const QString &suffixAnswer);

// The platform's implementation. On systems without a registry the local
// registry is an INI file at `localStorePath`.
std::unique_ptr<RegistryPlatform> makeSystemRegistry(const QString &localStorePath);

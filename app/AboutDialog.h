#pragma once

// "?" → "О программе": the program's version, the versions of Qt and of the
// Firebird client library it runs with, and the licences of each.

#include <QDialog>
#include <QString>

class QLabel;

class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // `clientLibrary`: the file of the Firebird client library loaded; empty
    // when none is (the program then works with files only).
    AboutDialog(const QString &clientLibrary, QWidget *parent = nullptr);

    QLabel *versions() const { return m_versions; }
    QLabel *licences() const { return m_licences; }

private:
    QLabel *m_versions;
    QLabel *m_licences;
};

// The version the Firebird client library `file` gives of itself ("LI-V3.0.11.33703
// Firebird 3.0"); empty when it cannot say.
QString firebirdClientVersion(const QString &file);

#pragma once

// Texts that other programs hand over: a spreadsheet cell with line breaks, a
// text pasted from a message, a value a script wrote. Each would become lines
// of the settings text of its own, cut it, or hide in it; every way into the
// configuration refuses each, naming the character as `named` says.

#include <QList>
#include <QString>

struct HostileText
{
    const char *name;
    QString text;
    QString named;
};

inline QList<HostileText> hostileTexts()
{
    const auto u = [](const char *utf8) { return QString::fromUtf8(utf8); };
    return {
        {"CR LF planting a version", u("1\r\n[Version]\r\nFileVersion=9"), u("перевод строки")},
        {"CR LF planting a password", u("x\r\n[Common]\r\nPassword=01"), u("перевод строки")},
        {"CR LF opening a section", u("Приёмная\r\n[каб. 5]"), u("перевод строки")},
        {"LF as pasted", u("pasted\n[Version]\nFileVersion=9"), u("перевод строки")},
        {"a lone CR", u("10\r2"), u("возврат каретки")},
        {"NUL inside a number", u("2") + QChar(0) + u("01"), u("нулевой символ")},
        {"TAB", u("10\t1"), u("табуляция")},
        {"an escape sequence", u("\x1b[2J1"), u("управляющий символ с кодом 27")},
    };
}

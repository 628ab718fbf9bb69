#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

// A settings text as the format reads it, kept whole: every section in order,
// each occurrence of a repeated one apart, every line in order with repeated
// keys and lines without "=". Lines are stripped as the format strips them and
// a line with "=" is held as key "=" value, so blanks around them, line ends
// and comments are no difference; anything else is.
//
// Written apart from SettingsText on purpose: it is what the corpus compares
// the program's output with, so it must not share the program's mistakes.
struct SectionLines
{
    struct Section
    {
        QByteArray name;
        QByteArrayList lines;
    };
    QList<Section> sections;

    static SectionLines parse(const QByteArray &bytes);
    // CR LF after every line, an empty line after every section.
    QByteArray serialize() const;

    // The value of the first line of the key in the first section of the name.
    QByteArray value(const QByteArray &section, const QByteArray &key) const;

    // What writing a key does: the first line of the key in the first section
    // of the name takes the value and later lines of the key there go; else
    // the line is appended to that section, or the section to the text.
    void setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value);
    // Every section of the name leaves its place and is appended, in order.
    void moveToEnd(const QByteArray &section);
    // Every line of the key in every section of the name goes.
    void dropKey(const QByteArray &section, const QByteArray &key);
};

// Empty when both hold the same sections and lines; otherwise the lines only
// the expected text has ("-") and only the actual one has ("+"), with a little
// context, in UTF-8 with control characters shown as \xHH.
QString differenceBetween(const SectionLines &expected, const SectionLines &actual);

// Code page 1251 bytes for a message, control characters as \xHH.
QString printableText(const QByteArray &bytes);

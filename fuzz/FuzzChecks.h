#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The properties the fuzzers look for. Each takes any bytes and answers with an
// empty text when the property holds, else with what broke; a crash or a
// sanitizer report is a finding too. The same functions replay the corpus and
// the inputs that once found a fault in the ordinary tests.
namespace fuzzcheck {

// Serialising a parsed text and parsing that again changes nothing.
QString parse(const QByteArray &data);
// Reading a text of the structure version the first byte picks (1, 2 or 3)
// ends in a result that says what happened, the same one every time.
QString read(const QByteArray &data);
// What is written of a model that was read reads back as that model, and
// writing it again gives the same text.
QString writeThenRead(const QByteArray &data);
// A password's stored form: scrambling then checking accepts the password, and
// every check agrees with a table of the stored form's rule. The first 12 bytes
// are the key, then the typed password and the stored form after a NUL.
QString password(const QByteArray &data);
// Descriptor definitions give editors with unique, well-formed control names.
QString synthDefinitions(const QByteArray &data);
// A CSV table that reads writes back and reads again as the same rows; and
// imported into each list, what the list then holds exports and imports back
// as it is, with no mark of a spreadsheet's damage.
QString csvTable(const QByteArray &data);
// The same for a spreadsheet file: any bytes read as a sheet or as a
// problem, never both; a sheet written reads back cell for cell. Bytes that
// begin with "PK" are the file; any others are the XML of a sheet's rows and,
// after a NUL, of its shared strings, made into a file.
QString xlsxTable(const QByteArray &data);

// Three texts (base, mine, theirs, apart by NULs; a missing one is the base)
// merged: a side that changed nothing gives the other side, both sides making
// one change give it, and a merge without conflicts is the same either way round.
QString merge(const QByteArray &data);

struct Check
{
    const char *name;
    QString (*run)(const QByteArray &);
};
// Every check by the name of its corpus folder.
const Check *checks(int *count);

} // namespace fuzzcheck

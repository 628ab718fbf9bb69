#pragma once

#include <QStringList>

#include <functional>

class QByteArray;
class SettingsText;
struct TAtsSettings;

// "korvanctl export" and "korvanctl import": one list of a configuration to or
// from a table, a CSV file or a spreadsheet file (.xlsx). The configuration is
// read and written as the other commands do it; they lend their reading and
// writing.
struct CsvFileAccess
{
    // Reads FILE into text and model; returns the exit code (0 when read).
    std::function<int(const QString &path, SettingsText &text, TAtsSettings &model)> load;
    // The same with FILE's bytes read already.
    std::function<int(const QString &path, const QByteArray &bytes, SettingsText &text, TAtsSettings &model)> parse;
    // The model written onto the text: what FILE will hold.
    std::function<QByteArray(SettingsText &text, TAtsSettings &model)> save;
};

int runExportCommand(const QStringList &args, const CsvFileAccess &files);
int runImportCommand(const QStringList &args, const CsvFileAccess &files);

extern const char kCsvUsage[];

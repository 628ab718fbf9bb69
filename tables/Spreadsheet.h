#pragma once

// One sheet of a spreadsheet file (.xlsx, Office Open XML), as the table of
// texts a list travels in. Written, every text is a string cell, so that a
// spreadsheet program shows "0123" and a 17-digit caller ID as they are and
// never takes "=1+1" for a formula; only the columns the caller names as
// numbers hold number cells, and every other column is formatted as text, so
// that what a person types there stays a text too. Read, every cell gives the
// text it holds, number cells a person typed included; an XML entity is never
// expanded.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace xlsx {

inline constexpr int kMaxColumns = 16384; // A..XFD
inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxCellText = 32767; // characters; a spreadsheet program takes no more in a cell
// What is decompressed of one file, in every part and in all of them together:
// the bound of every read, so that a small archive that unpacks to gigabytes
// (a zip bomb) is refused rather than read.
inline constexpr qint64 kMaxUnpacked = 64 * 1024 * 1024;

struct Row
{
    int number = 0;     // as the sheet numbers it, from 1
    QList<int> columns; // from 0 (column A), ascending
    QStringList texts;  // texts[i] stands in columns[i]; none is empty
    // Cells whose text is no value: an error value a formula gave (#N/A), or
    // a text an XML entity reference was left out of (the cell may have no
    // text left, and be none of `columns` then). Columns, ascending; empty
    // for a sound row.
    QList<int> errorColumns = {};
    QList<int> entityColumns = {};
};

struct Sheet
{
    std::vector<Row> rows; // ascending; a row without any text is left out
    QString error;         // empty when the file read; else why it did not, in Russian
    // What the file held that was not read (a document type declaring XML
    // entities), in Russian; the file read all the same.
    QStringList warnings = {};
};

// The first sheet of the workbook. A cell gives its text: a string (shared,
// inline, rich text runs joined, a formula's text result), TRUE or FALSE, an
// error value as shown (#N/A, marked as one), and a number as the shortest
// text that reads back as it: an integer as its digits ("123", never "123.0");
// one beyond 2^53 or with a fraction in the form "8.4951234567890123e+16",
// "0.5", so that digits a spreadsheet lost are never passed off as exact. The
// escapes "_xHHHH_" of Office Open XML are undone. A part that declares XML
// entities (<!DOCTYPE ...>) is read without them, each cell that refers to
// one marked and the part named among the warnings; one whose declaration
// cannot be set aside is refused. An archive that is no workbook is told
// as what it is.
Sheet read(const QByteArray &bytes);

// "A", "B", ... "XFD" for columns 0, 1, ... 16383.
QString columnName(int column);

struct Written
{
    QByteArray bytes;
    QString error; // empty when written; else why not, in Russian
};

// A workbook of one sheet named `sheetName` holding `rows` (numbers ascending).
// Its first row is the header: bold, and frozen, so that it stays in sight when
// scrolling. Each column is as wide as its longest text (within reason). A
// text in a column that `numberColumns` marks is a number cell when it is an
// integer; every other text is a string cell. Every other column is formatted
// as text ("@"), each of its cells below the header and the column as a whole.
// A text longer than kMaxCellText is refused.
Written write(const QString &sheetName, const std::vector<Row> &rows, const std::vector<bool> &numberColumns = {});

} // namespace xlsx

/*
 * Builds small spreadsheet packages from XML fragments and returns them as bytes, with a reader
 * for checking single parts of an archive. The XML helpers wrap a fragment in its root element and
 * namespace, bookParts places the results under their package paths, and zipOf packs them. A test
 * can alter the list between those two steps to get an unusual file. Fragments are inserted as
 * they are, so the caller must escape them.
 */
#pragma once

// Spreadsheet files made by hand, part by part, as other programs write them:
// the fixtures of the tests that read them.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

#include <zip.h>

namespace sheetparts {

using Parts = QList<QPair<QByteArray, QByteArray>>;

// A ZIP archive of the parts, each deflated unless `stored`.
inline QByteArray zipOf(const Parts &parts, bool stored = false)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("t.zip")));
    int error = 0;
    // The archive is written to a real file, which disappears with the temporary directory when
    // the function returns; the bytes are read back before that.
    zip_t *z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        qFatal("zip_open: %d", error);
    for (const auto &[name, data] : parts) {
        // The final 0 leaves the buffer with the caller. libzip does not copy it and reads it as
        // late as zip_close, so the parts must stay alive and unchanged until then.
        zip_source_t *s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        // With the overwrite flag a repeated name replaces the earlier entry instead of failing,
        // so the last data given for a name wins.
        const zip_int64_t index = zip_file_add(z, name.constData(), s, ZIP_FL_OVERWRITE);
        if (index < 0)
            qFatal("zip_file_add: %s", zip_strerror(z));
        if (stored)
            zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // The entries are compressed and written here, so the file can be read only after this call.
    if (zip_close(z) != 0)
        qFatal("zip_close: %s", zip_strerror(z));
    QFile f(dir.filePath(QStringLiteral("t.zip")));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// One part of an archive, unpacked.
inline QByteArray partOf(const QByteArray &archive, const char *name)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    zip_t *z = zip_open_from_source(source, ZIP_RDONLY, &error);
    QByteArray out;
    if (!z) {
        // When opening fails the source still belongs to the caller. After a successful open the
        // archive owns it, and zip_discard releases it.
        zip_source_free(source);
        return out;
    }
    // A name that is not in the archive gives an empty result, the same as a part without content.
    if (zip_file_t *f = zip_fopen(z, name, 0)) {
        char buffer[4096];
        zip_int64_t n;
        // Both the end of the data (0) and a read error (-1) stop the loop, so a damaged part
        // returns the bytes read so far.
        while ((n = zip_fread(f, buffer, sizeof buffer)) > 0)
            out.append(buffer, qsizetype(n));
        zip_fclose(f);
    }
    zip_discard(z);
    return out;
}

inline const char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace of the r: prefix in the workbook and as the stem of the
// relationship types built by rel.
inline const char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const char kPackageRel[] = "http://schemas.openxmlformats.org/package/2006/relationships";

inline QByteArray workbookXml(const QByteArray &sheets)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel
           + "\"><sheets>" + sheets + "</sheets></workbook>";
}

inline QByteArray relsXml(const QByteArray &relationships)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") + kPackageRel + "\">"
           + relationships + "</Relationships>";
}

// The kind completes the type address, so "worksheet" gives one ending in
// /relationships/worksheet. The target is relative to the folder of the part that owns the
// relationship.
inline QByteArray rel(const char *id, const char *kind, const char *target)
{
    return QByteArray("<Relationship Id=\"") + id + "\" Type=\"" + kRel + "/" + kind + "\" Target=\"" + target + "\"/>";
}

inline QByteArray sheetXml(const QByteArray &rows)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMain + "\"><sheetData>" + rows
           + "</sheetData></worksheet>";
}

inline QByteArray sharedXml(const QByteArray &items)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"") + kMain + "\">" + items + "</sst>";
}

// A workbook as a spreadsheet program lays it out: one sheet and its shared strings.
inline Parts bookParts(const QByteArray &rows, const QByteArray &shared = QByteArray())
{
    // The sheet's r:id must match an Id in xl/_rels/workbook.xml.rels. The rId1 in _rels/.rels
    // does not clash with it, since ids are local to one relationships part.
    Parts parts{
        {"_rels/.rels", relsXml(rel("rId1", "officeDocument", "xl/workbook.xml"))},
        {"xl/workbook.xml", workbookXml("<sheet name=\"abonents\" sheetId=\"1\" r:id=\"rId1\"/>")},
        {"xl/_rels/workbook.xml.rels",
         relsXml(rel("rId1", "worksheet", "worksheets/sheet1.xml")
                 + (shared.isNull() ? QByteArray() : rel("rId2", "sharedStrings", "sharedStrings.xml")))},
        {"xl/worksheets/sheet1.xml", sheetXml(rows)},
    };
    // The test is for null, not empty: the default argument leaves out both the part and its
    // relationship, while QByteArray("") produces a table without strings.
    if (!shared.isNull())
        parts.append({"xl/sharedStrings.xml", sharedXml(shared)});
    return parts;
}

inline QByteArray book(const QByteArray &rows, const QByteArray &shared = QByteArray())
{
    return zipOf(bookParts(rows, shared));
}

} // namespace sheetparts

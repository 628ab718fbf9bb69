#pragma once

// The XML of a part of a spreadsheet file, read without ever expanding an
// entity. No program writes a document type (<!DOCTYPE ...>) into such a part;
// one that does may declare entities, and the XML reader would expand those
// declared in the part itself (a text of a billion "lol"s, or one made to pass
// for a value). So the declaration never reaches the reader: DoctypeFilter
// sets it aside in the bytes and puts one that declares nothing in its place,
// after which every reference to an entity is a token of its own that
// elementText leaves out, never its replacement text. readProlog refuses a
// part whose declaration was not set aside (one in UTF-16) rather than let it
// be expanded. External entities are never fetched by the reader at all.

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QXmlStreamReader;

namespace sheetxml {

// The bytes of `source` with the document type of the prolog, if any, set aside.
class DoctypeFilter : public QIODevice
{
public:
    explicit DoctypeFilter(QIODevice &source);

    bool isSequential() const override { return true; }

    // A document type was set aside that declared something (entities, or a
    // subset elsewhere): what it declared was not read.
    bool declared() const { return m_declared; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool have(qsizetype at, qsizetype n);
    bool startsAt(qsizetype at, const char *text);
    qsizetype endOf(qsizetype at, const char *text);
    qsizetype doctypeEnd(qsizetype at);
    void prepare();
    void setAside(qsizetype at);

    QIODevice &m_source;
    QByteArray m_head; // what was read of the source to look at the prolog
    qsizetype m_at = 0;
    bool m_prepared = false;
    bool m_ended = false;
    bool m_declared = false;
};

// Reads up to the root element; false, with `error` set (in Russian, to
// follow the part's name), at a document type that declares entities all the
// same.
bool readProlog(QXmlStreamReader &xml, QString &error);

// The text of the element the reader is at, as readElementText() gives it,
// but with every entity reference left out and told in `entity`.
QString elementText(QXmlStreamReader &xml, bool &entity);

} // namespace sheetxml

#include "TestSupport.h"

#include "tables/Spreadsheet.h"

#include <QRegularExpression>
#include <QtTest>

#include <zip.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

// Every part of an archive, by name.
QList<QPair<QString, QByteArray>> parts(const QByteArray &bytes)
{
    QList<QPair<QString, QByteArray>> out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0)
            continue;
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file)
            continue;
        QByteArray data(qsizetype(st.size), '\0');
        const zip_int64_t got = zip_fread(file, data.data(), st.size);
        zip_fclose(file);
        data.resize(got < 0 ? 0 : qsizetype(got));
        out.append({QString::fromUtf8(st.name), data});
    }
    zip_close(archive);
    zip_error_fini(&error);
    return out;
}

// The C library's numeric rules of the administrators' locale for as long as
// it lives, as Qt leaves them once an application has started there.
class RussianNumbers
{
public:
    RussianNumbers()
    {
        if (const char *now = std::setlocale(LC_NUMERIC, nullptr))
            m_old = now;
        m_ok = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
    }
    ~RussianNumbers() { std::setlocale(LC_NUMERIC, m_old.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_old = "C";
    bool m_ok = false;
};

QString printed(double x)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return QString::fromLatin1(buf);
}

} // namespace

class LocaleTests : public QObject
{
    Q_OBJECT

private slots:
    // A spreadsheet written where numbers take a decimal comma is still one
    // that every reader takes: the widths and margins in its parts carry points.
    void xlsxPartsCarryNoDecimalComma()
    {
        const RussianNumbers russian;
        QVERIFY2(russian.ok(), "the locale ru_RU.UTF-8 is missing: scripts/install-deps makes it");
        QCOMPARE(printed(0.5), QStringLiteral("0,5")); // else this test would prove nothing

        std::vector<xlsx::Row> rows;
        rows.push_back({1, {0, 1, 2}, {QStringLiteral("Number"), QStringLiteral("Desc"), QStringLiteral("TimeOut")}});
        rows.push_back(
            {2, {0, 1, 2}, {QStringLiteral("101"), QStringLiteral("Приёмная, 2,5 м"), QStringLiteral("15000")}});
        const xlsx::Written written = xlsx::write(QStringLiteral("abonents"), rows, {false, false, true});
        QVERIFY2(written.error.isEmpty(), qPrintable(written.error));

        const auto all = parts(written.bytes);
        QVERIFY(!all.isEmpty());
        // An attribute whose value is a number with a comma: left="0,7", width="8,7109375".
        static const QRegularExpression commaNumber(QStringLiteral("\\w+=\"-?\\d+,\\d+\""));
        bool sawSheet = false;
        for (const auto &[name, data] : all) {
            if (!name.endsWith(QLatin1String(".xml")))
                continue;
            sawSheet = sawSheet || name.startsWith(QLatin1String("xl/worksheets/"));
            const QRegularExpressionMatch m = commaNumber.match(QString::fromUtf8(data));
            QVERIFY2(!m.hasMatch(), qPrintable(name + QStringLiteral(": ") + m.captured(0)));
        }
        QVERIFY(sawSheet);
        // The text is text: its comma stays.
        const xlsx::Sheet back = xlsx::read(written.bytes);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        QCOMPARE(back.rows.size(), size_t(2));
        QCOMPARE(back.rows[1].texts, rows[1].texts);
        // The writer gave the thread its own rules back.
        QCOMPARE(printed(0.5), QStringLiteral("0,5"));
    }
};

KORVAN_TEST_CLASS(LocaleTests)
#include "tst_locale.moc"

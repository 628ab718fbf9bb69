// korvan_gen: writes the large configurations the benchmarks use, so that the
// editor and korvanctl can be timed on the very same bytes.

#include "ConfigGenerator.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kUsage[] = "Usage: korvan_gen [--seed N] [--subscribers N] v3|v1 FILE\n"
                      "  v3  5,000 subscribers, 500 services, 1,000 incoming masks, 1,000 number masks,\n"
                      "      200 caller-ID groups (structure version 3); --subscribers sets another\n"
                      "      number of subscribers (a table of 100,000 rows for korvanctl import)\n"
                      "  v1  20,000 [Abonents] lines of 2,000 numbers (structure version 1)\n"
                      "The same seed always writes the same file.\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 64;
}

// A whole decimal number of a command-line option, or nothing.
bool parseNumber(const char *text, quint64 &value)
{
    // std::stoull throws on text without a leading number and on a value too large for its type;
    // the catch turns both into a false return, so a bad option ends in the usage text.
    try {
        size_t used = 0;
        value = std::stoull(text, &used);
        // The whole argument must be used up: for "12x" parsing stops at index 2, where the 'x'
        // makes the result false.
        return text[used] == '\0';
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    quint64 seed = kDefaultGeneratorSeed;
    LargeV3Shape shape;
    int i = 1;
    // Options come in pairs and must precede the format. The loop stops at the first argument
    // without "--", and a last argument is never taken as an option, since it would have no value.
    while (i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0) {
        quint64 value = 0;
        if (!parseNumber(argv[i + 1], value))
            return usage();
        if (std::strcmp(argv[i], "--seed") == 0)
            seed = value;
        else if (std::strcmp(argv[i], "--subscribers") == 0 && value <= 1000000)
            shape.subscribers = int(value);
        else
            return usage();
        i += 2;
    }
    // Exactly the format and the file name must be left, so an extra argument is refused before
    // anything is generated or the file truncated.
    if (argc - i != 2)
        return usage();
    QByteArray bytes;
    if (std::strcmp(argv[i], "v3") == 0)
        bytes = generateLargeV3(seed, shape);
    else if (std::strcmp(argv[i], "v1") == 0)
        bytes = generateLegacyV1(seed);
    else
        return usage();

    QFile out(QString::fromLocal8Bit(argv[i + 1]));
    // A short write counts as a failure too.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "korvan_gen: cannot write \"%s\": %s\n", argv[i + 1], qPrintable(out.errorString()));
        return 2;
    }
    out.close();
    return 0;
}

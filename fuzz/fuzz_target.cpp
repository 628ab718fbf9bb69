// One libFuzzer target; KORVAN_FUZZ_CHECK names the property it looks at.
#include "FuzzChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString problem = fuzzcheck::KORVAN_FUZZ_CHECK(bytes);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "finding: %s\n", problem.toUtf8().constData());
        std::abort();
    }
    return 0;
}

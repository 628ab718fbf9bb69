#include "compare/LineDiff.h"

#include <algorithm>
#include <cstddef>

std::vector<std::pair<int, int>> matchedLines(const QList<QByteArray> &a, const QList<QByteArray> &b, int maxEdits)
{
    std::vector<std::pair<int, int>> out;
    const int n = int(a.size()), m = int(b.size());
    // What both start and end with costs nothing to match.
    int head = 0;
    while (head < n && head < m && a[head] == b[head]) {
        out.emplace_back(head, head);
        ++head;
    }
    int tail = 0;
    while (tail < n - head && tail < m - head && a[n - 1 - tail] == b[m - 1 - tail])
        ++tail;
    const int na = n - head - tail, nb = m - head - tail;
    const auto A = [&](int i) -> const QByteArray & { return a[head + i]; };
    const auto B = [&](int j) -> const QByteArray & { return b[head + j]; };

    if (na > 0 && nb > 0) {
        // The furthest x reached on each diagonal k = x - y, for every number
        // of edits d; kept per d to walk the path back.
        const int limit = std::min(na + nb, std::max(maxEdits, 1));
        // Indexes are reckoned in the vector's difference type: k runs negative.
        const std::ptrdiff_t offset = limit + 1;
        std::vector<int> v(size_t(2 * limit + 3), 0);
        std::vector<std::vector<int>> trace;
        int found = -1;
        for (int d = 0; d <= limit && found < 0; ++d) {
            trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
            for (int k = -d; k <= d; k += 2) {
                int x = (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                            ? v[size_t(offset + k + 1)]
                            : v[size_t(offset + k - 1)] + 1;
                int y = x - k;
                while (x < na && y < nb && A(x) == B(y)) {
                    ++x;
                    ++y;
                }
                v[size_t(offset + k)] = x;
                if (x >= na && y >= nb) {
                    found = d;
                    break;
                }
            }
        }
        if (found >= 0) {
            // Back from the end: each step of d came from the diagonal beside.
            std::vector<std::pair<int, int>> middle;
            int x = na, y = nb;
            for (int d = found; d > 0; --d) {
                const std::vector<int> &prev = trace[size_t(d)]; // v before step d, for k in [-d-1, d+1]
                const auto at = [&](int k) { return prev[size_t(std::ptrdiff_t(k) + d + 1)]; };
                const int k = x - y;
                const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
                const int prevK = down ? k + 1 : k - 1;
                const int prevX = at(prevK);
                const int prevY = prevX - prevK;
                while (x > prevX && y > prevY) {
                    --x;
                    --y;
                    middle.emplace_back(x, y);
                }
                x = prevX;
                y = prevY;
            }
            while (x > 0 && y > 0) {
                --x;
                --y;
                middle.emplace_back(x, y);
            }
            std::reverse(middle.begin(), middle.end());
            for (const auto &[i, j] : middle)
                out.emplace_back(head + i, head + j);
        }
    }
    for (int t = tail; t > 0; --t)
        out.emplace_back(n - t, m - t);
    return out;
}

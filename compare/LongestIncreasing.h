#pragma once

// What stayed in order when a list was reordered: the entries of one longest
// strictly increasing run of old positions (patience sorting). Both the
// comparison (what moved) and the merge (what a side reordered) ask it.

#include <QList>
#include <QSet>

#include <algorithm>

inline QSet<int> longestIncreasing(const QList<int> &values)
{
    QList<int> tails; // index of the smallest tail of each length
    QList<int> previous(values.size(), -1);
    for (int i = 0; i < values.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                         [&](int index, int v) { return values[index] < v; });
        const int length = int(at - tails.begin());
        if (length > 0)
            previous[i] = tails[length - 1];
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    QSet<int> out;
    for (int i = tails.isEmpty() ? -1 : tails.back(); i >= 0; i = previous[i])
        out.insert(i);
    return out;
}

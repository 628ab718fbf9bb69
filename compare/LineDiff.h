#pragma once

// Which lines two versions of a text share, in order: a longest common
// subsequence as Myers' difference algorithm finds it. The comparison shows
// what changed between the lines of another program's section, and the merge
// takes each side's changes of them from it.

#include <QByteArray>
#include <QList>

#include <utility>
#include <vector>

// The pairs (index in a, index in b) of lines kept, both indexes ascending.
// Beyond `maxEdits` changes the rest of the middle counts as replaced whole:
// still a correct matching, only a coarser one.
std::vector<std::pair<int, int>> matchedLines(const QList<QByteArray> &a, const QList<QByteArray> &b,
                                              int maxEdits = 2000);

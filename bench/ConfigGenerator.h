#pragma once

#include <QByteArray>

// Large settings texts for measuring the core, written straight as bytes (code
// page 1251, CR LF) rather than through the writer, so that the reader and the
// writer are measured on input neither of them produced. The same seed always
// gives the same bytes.

inline constexpr quint64 kDefaultGeneratorSeed = 20240611;

// Structure version 3, laid out as the editor saves it: Number.N (subscribers,
// then services), IncomingMask.N, Masks, AONs, Synth, Scenario, one section the
// editor does not know, Common, Version.
struct LargeV3Shape
{
    int subscribers = 5000;
    int services = 500;
    int incomingMasks = 1000;
    int numbersPerMask = 20;
    int numberMasks = 1000;
    int aonGroups = 200;
    // Every this many incoming masks writes its list with ", " between the numbers.
    int blankSeparatedEvery = 3;
};

// Structure version 1: every number stands on several [Abonents] lines, the
// lines of different numbers interleaved, as an exchange with many channels per
// subscriber leaves them.
struct LegacyV1Shape
{
    int distinctNumbers = 2000;
    int linesPerNumber = 10;
};

QByteArray generateLargeV3(quint64 seed = kDefaultGeneratorSeed, const LargeV3Shape &shape = {});
QByteArray generateLegacyV1(quint64 seed = kDefaultGeneratorSeed, const LegacyV1Shape &shape = {});

// The number of the i-th subscriber of a generated text, distinct for every
// i: five digits, not in ascending order, for i < 90000; six digits above.
QByteArray generatedSubscriberNumber(int i);

#pragma once

// The generators' random numbers: splitmix64, tiny, and unlike the standard
// distributions it gives the same sequence with every compiler and library,
// so a seed names one file, or one fleet of offices, everywhere.

#include <QtGlobal>

#include <vector>

class Rng
{
public:
    explicit Rng(quint64 seed) : m_state(seed) {}

    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % quint64(n)); }
    // A number from first to last, both included.
    int between(int first, int last) { return first + below(last - first + 1); }
    bool oneIn(int n) { return below(n) == 0; }
    template<typename T>
    const T &pick(const std::vector<T> &items)
    {
        return items[size_t(below(int(items.size())))];
    }

private:
    quint64 m_state;
};

#pragma once

#include <memory>
#include <vector>

// List editing on a model list of owned records, in the order the list view shows.
template<typename T>
void removeRows(std::vector<std::unique_ptr<T>> &list, const std::vector<int> &rowsDescending)
{
    for (int row : rowsDescending)
        list.erase(list.begin() + row);
}

template<typename T>
void reorderRows(std::vector<T> &list, const std::vector<int> &order)
{
    std::vector<T> sorted;
    sorted.reserve(list.size());
    for (int old : order)
        sorted.push_back(std::move(list[size_t(old)]));
    list.swap(sorted);
}

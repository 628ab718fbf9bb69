#pragma once

// What the document commands need from the pages around a reading: empty them,
// fill them from the model, run the number check, and show them (or the help
// page alone when there is no document). The window's pages are the one
// implementation; the document commands stay free of widgets other than the
// window they ask questions over.

class DocumentView
{
public:
    virtual ~DocumentView() = default;

    virtual void clearPages() = 0;
    virtual void fillPages() = 0;
    // The number check over the model, with the subscribers page's warning.
    virtual void CheckNumberConsistency() = 0;
    virtual void showPages(bool loaded) = 0;
};

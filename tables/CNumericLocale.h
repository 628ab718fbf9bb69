#pragma once

// Numbers in files are written with a point whatever the user's locale: the
// C library's formatting follows LC_NUMERIC once an application has started
// (Qt sets the locale from the environment), and a library that formats with
// printf (the .xlsx writer) would write "0,7" where every reader wants "0.7".
// This holds the C numeric rules for the calling thread only, for as long as
// it lives, so that other threads keep theirs.

#include <clocale>

#if defined(_WIN32)
#include <string>

class CNumericLocale
{
public:
    CNumericLocale() : m_mode(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE))
    {
        if (const char *old = std::setlocale(LC_NUMERIC, nullptr))
            m_old = old;
        std::setlocale(LC_NUMERIC, "C");
    }
    ~CNumericLocale()
    {
        if (!m_old.empty())
            std::setlocale(LC_NUMERIC, m_old.c_str());
        _configthreadlocale(m_mode);
    }
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
    int m_mode;
    std::string m_old;
};
#else
#include <locale.h>

class CNumericLocale
{
public:
    CNumericLocale()
    {
        // The thread's other categories stay as they are: only numbers change.
        locale_t base = duplocale(uselocale(locale_t(nullptr)));
        if (base)
            m_c = newlocale(LC_NUMERIC_MASK, "C", base);
        if (m_c)
            m_old = uselocale(m_c);
        else if (base)
            freelocale(base);
    }
    ~CNumericLocale()
    {
        if (m_c) {
            uselocale(m_old);
            freelocale(m_c);
        }
    }
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
    locale_t m_c = locale_t(nullptr);
    locale_t m_old = locale_t(nullptr);
};
#endif

// A stand-in for the log-server client, loaded by the log under its real name.
// Its initialisation text tells it what to do, as ";"-separated key=value pairs:
//   journal=PATH   every call is appended to PATH, one line each, fields
//                  separated by tabs
//   init=0         DLL_Initialize answers false (else true)
//   accept=PREFIX  records whose text starts with PREFIX are taken (an empty
//                  prefix takes all); without it every record is declined
// Built once more without DLL_Finalize to stand for an incomplete library.

#include "log/LogClientApi.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#if defined(_WIN32)
#define TEST_CLIENT_EXPORT extern "C" __declspec(dllexport)
#else
#define TEST_CLIENT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::mutex g_mutex;
std::string g_journal;
bool g_initAnswer = true;
bool g_accepts = false;
std::string g_acceptPrefix;

void journal(const std::string &line)
{
    if (g_journal.empty())
        return;
    if (std::FILE *f = std::fopen(g_journal.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

void configure(const std::string &text)
{
    g_journal.clear();
    g_initAnswer = true;
    g_accepts = false;
    g_acceptPrefix.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        if (key == "journal")
            g_journal = value;
        else if (key == "init")
            g_initAnswer = value != "0";
        else if (key == "accept") {
            g_accepts = true;
            g_acceptPrefix = value;
        }
        start = end + 1;
    }
}

} // namespace

namespace {

// Only the low byte of the result carries the answer; the bytes above it are
// left as noise, which a caller reading more than the low byte would take for
// "true", and a true answer other than 1 must count as true as well.
std::uint32_t answer(bool value)
{
    return 0xABCD0000u | (value ? 0x80u : 0x00u);
}

} // namespace

TEST_CLIENT_EXPORT std::uint32_t KORVAN_LOGCLIENT_CALL DLL_Initialize(const char *initText, std::int32_t value)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    configure(initText ? initText : "");
    journal("init\t" + std::string(initText ? initText : "") + "\t" + std::to_string(value));
    return answer(g_initAnswer);
}

#if !defined(TEST_CLIENT_WITHOUT_FINALIZE)
TEST_CLIENT_EXPORT void KORVAN_LOGCLIENT_CALL DLL_Finalize()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    journal("finalize");
}
#endif

TEST_CLIENT_EXPORT std::uint32_t KORVAN_LOGCLIENT_CALL DLL_MessageToLogServer(double time,
                                                                              const char *applicationFileName,
                                                                              const char *moduleFileName,
                                                                              const char *subLogName, const char *text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::string body = text ? text : "";
    const bool taken = g_accepts && body.compare(0, g_acceptPrefix.size(), g_acceptPrefix) == 0;
    // The journal is read by the test whatever locale it runs in: a point, always.
    char stamp[64];
    const std::to_chars_result written =
        std::to_chars(stamp, stamp + sizeof stamp - 1, time, std::chars_format::fixed, 9);
    *written.ptr = '\0';
    journal("message\t" + std::string(stamp) + "\t" + (applicationFileName ? applicationFileName : "<null>") + "\t"
            + (moduleFileName ? moduleFileName : "<null>") + "\t" + (subLogName ? subLogName : "<null>") + "\t" + body
            + "\t" + (taken ? "taken" : "declined"));
    return answer(taken);
}

/*
 * Filters, formats and delivers log messages from the receiver's threads. A message first passes
 * the threshold, is then formatted with no lock held, and goes to the callback or, when none is
 * set, to stderr. The callback lock is held for the whole delivery, so a callback must not print
 * through the same logger: the mutex is not recursive.
 */
#include "preview/airplay/raop_log.h"

#include "kits/logger.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

struct raop_log_s {
    std::mutex levelLock;
    std::mutex callbackLock;
    int level = RAOP_LOG_WARNING;
    raop_log_callback_t callback = nullptr;
    void *cls = nullptr;
};

raop_log_t *raop_log_create(void) { return new raop_log_t; }

void raop_log_free(raop_log_t *logger) { delete logger; }

void raop_log_set_level(raop_log_t *logger, int level)
{
    if (!logger)
        return;
    std::lock_guard<std::mutex> lock(logger->levelLock);
    logger->level = level;
}

void raop_log_set_callback(raop_log_t *logger, raop_log_callback_t callback, void *cls)
{
    if (!logger)
        return;
    // Waits for a delivery in progress, so the old callback is not running once this returns.
    std::lock_guard<std::mutex> lock(logger->callbackLock);
    logger->callback = callback;
    logger->cls = cls;
}

void raop_log_print(raop_log_t *logger, int level, const char *format, ...)
{
    if (!logger || !format)
        return;
    {
        std::lock_guard<std::mutex> lock(logger->levelLock);
        if (level > logger->level)
            return;
    }
    QByteArray text;
    va_list args;
    va_start(args, format);
    const bool formatted = nvlog::vformat(text, 4096, format, args);
    va_end(args);
    if (!formatted)
        return;

    std::lock_guard<std::mutex> lock(logger->callbackLock);
    if (logger->callback) {
        logger->callback(logger->cls, level, text.constData());
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    const size_t stampLength = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // One line of at most 1023 characters, its line feed included.
    const int room = 1023 - int(stampLength) - 2;
    // With the 19-character stamp, room is 1002; the other two characters are the space and the
    // line feed.
    std::fprintf(stderr, "%s %.*s\n", stamp, room, text.constData());
}

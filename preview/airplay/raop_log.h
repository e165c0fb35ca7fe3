#pragma once
// The receiver library's own logger: numeric levels, a threshold and an
// optional callback. Every library thread may print; the two locks keep
// threshold and callback changes consistent with prints in progress.
//
// Levels in use: 3 error, 4 warning, 6 information, 7 debug. A message is
// shown when its level is not above the threshold (4 at creation).
// Without a callback a line "yyyy-mm-dd hh:mm:ss text" goes to stderr.

#define RAOP_LOG_ERR 3
#define RAOP_LOG_WARNING 4
#define RAOP_LOG_INFO 6
#define RAOP_LOG_DEBUG 7

typedef struct raop_log_s raop_log_t;

// Called with the logger's context, the level and the formatted text. The
// text belongs to the logger and is valid only during the call.
typedef void (*raop_log_callback_t)(void *cls, int level, const char *text);

raop_log_t *raop_log_create(void);
void raop_log_free(raop_log_t *logger);
void raop_log_set_level(raop_log_t *logger, int level);
void raop_log_set_callback(raop_log_t *logger, raop_log_callback_t callback, void *cls);

// printf-style; the result is cut to 4095 characters. A null logger prints nothing.
void raop_log_print(raop_log_t *logger, int level, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

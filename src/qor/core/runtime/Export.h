/* What the shared library exports: the declarations of the public headers, each of which
   wraps them in QOR_API_BEGIN / QOR_API_END. Everything else is built hidden. */
#ifndef QOR_CORE_EXPORT_H
#define QOR_CORE_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define QOR_API_BEGIN _Pragma("GCC visibility push(default)")
#define QOR_API_END _Pragma("GCC visibility pop")
/* A declaration inside a public header that stays inside the library all the same. */
#define QOR_INTERNAL __attribute__((visibility("hidden")))
#else
#define QOR_API_BEGIN
#define QOR_API_END
#define QOR_INTERNAL
#endif

#endif

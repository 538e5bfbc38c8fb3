/* What the shared library exports: each public class and function is marked QOR_API where it
   is declared. Everything else is built hidden, so a declaration without the mark (a private
   header's, or a test seam's) stays inside the library. */
#ifndef QOR_CORE_EXPORT_H
#define QOR_CORE_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define QOR_API __attribute__((visibility("default")))
#else
#define QOR_API
#endif

#endif

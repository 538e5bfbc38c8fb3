/* The four entry points of the component, for C callers and loaders of the shared library. */
#ifndef QOR_LIBRARY_ENTRYPOINTS_H
#define QOR_LIBRARY_ENTRYPOINTS_H

#include <stdint.h>

#include "qor/core/runtime/Export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes, as the component model spells them. */
#define QOR_S_OK 0
#define QOR_S_FALSE 1
#define QOR_E_POINTER ((int32_t)0x80004003u)
#define QOR_E_FAIL ((int32_t)0x80004005u)
#define QOR_CLASS_E_CLASSNOTAVAILABLE ((int32_t)0x80040111u)
#define QOR_SELFREG_E_CLASS ((int32_t)0x80040201u)

typedef struct qor_factory qor_factory;
typedef struct qor_object qor_object;

/* Writes the class, programmatic-identifier and type-library registrations (every class
   apartment-threaded) into the per-user file $XDG_CONFIG_HOME/qorbasic/QorBasicLibrary362.reg. */
QOR_API int32_t QorDllRegisterServer(void);
/* Removes them. */
QOR_API int32_t QorDllUnregisterServer(void);
/* The factory of a class given its 128-bit identifier "{XXXXXXXX-...}". */
QOR_API int32_t QorDllGetClassObject(const char* clsid, qor_factory** factory);
/* QOR_S_OK when no object and no lock of the component remains, else QOR_S_FALSE. */
QOR_API int32_t QorDllCanUnloadNow(void);

QOR_API int32_t QorFactoryCreateInstance(qor_factory* factory, qor_object** object);
QOR_API int32_t QorFactoryLockServer(qor_factory* factory, int lock);
QOR_API void QorFactoryRelease(qor_factory* factory);
/* The class name of an object made by a factory ("Variable"); valid while the object lives. */
QOR_API const char* QorObjectClassName(const qor_object* object);
QOR_API void QorObjectRelease(qor_object* object);

#ifdef __cplusplus
}
#endif

#endif

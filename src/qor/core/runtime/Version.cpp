/*
 * Exposes the version macros as functions, one number, one text.
 */
#include "qorbasic/version.h"

int QorVersion(void) { return QORBASIC_VERSION; }

const char* QorVersionString(void) { return QORBASIC_VERSION_STRING; }

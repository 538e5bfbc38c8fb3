// Built with core's include root: a core header is in reach.
#include "qor/core/value/Text.h"

int main() { return qor::Text(u"a").size() == 1 ? 0 : 1; }

// The shared library's own translation unit. The exported functions and the
// device table behind them join it here; until then the library exports
// nothing.
#include "cardsdk/base/error.h"

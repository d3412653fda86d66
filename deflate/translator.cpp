#include "deflate/translator.h"

#include "platform/exceptions.h"

namespace kovlin {

// Distances up to 256 have a table of their own, the rest one entry per 128 (codes 16-29, whose
// bases are 1 + a multiple of 128) or per 16384 (codes 30 and 31).
static_assert(SymbolTranslator.DistanceCode(256) == 15 && SymbolTranslator.DistanceCode(257) == 16);
static_assert(SymbolTranslator.DistanceCode(32768) == 29 &&
              SymbolTranslator.DistanceCode(32769) == 30 &&
              SymbolTranslator.DistanceCode(65536) == 31);
static_assert(SymbolTranslator.LengthSymbol(227) == 284 &&
              SymbolTranslator.LengthSymbol(258) == 285);

}  // namespace kovlin

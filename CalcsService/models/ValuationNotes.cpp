/*
 * Logs one warning, naming the symbol, when a non-finite theoretical price was zeroed.
 */
#include "models/ValuationNotes.h"

#include "Logging/Log.h"

namespace models {

void ValuationNotes::log(const Logging::ClientText& symbol) const {
    if (nonFiniteTheo)
        LOG_SEV(warning) << "non-finite theoretical price counted as 0, symbol: " << symbol;
}

}  // namespace models

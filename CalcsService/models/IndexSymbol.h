// Whether an underlying is an index: the client marks index symbols with a leading '^'. An index has
// no shares to deliver, so its positions are priced and valued differently.
#pragma once

#include "Logging/ClientText.h"

namespace models {

inline bool isIndexSymbol(const Logging::ClientText& symbol) { return !symbol.empty() && symbol.raw()[0] == '^'; }

}  // namespace models

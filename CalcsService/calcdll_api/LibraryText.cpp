/*
 * Checks a client text against a library field's length limit, letting it through or refusing it
 * with a warning.
 */
#include "calcdll_api/LibraryText.h"

#include "Logging/Log.h"

namespace Bridge {

bool fitsLibraryText(const Logging::ClientText& text, std::size_t limit, const char* what) {
    if (text.size() <= limit)
        return true;
    LOG_SEV(warning) << what << " longer than " << limit << " characters refused: " << text;
    return false;
}

}  // namespace Bridge

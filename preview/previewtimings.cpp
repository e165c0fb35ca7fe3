/*
 * Holds the one shared Timings object, built at first use.
 */
#include "preview/previewtimings.h"

namespace preview {

Timings &timings()
{
    static Timings t;
    return t;
}

} // namespace preview

// The list of printing-system descriptors this build brings, searched from
// the front by the printing-system selection.
#include "printsys.h"

namespace ovk {

const PrintingSystemBackend* const printing_systems[] = {
    &cups_backend,
    &lprng_backend,
    &bsd_backend,
    nullptr,
};

}  // namespace ovk

#include "core/storage/file_preallocation.h"

namespace wispline {

// NTFS allocates large sequential writes well enough; nothing is asked ahead.
bool preallocateFileRange(QFile &, qint64, qint64)
{
    return false;
}

} // namespace wispline

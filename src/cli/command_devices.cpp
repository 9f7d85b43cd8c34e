#include <cstdio>

#include "cli/commands.h"

namespace wispline::cli {

QCoro::Task<int> runDevices(QStringList args)
{
    Q_UNUSED(args);
    std::fprintf(stderr, "wispline-cli: devices is not available in this build\n");
    co_return 2;
}

} // namespace wispline::cli

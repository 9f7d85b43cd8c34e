#include <cstdio>

#include "cli/commands.h"

namespace wispline::cli {

QCoro::Task<int> runReceive(QStringList args)
{
    Q_UNUSED(args);
    std::fprintf(stderr, "wispline-cli: receive is not available in this build\n");
    co_return 2;
}

} // namespace wispline::cli

// The main() of an area's test executable: "<area>_tests NAME [QTest options]" runs the test NAME
// ("core/network/test_transfer_send", its CTest name) with the options, alone in this process, as
// the file's own executable would; without a name, or with one it does not hold, it lists its tests.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runner/registered_tests.h"

namespace wispline::test {

namespace {

// The registered tests by their source file as the compiler named it (__FILE__, '/' separated).
std::map<std::string, TestRun> &registry()
{
    static std::map<std::string, TestRun> tests;
    return tests;
}

// Whether `file` is the source of the test `name` ("core/network/test_transfer_send"). __FILE__
// is absolute, or relative to the build folder where a compiler cache rewrote the paths.
bool isSourceOf(const std::string &file, const std::string &name)
{
    const std::string tail = name + ".cpp";
    return file.size() >= tail.size() && file.compare(file.size() - tail.size(), tail.size(), tail) == 0
        && (file.size() == tail.size() || file[file.size() - tail.size() - 1] == '/');
}

// The test's name as CTest knows it, for the list.
std::string testName(std::string file)
{
    const std::string root = WISPLINE_TEST_SOURCE_DIR "/";
    const std::size_t at = file.rfind("/tests/");
    if (file.compare(0, root.size(), root) == 0)
        file.erase(0, root.size());
    else if (at != std::string::npos)
        file.erase(0, at + 7);
    return file.substr(0, file.rfind('.'));
}

} // namespace

bool registerTest(const char *sourceFile, TestRun run)
{
    std::string file(sourceFile);
    std::replace(file.begin(), file.end(), '\\', '/'); // a Windows compiler's __FILE__
    return registry().emplace(file, std::move(run)).second;
}

} // namespace wispline::test

int main(int argc, char *argv[])
{
    using namespace wispline::test;
    const char *program = argc > 0 ? argv[0] : "tests";
    const auto &tests = registry();
    auto chosen = tests.end();
    if (argc >= 2) {
        const std::string name = argv[1];
        chosen = std::find_if(tests.begin(), tests.end(), [&name](const auto &entry) { return isSourceOf(entry.first, name); });
        if (chosen == tests.end())
            std::fprintf(stderr, "%s: no test named %s here\n", program, argv[1]);
    }
    if (chosen == tests.end()) {
        std::fprintf(stderr, "usage: %s TEST [QTest options], where TEST is one of:\n", program);
        for (const auto &entry : tests)
            std::fprintf(stderr, "  %s\n", testName(entry.first).c_str());
        return 2;
    }
    // The test sees the program's name and the options after its own name.
    std::vector<char *> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    return chosen->second(int(args.size()) - 1, args.data());
}

#!/bin/sh
# Builds the HTTP request parser fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time on a fresh seed corpus.
#   run_fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS]
# Exits 77 (reported by CTest as skipped) where clang++, the fuzzer runtime or Qt6Core's
# pkg-config data is missing.
set -eu

src=$1
out=$2
seconds=${3:-20}
skip=77

if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ not found: fuzz test skipped"
    exit $skip
fi
if ! qt_cflags=$(pkg-config --cflags Qt6Core 2>/dev/null) || ! qt_libs=$(pkg-config --libs Qt6Core 2>/dev/null); then
    echo "pkg-config data for Qt6Core not found: fuzz test skipped"
    exit $skip
fi

mkdir -p "$out"
probe="$out/fuzz_probe"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' >"$probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe.cpp" -o "$probe" >/dev/null 2>&1; then
    echo "clang++ cannot link the libFuzzer runtime: fuzz test skipped"
    exit $skip
fi

http="$src/src/core/network/http"
sources="$src/tests/fuzz/fuzz_http_request.cpp $http/request_parser.cpp"
target="$out/fuzz_http_request"

# Rebuild only when a source or header changed since the last build.
rebuild=yes
if [ -x "$target" ]; then
    rebuild=no
    for f in $sources "$http"/*.h "$0"; do
        if [ "$f" -nt "$target" ]; then rebuild=yes; fi
    done
fi
if [ $rebuild = yes ]; then
    echo "building $target"
    flags="-std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
        -fno-sanitize-recover=undefined -DQT_NO_CAST_FROM_ASCII -DQT_NO_URL_CAST_FROM_STRING
        -DQT_NO_KEYWORDS -DBOOST_BEAST_USE_STD_STRING_VIEW -I$src/src $qt_cflags"
    # Two compilers at a time: the sources are few, the Qt headers are heavy.
    objects=""
    pids=""
    for f in $sources; do
        o="$out/$(basename "$f" .cpp).fuzz.o"
        objects="$objects $o"
        # shellcheck disable=SC2086 # word splitting of the flag list is intended
        clang++ $flags -c "$f" -o "$o" &
        pids="$pids $!"
        if [ "$(echo $pids | wc -w)" -ge 2 ]; then
            for p in $pids; do wait "$p"; done
            pids=""
        fi
    done
    for p in $pids; do wait "$p"; done
    # shellcheck disable=SC2086
    clang++ -fsanitize=fuzzer,address,undefined $objects -o "$target.tmp" $qt_libs
    mv "$target.tmp" "$target"
fi


corpus="$out/fuzz_http_corpus"
rm -rf "$corpus"
WISPLINE_FUZZ_SEED_DIR="$corpus" "$target"

# A single allocation above 64 MiB fails the run: lengths in the input must never be trusted.
cd "$out"
exec "$target" "$corpus" -max_total_time="$seconds" -max_len=16384 -timeout=5 \
    -malloc_limit_mb=64 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/"

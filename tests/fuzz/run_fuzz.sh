#!/bin/sh
# Builds one fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it for a bounded time on a fresh seed corpus.
#   run_fuzz.sh SOURCE_DIR BUILD_DIR NAME [SECONDS]
# NAME is one of the targets listed below. Exits 77 (reported by CTest as skipped) where
# clang++, the fuzzer runtime or Qt6Core's pkg-config data is missing.
set -eu

src=$1
out=$2
name=$3
seconds=${4:-20}
skip=77

# Per target: the sources to compile (besides tests/fuzz/NAME.cpp), the header folders whose
# changes force a rebuild, extra compiler flags, the largest input and a libFuzzer dictionary
# (tests/fuzz/dict). Inputs kept in tests/fuzz/seeds/NAME (past findings among them) join the
# seeds the target writes itself.
extra_flags=""
dict=""
case "$name" in
fuzz_kv_reader)
    kv="$src/src/core/storage/kv"
    sources="$kv/kv_value.cpp $kv/kv_frame.cpp $kv/kv_collection.cpp $kv/kv_lock_file_unix.cpp $kv/kv_lock_attempt.cpp $src/src/core/utils/system_error_text_unix.cpp"
    headers="$kv $src/src/core/utils"
    max_len=8192
    ;;
fuzz_http_request)
    http="$src/src/core/network/http"
    sources="$http/request_parser.cpp"
    headers="$http"
    extra_flags="-DBOOST_BEAST_USE_STD_STRING_VIEW"
    max_len=16384
    dict="$src/tests/fuzz/dict/http.dict"
    ;;
fuzz_records)
    protocol="$src/src/core/network/protocol"
    utils="$src/src/core/utils"
    sources="$protocol/models.cpp $protocol/file_type.cpp $protocol/json_fields.cpp $protocol/offer_body.cpp $utils/clock.cpp $utils/crypto_util.cpp"
    headers="$protocol $utils"
    max_len=16384
    dict="$src/tests/fuzz/dict/json.dict"
    ;;
*)
    echo "unknown fuzz target: $name" >&2
    exit 2
    ;;
esac
sources="$src/tests/fuzz/$name.cpp $sources"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ not found: fuzz test skipped"
    exit $skip
fi
if ! qt_cflags=$(pkg-config --cflags Qt6Core 2>/dev/null) || ! qt_libs=$(pkg-config --libs Qt6Core 2>/dev/null); then
    echo "pkg-config data for Qt6Core not found: fuzz test skipped"
    exit $skip
fi

mkdir -p "$out"
probe="$out/fuzz_probe_$name"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' >"$probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe.cpp" -o "$probe" >/dev/null 2>&1; then
    echo "clang++ cannot link the libFuzzer runtime: fuzz test skipped"
    exit $skip
fi

target="$out/$name"

# Rebuild only when a source or header changed since the last build.
rebuild=yes
if [ -x "$target" ]; then
    rebuild=no
    for f in $sources "$0"; do
        if [ "$f" -nt "$target" ]; then rebuild=yes; fi
    done
    for d in $headers; do
        for f in "$d"/*.h; do
            if [ "$f" -nt "$target" ]; then rebuild=yes; fi
        done
    done
fi
if [ $rebuild = yes ]; then
    echo "building $target"
    flags="-std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
        -fno-sanitize-recover=undefined -DQT_NO_CAST_FROM_ASCII -DQT_NO_URL_CAST_FROM_STRING
        -DQT_NO_KEYWORDS $extra_flags -I$src/src $qt_cflags"
    # Two compilers at a time: the sources are few, the Qt headers are heavy. Objects are named
    # per target, since targets may share a source and CTest may run them side by side.
    objects=""
    pids=""
    for f in $sources; do
        o="$out/$name.$(basename "$f" .cpp).o"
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

# Temporary files (the key-value reader's collections) go to memory where possible.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

corpus="$out/${name}_corpus"
rm -rf "$corpus"
WISPLINE_FUZZ_SEED_DIR="$corpus" "$target"
if [ -d "$src/tests/fuzz/seeds/$name" ]; then
    cp "$src/tests/fuzz/seeds/$name"/* "$corpus"/
fi
dict_flag=""
if [ -n "$dict" ]; then
    dict_flag="-dict=$dict"
fi

# A single allocation above 64 MiB fails the run: counts and lengths in the input must never be trusted.
cd "$out"
# shellcheck disable=SC2086 # an empty dictionary flag must vanish
exec "$target" "$corpus" -max_total_time="$seconds" -max_len="$max_len" -timeout=5 \
    -malloc_limit_mb=64 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/$name-" $dict_flag

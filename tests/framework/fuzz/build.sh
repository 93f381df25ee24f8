#!/usr/bin/env bash
# Builds the libFuzzer targets of the framework layer with clang 16 (Debian's clang-16 and
# libclang-rt-16-dev) into build-fuzz/, and runs one for a while when asked:
#   tests/framework/fuzz/build.sh [target [seconds]]
# clang 16 with libstdc++ 12 needs __cpp_concepts raised for std::expected.
set -euo pipefail
cd "$(dirname "$0")/../../.."
out=build-fuzz
mkdir -p "$out"
flags=(-std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -U__cpp_concepts -D__cpp_concepts=202002L -I.)
clang++-16 "${flags[@]}" -o "$out/channel_records" tests/framework/fuzz/channel_records.cpp framework/channel_wire.cpp framework/large_buffer.cpp framework/unique_fd.cpp
if [ $# -ge 1 ]; then
  corpus="$out/corpus-$1"
  mkdir -p "$corpus"
  "$out/$1" -max_total_time="${2:-60}" -max_len=200000 -print_final_stats=1 "$corpus" tests/framework/fuzz/seeds-"$1"
fi

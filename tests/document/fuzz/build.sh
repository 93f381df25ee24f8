#!/usr/bin/env bash
# Builds the libFuzzer targets of the document container readers, of the Word reader and of the search's look with clang 16 (Debian's clang-16 and
# libclang-rt-16-dev) into build-fuzz/, and runs it for a while when asked:
#   tests/document/fuzz/build.sh [container_readers|word_reader|document_search [seconds]]
# clang 16 with libstdc++ 12 needs __cpp_concepts raised for std::expected.
set -euo pipefail
cd "$(dirname "$0")/../../.."
out=build-fuzz
mkdir -p "$out"
flags=(-std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -U__cpp_concepts -D__cpp_concepts=202002L -I.)
sources=(src/document/cache.cpp src/document/container.cpp src/document/file_io.cpp src/document/json.cpp src/document/manifest.cpp
  src/document/images.cpp src/document/document_file.cpp src/document/drafts.cpp src/document/housekeeping.cpp
  src/document/zip_archive.cpp src/document/word.cpp framework/unique_fd.cpp)
clang++-16 "${flags[@]}" $(pkg-config --cflags libzip) -o "$out/container_readers" tests/document/fuzz/container_readers.cpp "${sources[@]}" \
  $(pkg-config --libs libzip) -lz -lcrypto
clang++-16 "${flags[@]}" $(pkg-config --cflags libzip) -o "$out/word_reader" tests/document/fuzz/word_reader.cpp "${sources[@]}" \
  $(pkg-config --libs libzip) -lz -lcrypto
clang++-16 "${flags[@]}" $(pkg-config --cflags libzip) -o "$out/document_search" tests/document/fuzz/document_search.cpp src/document/search.cpp \
  "${sources[@]}" $(pkg-config --libs libzip) -lz -lcrypto
if [ $# -ge 1 ]; then
  corpus="$out/corpus-$1"
  mkdir -p "$corpus"
  "$out/$1" -max_total_time="${2:-60}" -max_len=200000 -print_final_stats=1 "$corpus" tests/document/fuzz/seeds-"$1"
fi

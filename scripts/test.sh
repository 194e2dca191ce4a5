#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test with CTest, then builds the
# engine again with AddressSanitizer and UndefinedBehaviorSanitizer and runs its tests there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The same turn on build/ as scripts/run.sh takes.
. scripts/build-turn.sh
take_build_turn test.sh
bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
end_build_turn
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNX_SANITIZE=ON -DNX_ENGINE_ONLY=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs" -L engine --timeout 900)

# The preset tests (a corpus of garbled preset files among them) and the image module's load and
# save tests under the sanitizers as well; Qt's offscreen platform keeps a few objects to the end,
# so leak checking stays off here.
cmake -S . -B build-asan-app -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNX_SANITIZE=ON -DNX_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0 cmake --build build-asan-app -j "$jobs" --target presets_tests imageio_tests
(cd build-asan-app && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j "$jobs" -R "^(Panel|Preset|SaveDialog|ImageSave|ImageLoad)" --timeout 900)

#!/usr/bin/env bash
# Full test run: format check, then build and test the debug, asan (ASan+UBSan)
# and tsan presets. Used as is by CI (.ci/run).
#
#   scripts/test.sh                 # every stage
#   scripts/test.sh debug asan      # only the named stages (format, debug, asan, tsan, bench, package, windows)
#
# All tests run under one Xvfb server started here (the widget tests labelled
# x11 need a real X server; the others use Qt's offscreen platform). Works
# without a terminal and without $DISPLAY. Stops at the first failure.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

all_stages=(format debug asan tsan bench package windows)
if [[ $# -gt 0 ]]; then
    stages=("$@")
    for s in "${stages[@]}"; do
        [[ " ${all_stages[*]} " == *" $s "* ]] || {
            echo "test.sh: unknown stage '$s' (known: ${all_stages[*]})" >&2
            exit 2
        }
    done
else
    stages=("${all_stages[@]}")
fi

export CMAKE_BUILD_PARALLEL_LEVEL=2
jobs=2

# ---------------------------------------------------------------------------
# Bookkeeping: stage timings and test counts for the summary.
summary=()
total_passed=0
total_failed=0
total_skipped=0
current_stage=""
stage_start=0
workdir=$(mktemp -d "${TMPDIR:-/tmp}/fc-test.XXXXXX")
xvfb_pid=""

cleanup() {
    local rc=$?
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$workdir"
    if [[ $rc -ne 0 ]]; then
        echo >&2
        local where=""
        [[ -z $current_stage ]] || where=" in stage $current_stage"
        echo "test.sh: FAILED$where (exit code $rc)" >&2
        print_summary >&2
    fi
}
trap cleanup EXIT

begin_stage() {
    current_stage=$1
    stage_start=$SECONDS
    echo
    echo "=== [$current_stage] $2"
}

end_stage() {
    summary+=("$(printf '%-8s ok   %4ds  %s' "$current_stage" $((SECONDS - stage_start)) "$1")")
    current_stage=""
}

print_summary() {
    echo "=== Summary"
    local line
    for line in "${summary[@]}"; do
        echo "  $line"
    done
    echo "  total    $((SECONDS))s"
}

# ---------------------------------------------------------------------------
# Xvfb: one server for the whole run. -displayfd lets the server pick a free
# display number itself and write it once it accepts connections.
start_xvfb() {
    local fdfile="$workdir/xvfb.display" i
    : >"$fdfile"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp \
        3>"$fdfile" >"$workdir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for ((i = 0; i < 100; i++)); do
        if [[ -s $fdfile ]]; then
            break
        fi
        if ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "test.sh: Xvfb exited at start-up:" >&2
            cat "$workdir/xvfb.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    local num
    num=$(tr -dc '0-9' <"$fdfile")
    if [[ -z $num ]]; then
        echo "test.sh: Xvfb did not start within 10 s" >&2
        cat "$workdir/xvfb.log" >&2
        exit 1
    fi
    export DISPLAY=":$num"
    unset WAYLAND_DISPLAY
    # Qt wants a private runtime directory; CI has none.
    if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
        export XDG_RUNTIME_DIR="$workdir/runtime"
        mkdir -m 700 "$XDG_RUNTIME_DIR"
    fi
    xdpyinfo >/dev/null || {
        echo "test.sh: Xvfb on $DISPLAY does not answer" >&2
        exit 1
    }
    echo "test.sh: Xvfb running on $DISPLAY (pid $xvfb_pid)"
}

# ---------------------------------------------------------------------------
# run_ctest <preset> <error|ignore|strict> <ctest args...>
# Runs ctest, echoing its output, and adds its counts to the totals. With error a
# set without tests fails; strict also fails a set where any test skipped. CTest
# counts a skipped test among the passed ones; here it is counted apart.
run_ctest() {
    local preset=$1 no_tests=$2 strict=0
    shift 2
    if [[ $no_tests == strict ]]; then
        no_tests=error
        strict=1
    fi
    local log="$workdir/ctest.log"
    echo "--- ctest --preset $preset $*"
    ctest --preset "$preset" --no-tests="$no_tests" "$@" 2>&1 | tee "$log"
    # "100% tests passed, 0 tests failed out of 12"
    local line failed total skipped
    # "The following tests did not run:" then lines like "  3 - name (Skipped)".
    skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .+ \(Skipped\)$' "$log" || true)
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [[ -n $line ]]; then
        failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
        total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
        total_passed=$((total_passed + total - failed - skipped))
        total_failed=$((total_failed + failed))
        total_skipped=$((total_skipped + skipped))
        ctest_count=$((ctest_count + total))
    fi
    if [[ $strict -eq 1 && $skipped -gt 0 ]]; then
        echo "test.sh: $skipped test(s) skipped in this set (listed above); all of them must run here" >&2
        exit 1
    fi
}

# build_and_test <preset> <description>
# Configures and builds the preset, then runs its tests: the offscreen ones in
# parallel, the x11 ones one at a time (they share one X server and its focus).
build_and_test() {
    local preset=$1
    begin_stage "$preset" "$2"
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j"$jobs"
    ctest_count=0
    run_ctest "$preset" error -j"$jobs" -LE x11
    # The x11 tests are the only check of the global keys on a real server: none
    # built, or one skipped, fails the run.
    run_ctest "$preset" strict -j1 -L x11
    end_stage "$ctest_count tests"
}

# ---------------------------------------------------------------------------
begin_stage setup "install missing packages"
bash "$root/scripts/setup.sh" test
end_stage "packages present"

for stage in "${stages[@]}"; do
    case $stage in
        format)
            begin_stage format "clang-format --dry-run --Werror"
            # Sources under src/ tests/ bench/: tracked ones, plus new ones not
            # yet added (but not ignored), so they are checked before a commit.
            files=()
            if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
                while IFS= read -r -d '' f; do
                    if [[ -f $f ]]; then files+=("$f"); fi
                done < <(git ls-files -z --cached --others --exclude-standard \
                    -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
                    'bench/*.cpp' 'bench/*.h' | sort -zu)
            else
                while IFS= read -r -d '' f; do
                    files+=("$f")
                done < <(find src tests bench \( -name '*.cpp' -o -name '*.h' \) \
                    -type f -print0 2>/dev/null | sort -z)
            fi
            if [[ ${#files[@]} -eq 0 ]]; then
                echo "test.sh: no C++ sources found to check" >&2
                exit 1
            fi
            clang-format --version
            clang-format --dry-run --Werror "${files[@]}"
            end_stage "${#files[@]} files checked"
            ;;
        debug | asan)
            [[ -n $xvfb_pid ]] || start_xvfb
            if [[ $stage == debug ]]; then
                build_and_test debug "debug build, warnings as errors"
            else
                build_and_test asan "AddressSanitizer + UndefinedBehaviorSanitizer"
            fi
            ;;
        tsan)
            [[ -n $xvfb_pid ]] || start_xvfb
            begin_stage tsan "ThreadSanitizer (tests labelled tsan)"
            if [[ ! -f tests/tsan.supp ]]; then
                # The tsan test preset points TSAN_OPTIONS at this file, and
                # TSan aborts when a suppressions file cannot be read.
                echo "test.sh: note: tests/tsan.supp is missing; TSan refuses to start without it" >&2
            fi
            cmake --preset tsan
            cmake --build --preset tsan -j"$jobs"
            ctest_count=0
            # Only the tests labelled tsan; each must exist and run.
            run_ctest tsan strict -j1 -L tsan
            end_stage "$ctest_count tests"
            ;;
        bench)
            # Compiled with warnings as errors so they keep building; they are run
            # by hand (bench/), not here: they take minutes and measure the machine.
            begin_stage bench "benchmarks built (release, warnings as errors), not run"
            cmake --preset bench
            cmake --build --preset bench -j"$jobs"
            end_stage "built"
            ;;
        package)
            begin_stage package "release build, .deb package unpacked and checked"
            bash "$root/scripts/check-package.sh"
            end_stage "deb ok"
            ;;
        windows)
            # Cross-built with MinGW-w64 and a static Qt (cmake/windows.toolchain.cmake
            # says where it comes from, and how to build it when it is missing), tested
            # under Wine, then the zip's program driven on this run's Xvfb.
            [[ -n $xvfb_pid ]] || start_xvfb
            begin_stage windows "Windows build: tests under Wine, the program on Xvfb"
            cmake --preset windows
            cmake --build --preset windows -j"$jobs"
            # The Wine prefix first, so its making is not timed as part of a test.
            WINEPREFIX="$root/build/windows/wineprefix" bash "$root/scripts/wine-run.sh" --prepare
            ctest_count=0
            run_ctest windows error -j"$jobs"
            (cd build/windows && rm -f ./*.zip && cpack -G ZIP >/dev/null)
            bash "$root/scripts/windows-check.sh" build/windows | tee "$workdir/windows-check.log" || true
            line=$(grep -E '^windows-check: [0-9]+ passed, [0-9]+ failed$' "$workdir/windows-check.log" || true)
            read -r wpassed wfailed < <(sed -E 's/.* ([0-9]+) passed, ([0-9]+) failed/\1 \2/' <<<"${line:-x 0 passed, 1 failed}")
            total_passed=$((total_passed + wpassed))
            total_failed=$((total_failed + wfailed))
            [[ $wfailed -eq 0 && -n $line ]] || exit 1
            end_stage "$ctest_count tests, $wpassed program checks"
            ;;
    esac
done

echo
print_summary
# One plain closing line with the totals of every ctest run above.
skips=""
[[ $total_skipped -eq 0 ]] || skips=", $total_skipped skipped"
echo "ctest: $total_passed passed, $total_failed failed$skips"

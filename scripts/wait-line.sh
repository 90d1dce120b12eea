# Sourced by the picture scripts: waits up to 10 s for a line beginning with PREFIX in FILE,
# the first line a simulated board prints; ends the script when none comes.
wait_line() { # file prefix
    for _ in $(seq 100); do
        grep -q "^$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "no '$2' from the simulated board" >&2
    exit 1
}

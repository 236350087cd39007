# Sourced by the scripts that run hostile inputs one at a time (bench/reliability.sh, bench/hostile_work.sh)
# after programs.sh, in the scratch folder. `capped_run [NAME=VALUE...] COMMAND...` runs the command with
# those variables set for it alone, under an address-space cap of $vmem KB and a timeout of $limit seconds,
# its standard output to stdout.txt and its standard error to err.txt, and sets `seconds`, `kb` (its peak
# resident set) and `status` (its exit status, or "time" past the timeout).
capped_run() {
    (
        ulimit -v "$vmem"
        /usr/bin/time -f "%e %M" -o time.txt timeout "$limit" env "$@" > stdout.txt 2> err.txt
    )
    status=$?
    read -r seconds kb < <(tail -1 time.txt)
    [ "$status" = 124 ] && status="time"
}
